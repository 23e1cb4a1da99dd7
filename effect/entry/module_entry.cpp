// The module's only two exports: registration and the command entry. Every
// other symbol stays hidden. EffectMain is the command switch; each command's
// work lives in its own file.
#include "effect/entry/about_info.h"
#include "effect/entry/global_setup.h"
#include "effect/entry/param_setup.h"
#include "effect/entry/registration.h"
#include "effect/entry/render_negotiation.h"
#include "interfaces/after_effects/ae_effect.h"
#include "effect/render/smart_render.h"
#include "effect/ui/about_box.h"
#include "effect/ui/banner.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
// A plug-in for another host that carries the effect inside it defines
// NERILUNE_EXPORT as nothing: there the two functions stay private.
#if !defined(NERILUNE_EXPORT) && defined(_WIN32)
#define NERILUNE_EXPORT __declspec(dllexport)
#elif !defined(NERILUNE_EXPORT)
#define NERILUNE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

NERILUNE_EXPORT PF_Err PluginDataEntryFunction2(void* inPtr,
                                                PF_PluginDataCB2 inPluginDataCallBackPtr,
                                                const SPBasicSuite* /*inSPBasicSuitePtr*/,
                                                const char* /*inHostName*/,
                                                const char* /*inHostVersion*/) {
  return RegisterEffect(inPtr, inPluginDataCallBackPtr);
}

// Commands the effect does not handle (including the non-smart RENDER, since
// the effect renders only through the smart pair) do nothing and return 0.
// params and output are never read: values and the output buffer come
// through the host's callbacks.
NERILUNE_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                  PF_ParamDef* /*params*/[], PF_LayerDef* /*output*/,
                                  void* extra) {
  switch (cmd) {
    case PF_Cmd_ABOUT:
    case PF_Cmd_DO_DIALOG:
      // A host may ask for the About text with no in_data at all: the text
      // still goes into return_msg and the command succeeds.
      return AboutCommand(in_data, out_data, EffectAboutInfo());
    case PF_Cmd_GLOBAL_SETUP:
      if (!in_data || !out_data) return PF_Err_BAD_CALLBACK_PARAM;
      return GlobalSetup(in_data, out_data);
    case PF_Cmd_PARAMS_SETUP:
      if (!in_data || !out_data) return PF_Err_BAD_CALLBACK_PARAM;
      return ParamsSetup(in_data, out_data);
    case PF_Cmd_EVENT:
      // The event handler answers 0 whatever it is given: without in_data it
      // still converts the banner once and draws nothing, and it never
      // touches out_data.
      return BannerEvent(in_data, out_data, static_cast<PF_EventExtra*>(extra));
    case PF_Cmd_QUERY_DYNAMIC_FLAGS:
      if (!in_data || !out_data) return PF_Err_BAD_CALLBACK_PARAM;
      return QueryDynamicFlags(in_data, out_data);
    case PF_Cmd_SMART_PRE_RENDER:
      if (!in_data) return PF_Err_BAD_CALLBACK_PARAM;
      return SmartPreRender(in_data, static_cast<PF_PreRenderExtra*>(extra));
    case PF_Cmd_SMART_RENDER:
      if (!in_data) return PF_Err_BAD_CALLBACK_PARAM;
      return SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra));
    default:
      return PF_Err_NONE;
  }
}

}  // extern "C"

#if defined(_WIN32)
// The loader's notifications need no work: the effect keeps no state that
// process or thread attach would set up.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
