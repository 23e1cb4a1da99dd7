// The effect as frei0r sees it, learnt from the effect's own parameter
// set-up in an emulated host: the plugin answers frei0r's questions from
// it, and the editors' descriptions of the plugin are written from it, so
// that neither types a parameter twice. Needs the effect's two exports
// linked in (effect/entry/module_entry.cpp).
#pragma once

#include <vector>

#include "frei0r/frei0r_params.h"
#include "emulated_host/host.h"

namespace frei0r_plugin {

// What f0r_get_plugin_info explains, and the editors show beside the name.
inline constexpr char kExplanation[] = "Caustics: the network of light that a rippling water surface throws";

struct Catalogue {
  bool ready = false;
  std::vector<Frei0rParam> params;
  int major_version = 0;
  int minor_version = 0;
};

// Attaches the effect to `host` and runs its registration, global and
// parameter set-up; false when any of them fails.
bool SetUpHost(emulated_host::Host* host);

// Read once, on first use, and never changed (so any thread may read it).
const Catalogue& TheCatalogue();

}  // namespace frei0r_plugin
