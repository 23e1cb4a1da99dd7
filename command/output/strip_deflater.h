// A PNG's image data as one zlib stream made of pieces deflated apart, on
// several threads. Each strip of rows is cut into segments of at most
// about kSegmentBytes, an even number of them; each segment is raw deflate
// of its filtered rows (the filter byte, NONE, then the samples, 16-bit
// ones big-endian), ended by a sync flush so the next segment starts on a
// byte. Laid end to end behind
// StreamHeader, the segments of every strip and StreamEnd (a final empty
// block and the Adler-32 of all the filtered rows, joined with
// adler32_combine) make one valid zlib stream, as pigz makes its files.
//
// The cuts depend only on the strips' row counts and the row size, never
// on the threads, so a frame's file has the same bytes on any machine.
#pragma once

#include <zlib.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "command/output/task_crew.h"

namespace nerilune_command {

class StripDeflater {
 public:
  // A segment's filtered rows: small enough that a 1920-wide strip splits
  // among a few threads, large enough that starting without the previous
  // rows as a dictionary costs next to nothing in size.
  static constexpr size_t kSegmentBytes = 512u << 10;

  // row_bytes: the samples of a row; sample_bytes 1, or 2 for
  // little-endian 16-bit samples. level: zlib's 0-9. crew: the threads
  // (not owned; the caller's alone when it has no helpers).
  StripDeflater(int level, size_t row_bytes, int sample_bytes, TaskCrew* crew);
  ~StripDeflater();
  StripDeflater(const StripDeflater&) = delete;
  StripDeflater& operator=(const StripDeflater&) = delete;

  // Deflates rows rows of packed samples into Segments(), replacing the
  // previous strip's. samples need to live only until this returns.
  bool Deflate(const unsigned char* samples, int rows, std::string* error);

  int Segments() const { return segment_count_; }
  const unsigned char* SegmentData(int i) const { return segments_[static_cast<size_t>(i)].data.get(); }
  size_t SegmentSize(int i) const { return segments_[static_cast<size_t>(i)].size; }

  // The zlib header: deflate with a 32 KiB window, the level noted as zlib
  // notes it.
  std::array<unsigned char, 2> StreamHeader() const;
  // After every strip's segments: a final empty block and the checksum.
  std::array<unsigned char, 6> StreamEnd() const;

 private:
  struct Segment {
    std::unique_ptr<unsigned char[]> data;
    size_t capacity = 0;
    size_t size = 0;
    uLong adler = 1;       // of the segment's filtered rows
    size_t in_bytes = 0;   // its filtered rows' length
    bool ok = true;
  };
  // One per worker: a deflate stream reset for each segment, and a row
  // with its filter byte.
  struct Worker {
    z_stream stream{};
    bool ready = false;
    std::unique_ptr<unsigned char[]> row;
  };
  void DeflateSegment(const unsigned char* samples, int first_row, int rows, Segment* segment, Worker* worker);
  bool Pump(z_stream* stream, Segment* segment, int flush);

  const int level_;
  const size_t row_bytes_;
  const int sample_bytes_;
  TaskCrew* const crew_;
  std::vector<Worker> workers_;
  std::vector<Segment> segments_;
  int segment_count_ = 0;
  uLong adler_ = 1;  // of every strip so far
};

}  // namespace nerilune_command
