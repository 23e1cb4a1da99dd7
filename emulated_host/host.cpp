/*
 * Runs an effect through its commands, giving each one a fresh context, an input record and a
 * parameter array built for the frame's time. Every command goes through PrepareCommand and then
 * Dispatch; registration prepares a context but calls its own entry point. Loading or attaching
 * comes first, then registration, global set-up and parameter set-up, and only then frames,
 * because later commands start from the flags recorded at global set-up. Parameters, faults,
 * records and counters live in one HostState shared by all commands, with the counters behind a
 * lock. RenderFrame chains the flag query, pre-render, allocation and render, and stops at the
 * first failure.
 */
#include "emulated_host/host.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect/platform/win_services.h"
#include "emulated_host/host_state.h"
#include "emulated_host/property_list_reader.h"

namespace emulated_host {

// ---- counters and frames ---------------------------------------------------

bool HostCounters::Balanced() const {
  // Acquires and releases are compared as maps, key by key, so an extra release of one suite
  // cannot hide a missing release of another.
  return checkouts == checkins && bad_checkins == 0 && leaked_checkouts == 0 && bad_releases == 0 &&
         leaked_suites == 0 && acquires == releases && trap_calls == 0;
}

long HostCounters::TotalAcquires() const {
  long n = 0;
  for (const auto& [key, count] : acquires) n += count;
  return n;
}

long HostCounters::TotalReleases() const {
  long n = 0;
  for (const auto& [key, count] : releases) n += count;
  return n;
}

void FrameSpec::SetSeconds(double seconds) {
  const double units = std::nearbyint(seconds * static_cast<double>(time_scale));
  // The limits are tested before the cast, because converting an out-of-range double to an integer
  // is undefined. NaN fails both comparisons and so reaches the isnan test, which gives 0. With
  // 600 units per second, 1.001 s is 600.6 and becomes 601.
  current_time = units >= 2147483647.0 ? INT32_MAX
                 : units <= -2147483648.0 ? INT32_MIN
                 : std::isnan(units)      ? 0
                                          : static_cast<A_long>(units);
}

namespace {

// Rounds up by adding den - 1 before the division: 1921 at 1/2 is (1921 + 1) / 2 = 961. A zero
// denominator leaves the size unscaled.
A_long ScaledSize(A_long size, PF_RationalScale scale) {
  if (scale.den == 0) return size;
  const int64_t den = scale.den;
  return static_cast<A_long>((int64_t{size} * scale.num + den - 1) / den);
}

}  // namespace

A_long FrameSpec::ScaledWidth() const { return ScaledSize(width, downsample_x); }
A_long FrameSpec::ScaledHeight() const { return ScaledSize(height, downsample_y); }

// ---- one command -----------------------------------------------------------

namespace {

// Has to run before Dispatch, which relies on the state and tables set here. Fields that only one
// command needs, such as the output world of a render, are set by the caller between the two.
void PrepareCommand(HostState* s, PF_Cmd cmd, const FrameSpec& frame, CommandContext* ctx) {
  ctx->state = s;
  ctx->cmd = cmd;
  ctx->layer = LayerGeometry{frame.width, frame.height, frame.downsample_x, frame.downsample_y};
  ctx->tile_width = frame.tile_width;
  ctx->tile_height = frame.tile_height;
  InstallCallbacks(ctx);
  InstallSuites(ctx);
}

PF_Err Dispatch(CommandContext* ctx, const FrameSpec& frame, PF_OutData* out_data, void* extra,
                PF_LayerDef* output) {
  HostState& s = *ctx->state;
  // Returns before the command counter is touched, so a call without an entry point is not
  // counted.
  if (!s.module.main_entry) return PF_Err_INVALID_CALLBACK;
  const unsigned withheld = s.faults.withheld_callbacks;

  PF_InData in{};
  in.inter = ctx->inter;
  in.utils = (withheld & kCallbackUtils) ? nullptr : &ctx->utils;
  in.effect_ref = RefOf(ctx);
  in.quality = 1;
  in.version = PF_SpecVersion{PF_PLUG_IN_VERSION, PF_PLUG_IN_SUBVERS};
  in.appl_id = s.appl_id;
  in.num_params = s.params.count();
  in.current_time = frame.current_time;
  in.time_step = frame.time_step;
  in.local_time_step = frame.time_step;
  // The total is 60 seconds in the frame's units, 36000 at a scale of 600. The product is formed
  // in 64 bits and capped to fit the field.
  in.total_time = static_cast<A_long>(std::min<int64_t>(int64_t{frame.time_scale} * 60, INT32_MAX));
  in.time_scale = frame.time_scale;
  in.width = frame.width;
  in.height = frame.height;
  // The hint is in downsampled pixels, while width and height above stay at full resolution: 1920
  // x 1080 at one half gives a hint of 960 x 540.
  in.extent_hint = PF_Rect{0, 0, frame.ScaledWidth(), frame.ScaledHeight()};
  in.downsample_x = frame.downsample_x;
  in.downsample_y = frame.downsample_y;
  in.pixel_aspect_ratio = frame.pixel_aspect_ratio;
  in.pica_basicP = (withheld & kCallbackBasicSuite) ? nullptr : &ctx->basic;

  // The parameter array at the current time, as the compositing host passes
  // it (the effect itself checks its values out).
  const double seconds =
      frame.time_scale ? static_cast<double>(frame.current_time) / frame.time_scale : 0.0;
  // Sized once up front, because the list keeps pointers to these elements and a growing vector
  // would move them.
  std::vector<PF_ParamDef> defs(static_cast<size_t>(s.params.count()));
  std::vector<PF_ParamDef*> list;
  for (int i = 0; i < s.params.count(); ++i) {
    DeliverParam(s.params.at(i), s.params.ValueAt(i, seconds), ctx->layer, &defs[static_cast<size_t>(i)]);
    list.push_back(&defs[static_cast<size_t>(i)]);
  }

  // Gives the effect a record to write to even when the caller wants no output.
  PF_OutData scratch_out{};
  if (!out_data) out_data = &scratch_out;
  {
    // Held for the increment only; keeping it during the effect's call would stall other render
    // threads at this point.
    std::lock_guard<std::mutex> hold(s.counter_lock);
    ++s.counters.commands;
  }
#ifndef _WIN32
  const bool arm_heap = ctx->cmd == PF_Cmd_SMART_RENDER && s.faults.heap_fail_nth != 0;
  // Armed just before the entry call and set back to 0 right after it, so the setting spans this
  // one call.
  if (arm_heap) PlatformHeapFailNth(s.faults.heap_fail_nth);
#endif
  PF_Err err;
  {
    // The scope closes as soon as the effect returns, before its leftovers are counted.
    ScopedCommand running(ctx);
    err = s.module.main_entry(ctx->cmd, &in, out_data, list.data(), output, extra);
  }
#ifndef _WIN32
  if (arm_heap) PlatformHeapFailNth(0);
#endif
  long open_suites = 0;
  // Counts are summed, not entries, so one suite left with a count of 2 adds 2 to the leaks.
  for (const auto& [key, count] : ctx->open_suites) open_suites += count;
  std::lock_guard<std::mutex> hold(s.counter_lock);
  s.counters.leaked_checkouts += static_cast<long>(ctx->open_checkouts.size());
  s.counters.leaked_suites += open_suites;
  // An effect that reached for an entry this host does not serve has not
  // done what it was asked, whatever it returned.
  if (ctx->trap_calls > 0 && err == PF_Err_NONE) err = PF_Err_INVALID_CALLBACK;
  // An error the effect returned itself is passed on unchanged; only a success is replaced after a
  // trap call.
  return err;
}

// Seeds a command's output with the values from global set-up, so an effect that leaves the flags
// alone keeps them instead of reporting zeros.
PF_OutData OutDataWithGlobalFlags(const HostState& s) {
  PF_OutData out{};
  out.my_version = s.global.my_version;
  out.out_flags = s.global.out_flags;
  out.out_flags2 = s.global.out_flags2;
  return out;
}

std::string CodeText(PF_Err err) { return "code " + std::to_string(err); }

}  // namespace

// ---- Host ------------------------------------------------------------------

Host::Host() : state_(std::make_unique<HostState>()) {
  state_->pool = std::make_unique<WorkerPool>(0);
  // Each 16-bit channel repeats one byte, so it reduces without drift: 0x2626 is 9766, and (9766 +
  // 128) / 257 gives 38, which is 0x26.
  state_->app_colors[PF_App_Color_PANEL_BACKGROUND] = PF_App_Color{0x2626, 0x2626, 0x2626};
  state_->app_colors[PF_App_Color_TEXT] = PF_App_Color{0xC3C3, 0xC3C3, 0xC3C3};
}

Host::~Host() {
  // An effect whose global set-up failed or never ran gets no set-down. The command is sent while
  // the pool and the module still exist.
  if (state_->global.ran && state_->global.result == PF_Err_NONE) {
    FrameSpec frame;
    CommandContext ctx;
    PrepareCommand(state_.get(), PF_Cmd_GLOBAL_SETDOWN, frame, &ctx);
    PF_OutData out = OutDataWithGlobalFlags(*state_);
    Dispatch(&ctx, frame, &out, nullptr, nullptr);
  }
  // The pool goes before the module, because a worker thread must not be running code that has
  // been unloaded.
  state_->pool.reset();
  UnloadModule(&state_->module);
}

bool Host::Load(const std::string& module_path, std::string* error) {
  // The earlier module is dropped first, even if the new one then fails to load.
  UnloadModule(&state_->module);
  if (!LoadModule(module_path, &state_->module, error)) return false;
  ReadPropertyList(module_path, &state_->property_list);
  return true;
}

void Host::AttachEntryPoints(PluginDataEntryFunction2Func register_entry, PF_EffectMainFunc main_entry) {
  UnloadModule(&state_->module);
  // Cleared so that the list of a previously loaded module is not reported for these entry points.
  state_->property_list.clear();
  state_->module.path = "(in process)";
  state_->module.register_entry = register_entry;
  state_->module.main_entry = main_entry;
}

// Calls the registration entry, not the main one, so it bypasses Dispatch and does not count as a
// command. The effect gets just the basic suite from this context.
PF_Err Host::Register() {
  FrameSpec frame;
  CommandContext ctx;
  PrepareCommand(state_.get(), PF_Cmd_GLOBAL_SETUP, frame, &ctx);
  ScopedCommand running(&ctx);
  return RegisterModule(state_->module, &ctx.basic, &state_->registration);
}

PF_Err Host::GlobalSetup() {
  HostState& s = *state_;
  FrameSpec frame;
  CommandContext ctx;
  PrepareCommand(&s, PF_Cmd_GLOBAL_SETUP, frame, &ctx);
  // Starts from zeros, since this is the command that supplies the flags for the later ones.
  PF_OutData out{};
  const PF_Err err = Dispatch(&ctx, frame, &out, nullptr, nullptr);
  // Recorded on failure too: SetUp quotes the message, and the destructor uses the result to
  // decide on the set-down.
  s.global.ran = true;
  s.global.result = err;
  s.global.my_version = out.my_version;
  s.global.out_flags = out.out_flags;
  s.global.out_flags2 = out.out_flags2;
  // The length is bounded by the field, so a message that fills it without a terminator is not
  // read past its end.
  s.global.return_msg.assign(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg));
  return err;
}

PF_Err Host::ParamsSetup() {
  HostState& s = *state_;
  s.params.Reset();
  // Replaced before the dispatch, so whatever is stored in it while the command runs survives;
  // only the three fields below are written afterwards.
  s.params_setup = ParamsSetupRecord{};
  FrameSpec frame;
  CommandContext ctx;
  PrepareCommand(&s, PF_Cmd_PARAMS_SETUP, frame, &ctx);
  PF_OutData out = OutDataWithGlobalFlags(s);
  const PF_Err err = Dispatch(&ctx, frame, &out, nullptr, nullptr);
  s.params_setup.ran = true;
  s.params_setup.result = err;
  s.params_setup.num_params = out.num_params;
  return err;
}

bool Host::Open(const std::string& module_path, std::string* error) {
  if (!Load(module_path, error)) return false;
  return SetUp(module_path, error);
}

bool Host::Open(PluginDataEntryFunction2Func register_entry, PF_EffectMainFunc main_entry, std::string* error) {
  AttachEntryPoints(register_entry, main_entry);
  return SetUp(state_->module.path, error);
}

// Stops at the first failing step and does not undo earlier ones. If parameter set-up fails,
// global set-up still stands and the destructor sends its set-down. The error pointer may be null.
bool Host::SetUp(const std::string& module_name, std::string* error) {
  PF_Err err = Register();
  if (err != PF_Err_NONE) {
    if (error) *error = "registration of " + module_name + " failed with " + CodeText(err);
    return false;
  }
  err = GlobalSetup();
  if (err != PF_Err_NONE) {
    if (error) {
      *error = "global set-up failed with " + CodeText(err);
      if (!state_->global.return_msg.empty()) *error += ": " + state_->global.return_msg;
    }
    return false;
  }
  err = ParamsSetup();
  if (err != PF_Err_NONE) {
    if (error) *error = "parameter set-up failed with " + CodeText(err);
    return false;
  }
  return true;
}

PF_Err Host::SendCommand(PF_Cmd cmd, const FrameSpec& frame, PF_OutData* out_data, void* extra,
                         PF_LayerDef* output) {
  CommandContext ctx;
  PrepareCommand(state_.get(), cmd, frame, &ctx);
  return Dispatch(&ctx, frame, out_data, extra, output);
}

PF_Err Host::QueryDynamicFlags(const FrameSpec& frame, A_long* out_flags) {
  PF_OutData out = OutDataWithGlobalFlags(*state_);
  const PF_Err err = SendCommand(PF_Cmd_QUERY_DYNAMIC_FLAGS, frame, &out, nullptr, nullptr);
  // Written even when the command fails; an effect that set nothing leaves the global flags here.
  if (out_flags) *out_flags = out.out_flags;
  return err;
}

PF_Err Host::PreRender(const FrameSpec& frame, const PF_LRect& request, PF_PreRenderOutput* out) {
  PF_PreRenderInput input{};
  input.output_request.rect = request;
  input.output_request.channel_mask = 0xF;  // alpha, red, green, blue
  input.bitdepth = static_cast<A_short>(frame.depth);
  *out = PF_PreRenderOutput{};
  PF_PreRenderCallbacks cb = PreRenderCallbacks();
  // The input and callback records are locals, valid only during this command. The output belongs
  // to the caller, including any pre_render_data the effect leaves in it, which RenderFrame passes
  // on to the render and then deletes.
  PF_PreRenderExtra extra{&input, out, &cb};
  PF_OutData out_data = OutDataWithGlobalFlags(*state_);
  return SendCommand(PF_Cmd_SMART_PRE_RENDER, frame, &out_data, &extra, nullptr);
}

namespace {

// Common path of the direct render and RenderFrame; they differ in the pre-render data and in
// whether the tile report is wanted.
PF_Err SmartRenderWith(HostState* s, const FrameSpec& frame, const PF_LRect& rect,
                       OutputWorld* world, void* pre_render_data,
                       std::optional<NeriluneTileReport>* tile_report = nullptr) {
  CommandContext ctx;
  PrepareCommand(s, PF_Cmd_SMART_RENDER, frame, &ctx);
  // Set before the callbacks are built from this context and before the dispatch.
  ctx.output = world;
  PF_SmartRenderInput input{};
  input.output_request.rect = rect;
  input.output_request.channel_mask = 0xF;
  // The world's own depth wins over the frame's, because a caller may pass a world it allocated
  // with a different one.
  input.bitdepth = static_cast<A_short>(world ? world->depth() : frame.depth);
  input.pre_render_data = pre_render_data;
  PF_SmartRenderCallbacks cb = SmartRenderCallbacks(ctx);
  PF_SmartRenderExtra extra{&input, &cb};
  PF_OutData out = OutDataWithGlobalFlags(*s);
  const PF_Err err = Dispatch(&ctx, frame, &out, &extra, nullptr);
  // Copied out before the context goes out of scope, whatever the render returned.
  if (tile_report) *tile_report = ctx.tile_report;
  return err;
}

}  // namespace

PF_Err Host::SmartRender(const FrameSpec& frame, const PF_LRect& rect, OutputWorld* world) {
  // Without a pre-render there is no data to hand over, so the effect gets null.
  return SmartRenderWith(state_.get(), frame, rect, world, nullptr);
}

PF_Err Host::RenderFrame(const FrameSpec& frame, OutputWorld* world, FrameResult* result) {
  FrameResult local;
  // A local record stands in for a null result, so the steps below need no checks.
  if (!result) result = &local;
  *result = FrameResult{};
  result->dynamic_flags_result = QueryDynamicFlags(frame, &result->out_flags);
  if (result->dynamic_flags_result != PF_Err_NONE) return result->dynamic_flags_result;

  const PF_LRect request = frame.request.value_or(PF_LRect{0, 0, frame.ScaledWidth(), frame.ScaledHeight()});
  result->pre_render_result = PreRender(frame, request, &result->pre_render);
  if (result->pre_render_result != PF_Err_NONE) return result->pre_render_result;

  const PF_LRect& r = result->pre_render.result_rect;
  WorldLayout layout;
  // The world takes its size from the effect's result rectangle, not from the request. A result of
  // -10, 0, 110, 50 gives 120 x 50 pixels with the origin at -10, 0; an inverted rectangle gives
  // size 0.
  layout.width = std::max<A_long>(0, r.right - r.left);
  layout.height = std::max<A_long>(0, r.bottom - r.top);
  layout.depth = frame.depth;
  layout.row_padding_bytes = frame.row_padding_bytes;
  layout.origin_x = r.left;
  layout.origin_y = r.top;
  layout.fill_byte = frame.fill_byte;
  if (!world->Allocate(layout)) {
    result->world_unallocated = true;
    result->world_bytes = OutputWorld::ByteSize(layout);
    return result->render_result = PF_Err_OUT_OF_MEMORY;
  }

  PF_PreRenderOutput& pre = result->pre_render;
  // The render gets the original request, although the world covers the result rectangle.
  result->render_result =
      SmartRenderWith(state_.get(), frame, request, world, pre.pre_render_data, &result->tile);
  // Deleted only after the render, which may still read it, and whether or not the render
  // succeeded.
  if (pre.pre_render_data && pre.delete_pre_render_data_func)
    pre.delete_pre_render_data_func(pre.pre_render_data);
  // Cleared because the record goes back to the caller, who must not find a pointer to deleted
  // data.
  pre.pre_render_data = nullptr;
  return result->render_result;
}

PF_Err Host::About(PF_Cmd cmd, std::string* message) {
  FrameSpec frame;
  PF_OutData out = OutDataWithGlobalFlags(*state_);
  const PF_Err err = SendCommand(cmd, frame, &out, nullptr, nullptr);
  if (message) message->assign(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg));
  return err;
}

ParamStore& Host::params() { return state_->params; }
const ParamStore& Host::params() const { return state_->params; }
const RegistrationRecord& Host::registration() const { return state_->registration; }
const GlobalSetupRecord& Host::global_setup() const { return state_->global; }
const ParamsSetupRecord& Host::params_setup() const { return state_->params_setup; }
const std::vector<uint8_t>& Host::property_list() const { return state_->property_list; }
const std::string& Host::module_path() const { return state_->module.path; }

HostCounters Host::counters() const {
  // The copy is made under the lock, so it cannot mix values from before and after an update made
  // under that lock.
  std::lock_guard<std::mutex> hold(state_->counter_lock);
  return state_->counters;
}

void Host::ResetCounters() {
  std::lock_guard<std::mutex> hold(state_->counter_lock);
  state_->counters = HostCounters{};
}

HostFaults& Host::faults() { return state_->faults; }

void Host::SetThreadCount(int threads) {
  // An unchanged positive count keeps the running threads; a count of 0 or less always rebuilds
  // the pool.
  if (state_->pool && threads > 0 && state_->pool->thread_count() == threads) return;
  // The old pool is destroyed before the new one is built, so the two do not exist side by side.
  state_->pool.reset();
  state_->pool = std::make_unique<WorkerPool>(threads);
}

int Host::thread_count() const { return state_->pool->thread_count(); }
// The runner, like the window and the abort flag below, is kept as a bare pointer: the caller
// keeps ownership and must keep it valid while it is set.
void Host::SetWorkRunner(WorkRunner* runner) { state_->runner = runner; }
void Host::SetApplicationId(A_long appl_id) { state_->appl_id = appl_id; }
void Host::SetAppColor(PF_App_ColorType type, const PF_App_Color& color) { state_->app_colors[type] = color; }
void Host::SetRenderEngine(bool render_engine) { state_->render_engine = render_engine; }
void Host::SetMainWindow(void* window) { state_->main_window = window; }
void Host::SetAbortFlag(const std::atomic<bool>* flag) { state_->abort_flag = flag; }

}  // namespace emulated_host
