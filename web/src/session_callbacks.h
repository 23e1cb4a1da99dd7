// What the in-process host hands the effect with each command: the
// interaction and utility callbacks, the basic suite, and the few suites
// the effect asks for. Every callback finds its command through effect_ref.
#pragma once

#include "interfaces/after_effects/ae_effect.h"
#include "emulated_host/output_world.h"
#include "emulated_host/param_delivery.h"
#include "emulated_host/param_store.h"

namespace web {

// One command's state, behind effect_ref.
struct SessionCommand {
  emulated_host::ParamStore* params = nullptr;  // add_param appends, checkout_param reads
  emulated_host::LayerGeometry layer;           // for delivering points in layer pixels
  emulated_host::OutputWorld* output = nullptr;  // smart render only
  int open_checkouts = 0;                     // check-outs not yet checked in
};

// Points in_data's callbacks, utilities, basic suite and effect_ref at
// this command.
void InstallCallbacks(SessionCommand* command, PF_InData* in_data);

// The smart-render callbacks: the output world of the command.
PF_SmartRenderCallbacks SmartRenderCallbacks();
// The pre-render callbacks: a generator checks out no layer.
PF_PreRenderCallbacks PreRenderCallbacks();

}  // namespace web
