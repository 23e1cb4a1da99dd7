#include "command/output/strip_deflater.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace nerilune_command {

StripDeflater::StripDeflater(int level, size_t row_bytes, int sample_bytes, TaskCrew* crew)
    : level_(level), row_bytes_(row_bytes), sample_bytes_(sample_bytes), crew_(crew),
      workers_(static_cast<size_t>(crew->Workers())) {}

StripDeflater::~StripDeflater() {
  for (Worker& w : workers_)
    if (w.ready) deflateEnd(&w.stream);
}

std::array<unsigned char, 2> StripDeflater::StreamHeader() const {
  // RFC 1950: CMF (method 8, window 2^15) and FLG, whose level field zlib
  // sets from the level and whose check bits make the pair a multiple of 31.
  const unsigned level_flags = level_ < 2 ? 0 : level_ < 6 ? 1 : level_ == 6 ? 2 : 3;
  unsigned header = ((Z_DEFLATED + ((15 - 8) << 4)) << 8) | (level_flags << 6);
  header += 31 - header % 31;
  return {static_cast<unsigned char>(header >> 8), static_cast<unsigned char>(header & 0xff)};
}

std::array<unsigned char, 6> StripDeflater::StreamEnd() const {
  // A fixed-Huffman block with BFINAL set and only its end code: the bits
  // 1, 01, 0000000, which fill the bytes 03 00. Then the Adler-32, high
  // byte first.
  return {0x03,
          0x00,
          static_cast<unsigned char>(adler_ >> 24),
          static_cast<unsigned char>(adler_ >> 16),
          static_cast<unsigned char>(adler_ >> 8),
          static_cast<unsigned char>(adler_)};
}

bool StripDeflater::Pump(z_stream* stream, Segment* segment, int flush) {
  for (;;) {
    if (stream->avail_out == 0) {
      // deflateBound holds for one finishing flush; grow for anything more.
      const size_t capacity = segment->capacity * 2 + 64;
      std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[capacity]);
      if (!grown) return false;
      std::memcpy(grown.get(), segment->data.get(), segment->size);
      segment->data = std::move(grown);
      segment->capacity = capacity;
      stream->next_out = segment->data.get() + segment->size;
      stream->avail_out = static_cast<uInt>(std::min<size_t>(capacity - segment->size, UINT32_MAX));
    }
    const uInt before = stream->avail_out;
    const int result = deflate(stream, flush);
    segment->size += before - stream->avail_out;
    if (result == Z_STREAM_ERROR) return false;
    // All input taken and, for a flush, all output out: deflate leaves room.
    if (stream->avail_in == 0 && stream->avail_out != 0) return true;
  }
}

void StripDeflater::DeflateSegment(const unsigned char* samples, int first_row, int rows, Segment* segment,
                                   Worker* worker) {
  segment->size = 0;
  segment->adler = adler32(0, nullptr, 0);
  segment->in_bytes = static_cast<size_t>(rows) * (row_bytes_ + 1);
  segment->ok = false;
  z_stream* s = &worker->stream;
  if (!worker->ready) {
    // Raw deflate (negative window bits): the zlib header and checksum are
    // the whole stream's, written once around all the segments.
    if (deflateInit2(s, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    worker->ready = true;
  } else if (deflateReset(s) != Z_OK) {
    return;
  }
  // Asked for again on every segment until it is there: a strip that failed
  // for want of it must not leave a later one writing through null.
  if (!worker->row) worker->row.reset(new (std::nothrow) unsigned char[row_bytes_ + 1]);
  if (!worker->row) return;
  const size_t bound = deflateBound(s, static_cast<uLong>(segment->in_bytes)) + 64;
  if (segment->capacity < bound) {
    segment->data.reset(new (std::nothrow) unsigned char[bound]);
    segment->capacity = segment->data ? bound : 0;
    if (!segment->data) return;
  }
  s->next_out = segment->data.get();
  s->avail_out = static_cast<uInt>(std::min<size_t>(segment->capacity, UINT32_MAX));
  unsigned char* row = worker->row.get();
  row[0] = 0;  // filter type NONE
  for (int r = 0; r < rows; ++r) {
    const unsigned char* in = samples + row_bytes_ * static_cast<size_t>(first_row + r);
    if (sample_bytes_ == 2) {
      // Our samples are little-endian, PNG's big-endian.
      for (size_t i = 0; i + 1 < row_bytes_; i += 2) {
        row[1 + i] = in[i + 1];
        row[2 + i] = in[i];
      }
    } else {
      std::memcpy(row + 1, in, row_bytes_);
    }
    segment->adler = adler32_z(segment->adler, row, row_bytes_ + 1);
    s->next_in = row;
    s->avail_in = static_cast<uInt>(row_bytes_ + 1);
    if (!Pump(s, segment, Z_NO_FLUSH)) return;
  }
  segment->ok = Pump(s, segment, Z_SYNC_FLUSH);
}

bool StripDeflater::Deflate(const unsigned char* samples, int rows, std::string* error) {
  segment_count_ = 0;
  if (rows <= 0) return true;
  const size_t strip_bytes = static_cast<size_t>(rows) * (row_bytes_ + 1);
  // An even number of segments, so the caller and a helper finish a strip
  // together (a frame's last, short strip too); a small strip is one.
  size_t pieces_wanted = (strip_bytes + kSegmentBytes - 1) / kSegmentBytes;
  if (strip_bytes >= kSegmentBytes / 4) pieces_wanted += pieces_wanted % 2;
  const int pieces = static_cast<int>(std::min<size_t>(pieces_wanted, static_cast<size_t>(rows)));
  const int rows_each = (rows + pieces - 1) / pieces;
  segment_count_ = (rows + rows_each - 1) / rows_each;
  if (segments_.size() < static_cast<size_t>(segment_count_)) segments_.resize(static_cast<size_t>(segment_count_));
  crew_->Run(segment_count_, [&](int i, int worker) {
    const int first = i * rows_each;
    DeflateSegment(samples, first, std::min(rows_each, rows - first), &segments_[static_cast<size_t>(i)],
                   &workers_[static_cast<size_t>(worker)]);
  });
  for (int i = 0; i < segment_count_; ++i) {
    const Segment& s = segments_[static_cast<size_t>(i)];
    if (!s.ok) {
      *error = "out of memory";
      segment_count_ = 0;
      return false;
    }
    adler_ = adler32_combine(adler_, s.adler, static_cast<z_off_t>(s.in_bytes));
  }
  return true;
}

}  // namespace nerilune_command
