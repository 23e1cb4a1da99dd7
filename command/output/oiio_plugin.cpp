/*
 * Finds a shared library at run time, takes three functions from it and forwards calls about
 * writing and describing pictures to them. Each public function first goes through LoadedPlugin,
 * which searches once and keeps either the full set of pointers or a reason for their absence. A
 * failed search is final for the process: later calls hand back the same stored reason without
 * looking again.
 */
#include "command/output/oiio_plugin.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "emulated_host/module_loader.h"
#include "command/output/oiio/oiio_plugin_api.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

namespace {

constexpr const char* kPluginFileName = "nerilune_oiio.so";

struct Plugin {
  NeriluneOiioCanWriteFunc can_write = nullptr;
  NeriluneOiioOpenEncoderFunc open_encoder = nullptr;
  NeriluneOiioReadDescriptionFunc read_description = nullptr;
  std::string error;  // why it did not load
};

const Plugin& LoadedPlugin() {
  static Plugin plugin;
  static std::once_flag once;
  std::call_once(once, [] {
    std::vector<std::filesystem::path> places;
    const std::filesystem::path dir = ExecutableDirectory();
    if (!dir.empty()) {
      places.push_back(dir / kPluginFileName);
      // With dir as /usr/bin, this is /usr/lib/nerilune/nerilune_oiio.so, tried after
      // /usr/bin/nerilune_oiio.so.
      places.push_back(dir.parent_path() / "lib" / "nerilune" / kPluginFileName);
    }
#ifdef NERILUNE_OIIO_PLUGIN_PATH
    places.push_back(NERILUNE_OIIO_PLUGIN_PATH);
#endif
    // Reason from the last file that was there but did not serve; places without a file leave it
    // unchanged.
    std::string tried;
    for (const std::filesystem::path& p : places) {
      std::error_code ec;
      // The error_code form does not throw on a path it cannot examine; such a place is passed
      // over.
      if (!std::filesystem::is_regular_file(p, ec)) continue;
      // RTLD_NOW makes unresolved symbols fail here, where the next place can still be tried, not
      // at a first call later.
      void* handle = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        tried = dlerror();
        continue;
      }
      plugin.can_write = reinterpret_cast<NeriluneOiioCanWriteFunc>(dlsym(handle, "NeriluneOiioCanWrite"));
      plugin.open_encoder = reinterpret_cast<NeriluneOiioOpenEncoderFunc>(dlsym(handle, "NeriluneOiioOpenEncoder"));
      plugin.read_description =
          reinterpret_cast<NeriluneOiioReadDescriptionFunc>(dlsym(handle, "NeriluneOiioReadDescription"));
      // The handle stays open on success, because the pointers and every encoder's code live in
      // the library.
      if (plugin.can_write && plugin.open_encoder && plugin.read_description) return;
      // Drops a partial set, so callers need to test only the pointer they use.
      plugin = Plugin{};
      tried = p.string() + " lacks the plug-in's functions";
    }
#ifdef NERILUNE_OIIO_PLUGIN_PATH
    plugin.error = "the OpenImageIO plug-in " + std::string(kPluginFileName) + " is not installed" +
                   (tried.empty() ? "" : " (" + tried + ")");
#else
    // The render set-up leaves OpenImageIO out (it is large, and PNG and
    // OpenEXR do not need it), so this build made no plug-in: say how to
    // get one. scripts/nerilune notices the library and builds the plug-in.
    plugin.error = "these are written with OpenImageIO, which was not installed when this command was built; "
                   "to add them, run as root: apt-get install -y libopenimageio-dev (./scripts/nerilune then "
                   "builds the plug-in)";
#endif
  });
  return plugin;
}

}  // namespace

bool OiioPluginCanWrite(ImageFormat format, std::string* error) {
  const Plugin& plugin = LoadedPlugin();
  if (!plugin.can_write) {
    *error = plugin.error;
    return false;
  }
  if (plugin.can_write(static_cast<int>(format))) return true;
  *error = "this build's OpenImageIO cannot write " + std::string(FormatName(format)) + " files";
  return false;
}

std::unique_ptr<ImageEncoder> OpenOiioEncoder(ImageFormat format, const EncoderSpec& spec, int fd,
                                              std::string* error) {
  const Plugin& plugin = LoadedPlugin();
  if (!plugin.open_encoder) {
    *error = plugin.error;
    return nullptr;
  }
  // Takes ownership of the encoder the plug-in released; its null becomes an empty pointer, with
  // the reason already in error.
  return std::unique_ptr<ImageEncoder>(plugin.open_encoder(static_cast<int>(format), &spec, fd, error));
}

bool ReadOiioDescription(const std::string& path, std::string* text, std::string* error) {
  const Plugin& plugin = LoadedPlugin();
  if (!plugin.read_description) {
    *error = plugin.error;
    return false;
  }
  return plugin.read_description(path.c_str(), text, error);
}

}  // namespace nerilune_command
