// The settings a PNG carries in its "Description" text, read with libpng
// without decoding a pixel. A picture from elsewhere is hostile input, so
// what its chunks claim is bounded by what the file holds. libpng reports
// errors by longjmp: every function that calls it keeps only plain C data
// in scope.
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command/output/image_encoder.h"

namespace nerilune_command {

namespace {

constexpr char kKey[] = "Description";

// A compressed text may inflate to this much more than the file holds:
// settings texts are kilobytes, and the most keyed settings a picture has
// been given are a few megabytes.
constexpr size_t kInflatedTextLimit = 64 * 1024 * 1024;

struct PngTextRead {
  jmp_buf jump;
  char message[256];        // why the file cannot be read
  char skipped[256];        // the last chunk libpng passed over, and why
  char* description;        // malloc'd, description_length bytes and a NUL
  size_t description_length;
  size_t allocation_limit;  // the most one allocation of libpng's may take
};

// libpng allocates a text chunk's buffer from the length the chunk claims,
// before reading it: a 700-byte file claiming a 1.5 GB chunk would take
// 1.5 GB. No chunk is longer than the file, and no text inflates to more
// than the limit above, so a larger allocation is refused.
png_voidp LimitedMalloc(png_structp png, png_alloc_size_t size) {
  PngTextRead* r = static_cast<PngTextRead*>(png_get_mem_ptr(png));
  if (size > r->allocation_limit) {
    std::snprintf(r->message, sizeof r->message, "a chunk claims %zu bytes, more than the file holds",
                  static_cast<size_t>(size));
    return nullptr;  // libpng then reports an error, and the message above stays
  }
  return std::malloc(size);
}

void LimitedFree(png_structp, png_voidp p) { std::free(p); }

void OnReadError(png_structp png, png_const_charp message) {
  PngTextRead* r = static_cast<PngTextRead*>(png_get_error_ptr(png));
  if (!r->message[0]) std::snprintf(r->message, sizeof r->message, "%s", message ? message : "libpng error");
  longjmp(r->jump, 1);
}

// libpng passes over an ancillary chunk it cannot take (a text that will not
// inflate, or inflates past the limit) with a warning; kept, so that a
// picture whose settings were passed over does not read as one without.
void OnReadWarning(png_structp png, png_const_charp message) {
  PngTextRead* r = static_cast<PngTextRead*>(png_get_error_ptr(png));
  if (!message) return;
  for (const char* chunk : {"tEXt", "zTXt", "iTXt"})
    if (std::strncmp(message, chunk, 4) == 0) std::snprintf(r->skipped, sizeof r->skipped, "%s", message);
}

bool ReadTextChunks(FILE* file, size_t file_size, PngTextRead* read) {
  read->allocation_limit = file_size + kInflatedTextLimit;
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, read, OnReadError, OnReadWarning, read,
                                             LimitedMalloc, LimitedFree);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(read->jump)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_chunk_malloc_max(png, read->allocation_limit);
  png_init_io(png, file);
  png_read_info(png, info);
  png_textp text = nullptr;
  const int count = png_get_text(png, info, &text, nullptr);
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(text[i].key, kKey) != 0 || read->description) continue;
    // An international text (iTXt) gives its length in itxt_length.
    const bool international = text[i].compression >= PNG_ITXT_COMPRESSION_NONE;
    read->description_length = international ? text[i].itxt_length : text[i].text_length;
    read->description = static_cast<char*>(std::malloc(read->description_length + 1));
    if (!read->description) break;
    std::memcpy(read->description, text[i].text, read->description_length);
    read->description[read->description_length] = '\0';
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

uint32_t BigEndian32(const unsigned char* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

// libpng hands over a plain text (tEXt) up to its first NUL, so a NUL in the
// settings would silently drop everything after it. The chunks before the
// pixels are walked here for a settings text with a NUL inside; the offset
// of that NUL in the text, or -1 when there is none.
long NulInPlainDescription(FILE* file, size_t file_size) {
  if (std::fseek(file, 8, SEEK_SET) != 0) return -1;
  unsigned char head[8];
  while (std::fread(head, 1, 8, file) == 8) {
    const uint32_t length = BigEndian32(head);
    if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0 || length > file_size)
      return -1;
    if (std::memcmp(head + 4, "tEXt", 4) == 0 && length > sizeof kKey) {
      std::string data(length, '\0');
      if (std::fread(data.data(), 1, length, file) != length) return -1;
      if (data.compare(0, sizeof kKey, kKey, sizeof kKey) == 0) {
        const size_t nul = data.find('\0', sizeof kKey);
        return nul == std::string::npos ? -1 : static_cast<long>(nul - sizeof kKey);
      }
      if (std::fseek(file, 4, SEEK_CUR) != 0) return -1;
    } else if (std::fseek(file, static_cast<long>(length) + 4, SEEK_CUR) != 0) {
      return -1;
    }
  }
  return -1;
}

}  // namespace

bool ReadPngDescription(const std::string& path, std::string* text, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  const size_t file_size = fstat(fileno(file), &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  PngTextRead read{};
  const bool ok = ReadTextChunks(file, file_size, &read);
  const long nul = ok && read.description && std::strlen(read.description) == read.description_length
                       ? NulInPlainDescription(file, file_size)
                       : -1;
  std::fclose(file);
  std::string found;
  if (read.description) found.assign(read.description, read.description_length);
  std::free(read.description);
  if (!ok) {
    *error = "cannot read " + path + ": " + (read.message[0] ? read.message : "not a PNG file");
    return false;
  }
  // A NUL cannot be part of settings the command wrote: the text was cut or
  // altered, and what follows the NUL would be lost without a word.
  const size_t inner_nul = found.find('\0');
  if (nul >= 0 || inner_nul != std::string::npos) {
    const size_t at = nul >= 0 ? static_cast<size_t>(nul) : inner_nul;
    *error = "cannot read the settings in " + path + ": their text holds a NUL byte at byte " +
             std::to_string(at) + ", so it was cut or altered";
    return false;
  }
  if (found.empty() && read.skipped[0]) {
    *error = "cannot read the settings in " + path + ": " + read.skipped;
    return false;
  }
  *text = found;
  return true;
}

}  // namespace nerilune_command
