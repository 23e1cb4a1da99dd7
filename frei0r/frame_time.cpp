/*
 * Decides whether a return address lies in FFmpeg's filter library, first by the file name of the
 * object holding it, then by whether that object itself defines avfilter_version.
 */
#include "frei0r/frame_time.h"

#include <dlfcn.h>

#include <string_view>

namespace frei0r_plugin {

bool CallerPassesMilliseconds(const void* return_address) {
  Dl_info caller{};
  if (!return_address || dladdr(return_address, &caller) == 0 || !caller.dli_fname) return false;
  std::string_view file = caller.dli_fname;
  const size_t slash = file.rfind('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  if (file.substr(0, 11) == "libavfilter") return true;
  // A program built with FFmpeg's filter library inside it carries the
  // library's functions itself.
  void* object = dlopen(caller.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (!object) return false;
  Dl_info found{};
  void* symbol = dlsym(object, "avfilter_version");
  // dlsym also searches the object's dependencies, so the base addresses must match to prove the
  // symbol is its own.
  const bool own = symbol && dladdr(symbol, &found) != 0 && found.dli_fbase == caller.dli_fbase;
  dlclose(object);
  return own;
}

}  // namespace frei0r_plugin
