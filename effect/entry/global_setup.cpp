// Global set-up. The version and both flag words are written before the host
// check, so even a refusing answer tells the host what the effect is.
#include "effect/entry/global_setup.h"

#include <cstring>

#include "effect/entry/effect_identity.h"

namespace {
constexpr const char kWrongHostMessage[] =
    "Nerilune is an After Effects-only effect and cannot run in this application.";
static_assert(sizeof(kWrongHostMessage) <= sizeof(PF_OutData::return_msg));
}  // namespace

PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data) {
  out_data->my_version = identity::kEffectVersion;
  out_data->out_flags = identity::kOutFlags;
  out_data->out_flags2 = identity::kOutFlags2;
  if (in_data->appl_id == PF_APPL_ID_AFTER_EFFECTS) return PF_Err_NONE;

  std::memcpy(out_data->return_msg, kWrongHostMessage, sizeof(kWrongHostMessage));
  out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
  return PF_Err_INTERNAL_STRUCT_DAMAGED;
}
