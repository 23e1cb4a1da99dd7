// The callbacks and suites of the in-process host. One command runs at a
// time on one thread, so a command needs no locks; each instance of the
// playground's WebAssembly module serves one worker.
#include "web/src/session_callbacks.h"

#include <cstring>

namespace web {

namespace {

// Error codes of the basic suite.
constexpr SPErr kSuiteNotFound = 0x53214E46;  // '!SNF'
constexpr SPErr kBadParameter = 0x50617221;   // 'Par!'

SessionCommand* CommandOf(PF_ProgPtr effect_ref) { return reinterpret_cast<SessionCommand*>(effect_ref); }

// ---- interaction callbacks ----------------------------------------------------

PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long /*time_step*/,
                     A_u_long time_scale, PF_ParamDef* param) {
  SessionCommand* command = CommandOf(effect_ref);
  if (!command || !param || !command->params) return PF_Err_BAD_CALLBACK_PARAM;
  if (!command->params->Valid(index)) return PF_Err_INVALID_INDEX;
  // The command's host reads values at the time asked, in seconds.
  const double seconds = time_scale ? static_cast<double>(what_time) / time_scale : 0.0;
  emulated_host::DeliverParam(command->params->at(index), command->params->ValueAt(index, seconds), command->layer,
                           param);
  ++command->open_checkouts;
  return PF_Err_NONE;
}

PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef* /*param*/) {
  SessionCommand* command = CommandOf(effect_ref);
  if (!command || command->open_checkouts == 0) return PF_Err_BAD_CALLBACK_PARAM;
  --command->open_checkouts;
  return PF_Err_NONE;
}

PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def) {
  SessionCommand* command = CommandOf(effect_ref);
  if (!command || !def || !command->params) return PF_Err_BAD_CALLBACK_PARAM;
  return command->params->Add(index, *def);
}

// The effect-controls row is never drawn here: accepting the request is all.
PF_Err RegisterUi(PF_ProgPtr /*effect_ref*/, PF_CustomUIInfo* /*info*/) { return PF_Err_NONE; }

// ---- utility callbacks ---------------------------------------------------------

// One thread per instance: the iterations run in order on the calling
// thread, which is also what the effect does for a host without this entry.
PF_Err IterateGeneric(A_long iterations, void* refcon, PF_IterateGenericFunc fn) {
  if (!fn) return PF_Err_BAD_CALLBACK_PARAM;
  const A_long n = iterations == PF_Iterations_ONCE_PER_PROCESSOR ? 1 : iterations;
  for (A_long i = 0; i < n; ++i)
    if (const PF_Err err = fn(refcon, 0, i, n)) return err;
  return PF_Err_NONE;
}

// Every other entry stays null: the effect calls none of them.
PF_UtilCallbacks g_utilities = [] {
  PF_UtilCallbacks utils{};
  utils.iterate_generic = &IterateGeneric;
  return utils;
}();

// ---- suites --------------------------------------------------------------------

PF_Err SetOptionsButtonName(PF_ProgPtr /*effect_ref*/, const A_char* /*name*/) { return PF_Err_NONE; }
const PF_EffectUISuite1 kEffectUiSuite = {&SetOptionsButtonName};

PF_Err GetKeyframeCount(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_KeyIndex* count) {
  SessionCommand* command = CommandOf(effect_ref);
  if (!command || !count || !command->params || !command->params->Valid(index)) return PF_Err_BAD_CALLBACK_PARAM;
  *count = command->params->KeyframeCount(index);
  return PF_Err_NONE;
}
const PF_ParamUtilsSuite3 kParamUtilsSuite = [] {
  PF_ParamUtilsSuite3 suite{};
  suite.PF_GetKeyframeCount = &GetKeyframeCount;
  return suite;
}();

// Output worlds here are 8 bits a channel, like the command's default.
PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
  if (!world || !format) return PF_Err_BAD_CALLBACK_PARAM;
  *format = PF_PixelFormat_ARGB32;
  return PF_Err_NONE;
}
const PF_WorldSuite2 kWorldSuite = {nullptr, nullptr, &GetPixelFormat};

const void* SuiteTable(const char* name, int32_t version) {
  if (std::strcmp(name, kPFEffectUISuite) == 0 && version == kPFEffectUISuiteVersion1) return &kEffectUiSuite;
  if (std::strcmp(name, kPFParamUtilsSuite) == 0 && version == kPFParamUtilsSuiteVersion3) return &kParamUtilsSuite;
  if (std::strcmp(name, kPFWorldSuite) == 0 && version == kPFWorldSuiteVersion2) return &kWorldSuite;
  return nullptr;
}

SPErr AcquireSuite(const char* name, int32_t version, const void** suite) {
  if (!name || !suite) return kBadParameter;
  *suite = SuiteTable(name, version);
  return *suite ? 0 : kSuiteNotFound;
}

SPErr ReleaseSuite(const char* name, int32_t version) {
  return name && SuiteTable(name, version) ? 0 : kBadParameter;
}

SPBasicSuite g_basic = [] {
  SPBasicSuite basic{};
  basic.AcquireSuite = &AcquireSuite;
  basic.ReleaseSuite = &ReleaseSuite;
  return basic;
}();

// ---- render callbacks ------------------------------------------------------------

PF_Err CheckoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output) {
  SessionCommand* command = CommandOf(effect_ref);
  if (!command || !output || !command->output) return PF_Err_BAD_CALLBACK_PARAM;
  *output = command->output->world();
  return PF_Err_NONE;
}

}  // namespace

void InstallCallbacks(SessionCommand* command, PF_InData* in_data) {
  in_data->inter.checkout_param = &CheckoutParam;
  in_data->inter.checkin_param = &CheckinParam;
  in_data->inter.add_param = &AddParam;
  in_data->inter.register_ui = &RegisterUi;
  in_data->utils = &g_utilities;
  in_data->pica_basicP = &g_basic;
  in_data->effect_ref = reinterpret_cast<PF_ProgPtr>(command);
}

PF_SmartRenderCallbacks SmartRenderCallbacks() { return PF_SmartRenderCallbacks{nullptr, nullptr, &CheckoutOutput}; }

PF_PreRenderCallbacks PreRenderCallbacks() { return PF_PreRenderCallbacks{nullptr, nullptr}; }

}  // namespace web
