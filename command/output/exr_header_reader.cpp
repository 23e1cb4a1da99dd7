#include "command/output/exr_header_reader.h"

#include <OpenEXR/openexr.h>

#include <cstdlib>

#include "command/output/exr_settings_attributes.h"

namespace nerilune_command {

namespace {

// The core calls these on the reading thread, so one reader per thread
// keeps its own account.
thread_local bool t_refused = false;
thread_local std::string t_message;

void* BoundedAllocate(size_t bytes) {
  if (bytes > kMaxExrAllocation) {
    t_refused = true;
    return nullptr;
  }
  return std::malloc(bytes);
}

void KeepMessage(exr_const_context_t, exr_result_t, const char* message) { t_message = message ? message : ""; }

// A reading context, finished when the scope ends.
struct Reader {
  exr_context_t context = nullptr;
  ~Reader() {
    if (context) exr_finish(&context);
  }
  // On failure *why is the reason alone.
  bool Open(const std::string& path, std::string* why) {
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = &KeepMessage;
    init.alloc_fn = &BoundedAllocate;
    init.free_fn = &std::free;
    init.flags = EXR_CONTEXT_FLAG_DISABLE_CHUNK_RECONSTRUCTION;
    t_refused = false;
    t_message.clear();
    const exr_result_t result = exr_start_read(&context, path.c_str(), &init);
    if (result == EXR_ERR_SUCCESS) return true;
    context = nullptr;
    *why = Reason(result);
    return false;
  }
  static std::string Reason(exr_result_t result) {
    if (t_refused)
      return "its header asks for more than " + std::to_string(kMaxExrAllocation >> 20) +
             " MiB at once, more than any picture's header needs (a damaged or crafted file)";
    return t_message.empty() ? exr_get_default_error_message(result) : t_message;
  }
};

}  // namespace

bool ReadExrDescription(const std::string& path, std::string* text, std::string* error) {
  Reader reader;
  std::string why;
  if (!reader.Open(path, &why)) {
    *error = "cannot read " + path + ": " + why;
    return false;
  }
  text->clear();
  // The string value of an attribute, if the file has one by that name.
  const auto append = [&reader, text](const std::string& name) {
    const exr_attribute_t* attribute = nullptr;
    if (exr_get_attribute_by_name(reader.context, 0, name.c_str(), &attribute) != EXR_ERR_SUCCESS || !attribute ||
        attribute->type != EXR_ATTR_STRING || !attribute->string)
      return false;
    if (attribute->string->str) text->append(attribute->string->str, static_cast<size_t>(attribute->string->length));
    return true;
  };
  for (size_t piece = 0; append(ExrSettingsAttribute(piece)); ++piece) {
  }
  if (text->empty()) append("comments");  // a file written before the settings came in pieces
  return true;
}

bool ExrBlocksAreWhole(const std::string& path, uint64_t file_size) {
  Reader reader;
  std::string why;
  if (!reader.Open(path, &why)) return false;
  exr_storage_t storage;
  int32_t chunks = 0, lines_per_chunk = 0;
  exr_attr_box2i_t window;
  if (exr_get_storage(reader.context, 0, &storage) != EXR_ERR_SUCCESS || storage != EXR_STORAGE_SCANLINE ||
      exr_get_chunk_count(reader.context, 0, &chunks) != EXR_ERR_SUCCESS ||
      exr_get_scanlines_per_chunk(reader.context, 0, &lines_per_chunk) != EXR_ERR_SUCCESS ||
      exr_get_data_window(reader.context, 0, &window) != EXR_ERR_SUCCESS || chunks <= 0 || lines_per_chunk <= 0)
    return false;
  // The block table itself (8 bytes a block) must fit before it is read.
  if (static_cast<uint64_t>(chunks) * 8 > file_size) return false;
  for (int64_t y = window.min.y; y <= window.max.y; y += lines_per_chunk) {
    exr_chunk_info_t info;
    if (exr_read_scanline_chunk_info(reader.context, 0, static_cast<int>(y), &info) != EXR_ERR_SUCCESS) return false;
    if (info.data_offset > file_size || info.packed_size > file_size - info.data_offset) return false;
  }
  return true;
}

}  // namespace nerilune_command
