// Loading an effect module by path and finding its two entry points. The
// host reaches the effect through nothing else.
#pragma once

#include <string>

#include "interfaces/after_effects/ae_effect.h"

namespace emulated_host {

struct LoadedModule {
  void* handle = nullptr;
  std::string path;
  PluginDataEntryFunction2Func register_entry = nullptr;  // "PluginDataEntryFunction2"
  PF_EffectMainFunc main_entry = nullptr;                 // "EffectMain"
};

// Loads the module and looks up both exports; on failure returns false with
// the reason and leaves nothing loaded.
bool LoadModule(const std::string& path, LoadedModule* out, std::string* error);
void UnloadModule(LoadedModule* module);

// The directory of the running executable ("" if unknown).
std::string ExecutableDirectory();
// The module the command uses by default: the one the build produced, else
// "Nerilune.so" next to the executable or one folder above it (the build
// puts the command in build/command/ and the module in build/).
std::string DefaultModulePath();
// The module a user named with --module: the default when none was named;
// a bare file name means the file in the current folder (not a search of
// the system's library folders, as the loader would do).
std::string UserModulePath(const std::string& given);

}  // namespace emulated_host
