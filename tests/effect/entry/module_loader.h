// Loads the built effect module once per test process and finds its two
// exports, the way the compositing host does.
#pragma once

#include "interfaces/after_effects/ae_effect.h"

#ifndef NERILUNE_MODULE_PATH
#error "host tests need the path of the built effect module"
#endif

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace fake {

struct EffectModule {
  void* handle = nullptr;
  PF_EffectMainFunc effect_main = nullptr;
  PluginDataEntryFunction2Func entry = nullptr;
};

inline void* FindExport(void* handle, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
  return dlsym(handle, name);
#endif
}

inline const EffectModule& Module() {
  static const EffectModule module = [] {
    EffectModule m;
#if defined(_WIN32)
    m.handle = reinterpret_cast<void*>(LoadLibraryA(NERILUNE_MODULE_PATH));
#else
    m.handle = dlopen(NERILUNE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
#endif
    if (m.handle) {
      m.effect_main = reinterpret_cast<PF_EffectMainFunc>(FindExport(m.handle, "EffectMain"));
      m.entry = reinterpret_cast<PluginDataEntryFunction2Func>(
          FindExport(m.handle, "PluginDataEntryFunction2"));
    }
    return m;
  }();
  return module;
}

// Runs one command through the module's EffectMain with the fake host's records.
inline PF_Err RunCommand(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, void* extra) {
  return Module().effect_main(cmd, in_data, out_data, nullptr, nullptr, extra);
}

}  // namespace fake
