/*
 * Runs a module's registration entry and captures what it reports. RegisterModule clears the
 * record and passes its address as the first argument; the callback expects that same pointer back
 * and copies the reported values through it. The result is the module's own error code.
 */
#include "emulated_host/module_registration.h"

namespace emulated_host {

namespace {
// Copies the text, so the record's strings stay valid after the module is unloaded; null becomes
// an empty string.
std::string Text(const A_u_char* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }
}  // namespace

PF_Err RecordRegistration(void* inPtr, const A_u_char* name, const A_u_char* matchName,
                          const A_u_char* category, const A_u_char* entryPointName,
                          A_long kind, A_long apiVersionMajor, A_long apiVersionMinor,
                          A_long reservedInfo, const A_u_char* supportURL) {
  if (!inPtr) return PF_Err_BAD_CALLBACK_PARAM;
  RegistrationRecord* r = static_cast<RegistrationRecord*>(inPtr);
  // Counted, so a caller can tell one report from several; a later one overwrites the values of an
  // earlier one.
  ++r->calls;
  r->data_pointer = inPtr;
  r->name = Text(name);
  r->match_name = Text(matchName);
  r->category = Text(category);
  r->entry_point = Text(entryPointName);
  r->kind = kind;
  r->api_version_major = apiVersionMajor;
  r->api_version_minor = apiVersionMinor;
  r->reserved_info = reservedInfo;
  r->support_url = Text(supportURL);
  return PF_Err_NONE;
}

PF_Err RegisterModule(const LoadedModule& module, const SPBasicSuite* basic,
                      RegistrationRecord* out) {
  *out = RegistrationRecord{};
  // An unloaded module has a null entry here.
  if (!module.register_entry) return PF_Err_INVALID_CALLBACK;
  return module.register_entry(out, RecordRegistration, basic, "Nerilune standalone host", "1.0");
}

}  // namespace emulated_host
