// The basic suite and the suites the host offers through it: "PF AE App
// Suite" 1, "PF Effect UI Suite" 1, "PF Param Utils Suite" 3 and
// "PF World Suite" 2, and this host's own "Nerilune Tile Suite" 1 (the
// period of a tiled frame). Every acquire and release is counted per suite
// so tests can prove that each acquire was released within its command.
// Each suite table has the compositing host's full length; the entries this
// host does not serve are traps (trap_slots.h).
#include <cstdlib>
#include <cstring>

#include "emulated_host/host_state.h"
#include "emulated_host/trap_slots.h"

namespace emulated_host {

namespace {

// Acquire and release must build the same key, since it indexes both the command's open_suites and
// the host's counters. "PF World Suite" and 2 give "PF World Suite/2", so two versions of one
// suite are balanced separately.
std::string SuiteKey(const char* name, int32_t version) {
  return std::string(name) + "/" + std::to_string(version);
}

// ---- the basic suite ----------------------------------------------------

const void* SuiteTable(CommandContext* ctx, const std::string& name, int32_t version) {
  // Name and version must both match; another version of a known suite counts as not found. The
  // pointers lead into the context itself, so each command has its own tables and they last only
  // as long as that context.
  if (name == kPFAppSuite && version == kPFAppSuiteVersion1) return &ctx->app_suite;
  if (name == kPFEffectUISuite && version == kPFEffectUISuiteVersion1) return &ctx->effect_ui_suite;
  if (name == kPFParamUtilsSuite && version == kPFParamUtilsSuiteVersion3) return &ctx->param_utils_suite;
  if (name == kPFWorldSuite && version == kPFWorldSuiteVersion2) return &ctx->world_suite;
  if (name == kNeriluneTileSuite && version == kNeriluneTileSuiteVersion1) return &ctx->tile_suite;
  return nullptr;
}

// The basic suite carries no effect_ref, so the command comes from the calling thread. On a thread
// with no ScopedCommand in force this fails before *suite is touched.
SPErr AcquireSuite(const char* name, int32_t version, const void** suite) {
  CommandContext* ctx = CurrentCommand();
  if (!ctx || !name || !suite) return kSPBadParameterError;
  HostState& s = *ctx->state;
  *suite = nullptr;
  const std::string n(name);
  const void* table = SuiteTable(ctx, n, version);
  // Withholding goes by name alone and so covers every version. The effect gets the same answer as
  // for an unknown suite, with *suite null and nothing left to release.
  if (!table || s.faults.withheld_suites.count(n)) return kSPSuiteNotFoundError;
  // A suite in null_suites reports success but leaves the pointer null. The acquire still counts
  // as open and needs its release.
  if (!s.faults.null_suites.count(n)) *suite = table;
  const std::string key = SuiteKey(name, version);
  ++ctx->open_suites[key];
  // The counters are shared by commands running at once on several threads, so they need the lock;
  // open_suites belongs to this command.
  std::lock_guard<std::mutex> hold(s.counter_lock);
  ++s.counters.acquires[key];
  return 0;
}

SPErr ReleaseSuite(const char* name, int32_t version) {
  CommandContext* ctx = CurrentCommand();
  if (!ctx || !name) return kSPBadParameterError;
  HostState& s = *ctx->state;
  const std::string key = SuiteKey(name, version);
  auto it = ctx->open_suites.find(key);
  std::lock_guard<std::mutex> hold(s.counter_lock);
  // An entry stays in the map at 0 after its last release, so both a missing key and a zero mean
  // nothing is open. After two acquires the count goes 2, 1, 0, and a third release is counted as
  // bad instead of going to -1.
  if (it == ctx->open_suites.end() || it->second == 0) {
    ++s.counters.bad_releases;
    return kSPBadParameterError;
  }
  --it->second;
  ++s.counters.releases[key];
  return 0;
}

// Null equals nothing, not even another null; the checks also keep null away from strcmp.
int32_t IsEqual(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// A size of 0 asks for one byte, because malloc(0) may return null and that would read as a
// failure here.
SPErr AllocateBlock(size_t size, void** block) {
  if (!block) return kSPBadParameterError;
  *block = std::malloc(size ? size : 1);
  return *block ? 0 : kSPBadParameterError;
}

SPErr FreeBlock(void* block) {
  std::free(block);
  return 0;
}

SPErr ReallocateBlock(void* block, size_t size, void** out) {
  if (!out) return kSPBadParameterError;
  // As in AllocateBlock, at least one byte is asked for: realloc with size 0 may free the block. A
  // null block makes this a plain allocation.
  void* p = std::realloc(block, size ? size : 1);
  // A failed realloc leaves the old block alive. *out is not written, so the caller still owns the
  // block it passed in.
  if (!p) return kSPBadParameterError;
  *out = p;
  return 0;
}

SPErr Undefined(void) { return kSPUnimplementedError; }

// ---- "PF AE App Suite" 1 -------------------------------------------------

PF_Err AppGetColor(PF_App_ColorType type, PF_App_Color* color) {
  CommandContext* ctx = CurrentCommand();
  if (!ctx || !color) return PF_Err_BAD_CALLBACK_PARAM;
  const auto& colors = ctx->state->app_colors;
  auto it = colors.find(type);
  // A colour the host was not given is an error, and *color keeps its old contents.
  if (it == colors.end()) return PF_Err_BAD_CALLBACK_PARAM;
  *color = it->second;
  return PF_Err_NONE;
}

// Calls AppGetColor directly rather than through the table, so withholding PF_AppGetColor does not
// disable this entry.
PF_Err AppGetBgColor(PF_App_Color* color) { return AppGetColor(PF_App_Color_PANEL_BACKGROUND, color); }

PF_Err AppGetLanguage(A_char* tag) {
  if (!tag) return PF_Err_BAD_CALLBACK_PARAM;
  // Writes six bytes with the terminator; the caller's buffer must have room for them.
  std::strcpy(tag, "en_US");
  return PF_Err_NONE;
}

PF_Err IsRenderEngine(PF_Boolean* render_engine) {
  CommandContext* ctx = CurrentCommand();
  if (!ctx || !render_engine) return PF_Err_BAD_CALLBACK_PARAM;
  *render_engine = ctx->state->render_engine ? 1 : 0;
  return PF_Err_NONE;
}

// ---- "PF Effect UI Suite" 1 ----------------------------------------------

PF_Err SetOptionsButtonName(PF_ProgPtr effect_ref, const A_char* name) {
  CommandContext* ctx = ContextOf(effect_ref);
  if (!ctx || !name) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& s = *ctx->state;
  // Held to the end because options_button_name is guarded by counter_lock as well as the
  // counters.
  std::lock_guard<std::mutex> hold(s.counter_lock);
  ++s.counters.options_button_calls;
  // The call is already counted when a fault answers it, and the stored name stays as it was.
  if (s.faults.options_button_error != PF_Err_NONE) return s.faults.options_button_error;
  s.params_setup.options_button_name = name;
  return PF_Err_NONE;
}

// ---- "PF Param Utils Suite" 3 --------------------------------------------

PF_Err GetKeyframeCount(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_KeyIndex* count) {
  CommandContext* ctx = ContextOf(effect_ref);
  if (!ctx || !count) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& s = *ctx->state;
  {
    std::lock_guard<std::mutex> hold(s.counter_lock);
    ++s.counters.keyframe_count_calls;
  }
  if (s.faults.key_count_error != PF_Err_NONE) return s.faults.key_count_error;
  // A reported count comes before the index check, so even an invalid index gets it. An error
  // fault in turn comes before both.
  if (s.faults.reported_key_count) {
    *count = *s.faults.reported_key_count;
    return PF_Err_NONE;
  }
  if (!s.params.Valid(index)) return PF_Err_INVALID_INDEX;
  *count = s.params.KeyframeCount(index);
  return PF_Err_NONE;
}

// ---- "PF World Suite" 2 --------------------------------------------------

PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
  CommandContext* ctx = CurrentCommand();
  if (!ctx || !world || !format) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& s = *ctx->state;
  {
    std::lock_guard<std::mutex> hold(s.counter_lock);
    ++s.counters.pixel_format_calls;
  }
  if (s.faults.pixel_format_error != PF_Err_NONE) return s.faults.pixel_format_error;
  // This answers for any non-null world, including one the host did not hand out. Without it the
  // world is matched by address, so a copy of the output's record is refused.
  if (s.faults.reported_pixel_format) {
    *format = *s.faults.reported_pixel_format;
    return PF_Err_NONE;
  }
  // Only the worlds this host handed out are known.
  if (!ctx->output || world != ctx->output->world()) return PF_Err_BAD_CALLBACK_PARAM;
  *format = ctx->output->pixel_format();
  return PF_Err_NONE;
}

// ---- "Nerilune Tile Suite" 1 (this host's own) ---------------------------

PF_Err GetTilePeriod(PF_ProgPtr effect_ref, A_long* width, A_long* height) {
  CommandContext* ctx = ContextOf(effect_ref);
  if (!ctx || !width || !height) return PF_Err_BAD_CALLBACK_PARAM;
  *width = ctx->tile_width;
  *height = ctx->tile_height;
  return PF_Err_NONE;
}

PF_Err ReportTile(PF_ProgPtr effect_ref, const NeriluneTileReport* report) {
  CommandContext* ctx = ContextOf(effect_ref);
  if (!ctx || !report) return PF_Err_BAD_CALLBACK_PARAM;
  // The report is copied into the context, so the effect's record need not outlive the call. A
  // later report in the same command replaces it.
  ctx->tile_report = *report;
  return PF_Err_NONE;
}

}  // namespace

// Must run on a context before its command can acquire suites, since SuiteTable hands out the
// addresses of these tables whether or not they are filled.
void InstallSuites(CommandContext* ctx) {
  const HostFaults& f = ctx->state->faults;
  auto give = [&f](const char* function, auto fn) {
    // A withheld function becomes a null entry, not a trap: the effect can test for null, while a
    // trap looks like a real function until it is called.
    return f.withheld_functions.count(function) ? nullptr : fn;
  };

  ctx->basic = SPBasicSuite{};
  // This entry is withheld by a bit in withheld_callbacks, unlike the suite functions below, which
  // are withheld by name.
  ctx->basic.AcquireSuite = (f.withheld_callbacks & kCallbackAcquireSuite) ? nullptr : &AcquireSuite;
  ctx->basic.ReleaseSuite = &ReleaseSuite;
  ctx->basic.IsEqual = &IsEqual;
  ctx->basic.AllocateBlock = &AllocateBlock;
  ctx->basic.FreeBlock = &FreeBlock;
  ctx->basic.ReallocateBlock = &ReallocateBlock;
  ctx->basic.Undefined = &Undefined;

  PF_AppSuite1& app = ctx->app_suite;
  app = PF_AppSuite1{};
  // Traps go in first over the whole table, one per 8-byte slot; the served entries then overwrite
  // theirs. Filling afterwards would replace the working functions, and the nulls of withheld
  // ones, with traps.
  FillWithTraps(&app, TrapTable::kAppSuite, 0, sizeof app / 8);
  app.PF_AppGetBgColor = give("PF_AppGetBgColor", &AppGetBgColor);
  app.PF_AppGetColor = give("PF_AppGetColor", &AppGetColor);
  app.PF_AppGetLanguage = give("PF_AppGetLanguage", &AppGetLanguage);
  app.PF_IsRenderEngine = give("PF_IsRenderEngine", &IsRenderEngine);

  // No traps are laid here, so a withheld function simply leaves null in this entry.
  ctx->effect_ui_suite.PF_SetOptionsButtonName = give("PF_SetOptionsButtonName", &SetOptionsButtonName);

  PF_ParamUtilsSuite3& pu = ctx->param_utils_suite;
  pu = PF_ParamUtilsSuite3{};
  FillWithTraps(&pu, TrapTable::kParamUtilsSuite, 0, sizeof pu / 8);
  pu.PF_GetKeyframeCount = give("PF_GetKeyframeCount", &GetKeyframeCount);

  PF_WorldSuite2& w = ctx->world_suite;
  w = PF_WorldSuite2{};
  FillWithTraps(&w, TrapTable::kWorldSuite, 0, sizeof w / 8);
  w.PF_GetPixelFormat = give("PF_GetPixelFormat", &GetPixelFormat);

  ctx->tile_suite.GetTilePeriod = give("GetTilePeriod", &GetTilePeriod);
  ctx->tile_suite.ReportTile = give("ReportTile", &ReportTile);
}

}  // namespace emulated_host
