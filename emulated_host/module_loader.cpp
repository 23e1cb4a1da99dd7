#include "emulated_host/module_loader.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include "effect/platform/win_services.h"
#else
#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#endif

namespace emulated_host {

namespace {

#ifdef _WIN32
constexpr const char* kModuleFileName = "Nerilune.aex";
#else
constexpr const char* kModuleFileName = "Nerilune.so";
#endif

#ifndef _WIN32
// The dynamic loader maps a library's segments as the file's headers
// describe them; a truncated file maps pages past its end, and touching
// them kills the process with SIGBUS instead of failing the load. So the
// headers are checked against the file's size first: a shared library for
// this machine, every header table and loaded segment inside the file.
bool CheckModuleFile(const std::string& path, std::string* error) {
  auto refuse = [&](const std::string& why) {
    if (error) *error = "cannot load " + path + ": " + why;
    return false;
  };
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return refuse(std::filesystem::exists(path, ec) ? "not a file" : "no such file");
  const uintmax_t size = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr header{};
  if (ec || !in.read(reinterpret_cast<char*>(&header), sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return refuse("not a shared library (no ELF header)");
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_machine != EM_X86_64 || header.e_type != ET_DYN)
    return refuse("not a 64-bit x86 shared library");
  const std::string truncated = "the file is truncated (" + std::to_string(size) + " bytes)";
  auto inside = [size](uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; };
  if (header.e_phentsize != sizeof(Elf64_Phdr) || !inside(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr)))
    return refuse(truncated);
  if (header.e_shoff != 0 && !inside(header.e_shoff, uint64_t{header.e_shnum} * header.e_shentsize))
    return refuse(truncated);
  in.seekg(static_cast<std::streamoff>(header.e_phoff));
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    if (!in.read(reinterpret_cast<char*>(&segment), sizeof segment)) return refuse(truncated);
    if (segment.p_type == PT_LOAD && !inside(segment.p_offset, segment.p_filesz)) return refuse(truncated);
  }
  return true;
}
#endif

void* OpenLibrary(const std::string& path, std::string* error) {
#ifdef _WIN32
  HMODULE h = LoadLibraryA(path.c_str());
  if (!h && error) *error = "cannot load " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void*>(h);
#else
  // A bare name is looked up by the loader in the system's library folders;
  // a path (with a '/') is the user's file, checked first.
  if (path.find('/') != std::string::npos && !CheckModuleFile(path, error)) return nullptr;
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h && error) {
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
  if (module->handle) CloseLibrary(module->handle);
  *module = LoadedModule{};
}

std::string ExecutableDirectory() {
  std::error_code ec;
#ifdef _WIN32
  char buf[4096];
  const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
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
std::string UserModulePath(const std::string& given) {
  if (given.empty()) return DefaultModulePath();
  if (given.find('/') == std::string::npos) return "./" + given;
  return given;
}

std::string DefaultModulePath() {
  const std::filesystem::path dir = ExecutableDirectory();
  if (!dir.empty()) {
    for (const std::filesystem::path& p : {dir / kModuleFileName, dir.parent_path() / kModuleFileName,
                                           dir.parent_path() / "lib" / "nerilune" / kModuleFileName})
      if (IsFile(p)) return p.string();
  }
#ifdef NERILUNE_BUILT_MODULE_PATH
  if (IsFile(NERILUNE_BUILT_MODULE_PATH)) return NERILUNE_BUILT_MODULE_PATH;
#endif
  return kModuleFileName;
}

}  // namespace emulated_host
