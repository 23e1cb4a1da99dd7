// The registration call: the host hands PluginDataEntryFunction2 a callback
// and records the ten values the effect reports through it.
#pragma once

#include <string>

#include "interfaces/after_effects/ae_effect.h"
#include "emulated_host/module_loader.h"

namespace emulated_host {

struct RegistrationRecord {
  int calls = 0;              // how often the callback ran
  void* data_pointer = nullptr;  // the first argument, as the effect passed it back
  std::string name;
  std::string match_name;
  std::string category;
  std::string entry_point;
  A_long kind = 0;
  A_long api_version_major = 0;
  A_long api_version_minor = 0;
  A_long reserved_info = 0;
  std::string support_url;
};

// The callback itself: inPtr must point to a RegistrationRecord.
PF_Err RecordRegistration(void* inPtr, const A_u_char* name, const A_u_char* matchName,
                          const A_u_char* category, const A_u_char* entryPointName,
                          A_long kind, A_long apiVersionMajor, A_long apiVersionMinor,
                          A_long reservedInfo, const A_u_char* supportURL);

// Calls the module's PluginDataEntryFunction2 with RecordRegistration and a
// fresh record; returns its result.
PF_Err RegisterModule(const LoadedModule& module, const SPBasicSuite* basic,
                      RegistrationRecord* out);

}  // namespace emulated_host
