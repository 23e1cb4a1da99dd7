// Registration from the one identity definition, so the host sees the same
// names, kind and versions as the property list carries.
#include "effect/entry/registration.h"

#include "effect/entry/effect_identity.h"

namespace {
const A_u_char* Bytes(const char* text) { return reinterpret_cast<const A_u_char*>(text); }
}  // namespace

PF_Err RegisterEffect(void* data, PF_PluginDataCB2 callback) {
  if (!callback) return PF_Err_INVALID_CALLBACK;  // nothing to call; never jump to null
  return callback(data, Bytes(identity::kDisplayName), Bytes(identity::kMatchName),
                  Bytes(identity::kCategory), Bytes(identity::kEntryPointName), identity::kKind,
                  identity::kApiVersionMajor, identity::kApiVersionMinor,
                  identity::kReservedInfo, Bytes(identity::kWebAddress));
}
