/*
 * Opens the effect module as a shared library, looks up its two entry points and works out where
 * the module lies when no path is given. Small wrappers hide the platform calls, so loading and
 * unloading read the same on both systems. A successful LoadModule leaves the open handle with the
 * caller, and the entry pointers are valid until UnloadModule closes it.
 */
#include "standalone/module_loader.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include "platform/win_services.h"
#else
#include <dlfcn.h>
#endif

namespace standalone {

namespace {

#ifdef _WIN32
constexpr const char* kModuleFileName = "Nerilune.aex";
#else
constexpr const char* kModuleFileName = "Nerilune.so";
#endif

void* OpenLibrary(const std::string& path, std::string* error) {
#ifdef _WIN32
  HMODULE h = LoadLibraryA(path.c_str());
  if (!h && error) *error = "cannot load " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void*>(h);
#else
  // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of at a later call.
  // RTLD_LOCAL keeps the module's symbols from resolving references in libraries loaded
  // afterwards.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h && error) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* why = dlerror();
    *error = "cannot load " + path + ": " + (why ? why : "unknown error");
  }
  return h;
#endif
}

void* FindSymbol(void* handle, const char* name) {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
#else
  return dlsym(handle, name);
#endif
}

void CloseLibrary(void* handle) {
#ifdef _WIN32
  FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
  dlclose(handle);
#endif
}

bool IsFile(const std::filesystem::path& p) {
  // The error_code overload makes a path that cannot be examined count as no file instead of
  // throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

bool LoadModule(const std::string& path, LoadedModule* out, std::string* error) {
  *out = LoadedModule{};
  void* handle = OpenLibrary(path, error);
  if (!handle) return false;
  void* reg = FindSymbol(handle, "PluginDataEntryFunction2");
  void* main = FindSymbol(handle, "EffectMain");
  // If both symbols are absent, the message names PluginDataEntryFunction2. The library is closed
  // here because *out does not hold the handle yet.
  if (!reg || !main) {
    if (error)
      *error = path + " does not export " + (reg ? "EffectMain" : "PluginDataEntryFunction2");
    CloseLibrary(handle);
    return false;
  }
  out->handle = handle;
  out->path = path;
  out->register_entry = reinterpret_cast<PluginDataEntryFunction2Func>(reg);
  out->main_entry = reinterpret_cast<PF_EffectMainFunc>(main);
  return true;
}

void UnloadModule(LoadedModule* module) {
  // The reset below clears the handle, so a second call does nothing.
  if (module->handle) CloseLibrary(module->handle);
  *module = LoadedModule{};
}

std::string ExecutableDirectory() {
  std::error_code ec;
#ifdef _WIN32
  char buf[4096];
  const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  // A result as large as the buffer means the path was cut off, so it is treated as a failure.
  if (n == 0 || n >= sizeof buf) return "";
  return std::filesystem::path(std::string(buf, n)).parent_path().string();
#else
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
#endif
}

// The module that came with this command: beside it, one folder up (the
// build tree), or where `cmake --install` puts it (lib/nerilune beside
// bin/); the path the build wrote in last, so that an installed command
// never picks up a build tree's newer module.
std::string DefaultModulePath() {
  // For /opt/x/bin/nerilune the candidates lie in /opt/x/bin, /opt/x and /opt/x/lib/nerilune, and
  // the first existing file wins. An empty directory skips all three.
  const std::filesystem::path dir = ExecutableDirectory();
  if (!dir.empty()) {
    for (const std::filesystem::path& p : {dir / kModuleFileName, dir.parent_path() / kModuleFileName,
                                           dir.parent_path() / "lib" / "nerilune" / kModuleFileName})
      if (IsFile(p)) return p.string();
  }
#ifdef NERILUNE_BUILT_MODULE_PATH
  if (IsFile(NERILUNE_BUILT_MODULE_PATH)) return NERILUNE_BUILT_MODULE_PATH;
#endif
  // With no file found, the bare name leaves the search to the system loader, and a failure is
  // reported by LoadModule.
  return kModuleFileName;
}

}  // namespace standalone
