/*
 * Runs the effect's set-up in a temporary host and keeps the parameter list and version it
 * reports. The first call to TheCatalogue does this in a static initialiser, so threads arriving
 * together wait for it. A failure or exception yields an empty catalogue with ready false, which
 * is kept too: set-up is not tried again.
 */
#include "frei0r/catalogue.h"

#include "interfaces/after_effects/ae_effect.h"

// The effect's two exports (effect/entry/module_entry.cpp), linked into the same
// binary.
extern "C" PF_Err PluginDataEntryFunction2(void* inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr,
                                           const SPBasicSuite* inSPBasicSuitePtr, const char* inHostName,
                                           const char* inHostVersion);
extern "C" PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                             PF_LayerDef* output, void* extra);

namespace frei0r_plugin {

bool SetUpHost(emulated_host::Host* host) { return host->Open(PluginDataEntryFunction2, EffectMain, nullptr); }

const Catalogue& TheCatalogue() {
  static const Catalogue catalogue = [] {
    Catalogue c;
    try {
      emulated_host::Host host;
      if (!SetUpHost(&host) || !DescribeParams(host.params(), &c.params, nullptr)) return Catalogue{};
      // PF_VERSION: the version in bits 19 to 21, the sub-version in 15 to 18.
      const A_u_long version = host.global_setup().my_version;
      // A version of 589824, which is (1 << 19) + (2 << 15), gives major 1 and minor 2.
      c.major_version = static_cast<int>((version >> 19) & 0x7);
      c.minor_version = static_cast<int>((version >> 15) & 0xF);
      c.ready = true;
    } catch (...) {
      return Catalogue{};
    }
    return c;
  }();
  return catalogue;
}

}  // namespace frei0r_plugin
