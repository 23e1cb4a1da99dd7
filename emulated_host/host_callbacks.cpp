// The interaction, utility, pre-render and smart-render callbacks the host
// gives the effect. Each finds its command through effect_ref (or, for
// iterate_generic, through the command running on the calling thread).
// Entries the host does not serve hold traps (trap_slots.h); reserved
// entries stay zero, as in the compositing host.
#include <algorithm>

#include "emulated_host/host_state.h"
#include "emulated_host/trap_slots.h"

namespace emulated_host {

namespace {

thread_local CommandContext* t_command = nullptr;

PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                     A_long /*time_step*/, A_u_long time_scale, PF_ParamDef* param) {
  CommandContext* ctx = ContextOf(effect_ref);
  if (!ctx || !param) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& s = *ctx->state;
  PF_Err err = PF_Err_NONE;
  if (!s.params.Valid(index))
    err = PF_Err_INVALID_INDEX;
  else if (index == s.faults.fail_checkout_index)
    err = s.faults.checkout_error;
  if (err != PF_Err_NONE) {
    std::lock_guard<std::mutex> hold(s.counter_lock);
    ++s.counters.failed_checkouts;
    return err;
  }
  const double seconds = time_scale ? static_cast<double>(what_time) / time_scale : 0.0;
  DeliverParam(s.params.at(index), s.params.ValueAt(index, seconds), ctx->layer, param);
  ctx->open_checkouts.emplace_back(param, index);
  std::lock_guard<std::mutex> hold(s.counter_lock);
  ++s.counters.checkouts;
  ++s.counters.checkouts_by_index[index];
  return PF_Err_NONE;
}

PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef* param) {
  CommandContext* ctx = ContextOf(effect_ref);
  if (!ctx) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& s = *ctx->state;
  auto& open = ctx->open_checkouts;
  auto it = std::find_if(open.rbegin(), open.rend(), [&](const auto& c) { return c.first == param; });
  std::lock_guard<std::mutex> hold(s.counter_lock);
  if (it == open.rend()) {
    ++s.counters.bad_checkins;
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  open.erase(std::next(it).base());
  ++s.counters.checkins;
  return PF_Err_NONE;
}

PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def) {
  CommandContext* ctx = ContextOf(effect_ref);
  if (!ctx || !def) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& s = *ctx->state;
  {
    std::lock_guard<std::mutex> hold(s.counter_lock);
    ++s.counters.add_param_calls;
  }
  const int would_be = index == -1 ? s.params.count() : index;
  if (would_be == s.faults.fail_add_param_index) return s.faults.add_param_error;
  return s.params.Add(index, *def);
}

PF_Err Abort(PF_ProgPtr effect_ref) {
  CommandContext* ctx = ContextOf(effect_ref);
  if (!ctx) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& s = *ctx->state;
  {
    std::lock_guard<std::mutex> hold(s.counter_lock);
    ++s.counters.abort_calls;
  }
  ++ctx->abort_calls;
  if (s.faults.abort_after_calls >= 0 && ctx->abort_calls > s.faults.abort_after_calls)
    return s.faults.abort_code;
  if (s.abort_flag && s.abort_flag->load(std::memory_order_relaxed)) return PF_Interrupt_CANCEL;
  return PF_Err_NONE;
}

PF_Err Progress(PF_ProgPtr effect_ref, A_long /*current*/, A_long /*total*/) {
  CommandContext* ctx = ContextOf(effect_ref);
  if (!ctx) return PF_Err_BAD_CALLBACK_PARAM;
  std::lock_guard<std::mutex> hold(ctx->state->counter_lock);
  ++ctx->state->counters.progress_calls;
  return PF_Err_NONE;
}

PF_Err RegisterUi(PF_ProgPtr effect_ref, PF_CustomUIInfo* info) {
  CommandContext* ctx = ContextOf(effect_ref);
  if (!ctx || !info) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& s = *ctx->state;
  std::lock_guard<std::mutex> hold(s.counter_lock);
  ++s.counters.register_ui_calls;
  if (s.faults.register_ui_error != PF_Err_NONE) return s.faults.register_ui_error;
  s.params_setup.registered_ui = true;
  s.params_setup.ui_info = *info;
  return PF_Err_NONE;
}

PF_Err IterateGeneric(A_long iterations, void* refcon, PF_IterateGenericFunc fn) {
  CommandContext* ctx = CurrentCommand();
  // Only the thread that received a command may fan work out.
  if (!ctx) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& s = *ctx->state;
  {
    std::lock_guard<std::mutex> hold(s.counter_lock);
    ++s.counters.iterate_calls;
    if (iterations > 0) s.counters.iterations += iterations;
  }
  PF_Err lent = PF_Err_NONE;
  if (s.runner && s.runner->TryRun(iterations, refcon, fn, &lent)) return lent;
  return s.pool->Run(iterations, refcon, fn);
}

PF_Err GetPlatformData(PF_ProgPtr effect_ref, PF_PlatDataID which, void* data) {
  CommandContext* ctx = ContextOf(effect_ref);
  if (!ctx) return PF_Err_BAD_CALLBACK_PARAM;
  {
    std::lock_guard<std::mutex> hold(ctx->state->counter_lock);
    ++ctx->state->counters.platform_data_calls;
  }
  if (which != PF_PlatData_MAIN_WND || !data) return PF_Err_BAD_CALLBACK_PARAM;
  // Null unless a window was given (SetMainWindow): the effect then falls
  // back to letting the host show its text.
  *static_cast<void**>(data) = ctx->state->main_window;
  return PF_Err_NONE;
}

PF_Err CheckoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output) {
  CommandContext* ctx = ContextOf(effect_ref);
  if (!ctx || !output) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& s = *ctx->state;
  {
    std::lock_guard<std::mutex> hold(s.counter_lock);
    ++s.counters.output_checkouts;
  }
  if (s.faults.checkout_output_error != PF_Err_NONE) return s.faults.checkout_output_error;
  *output = ctx->output ? ctx->output->world() : nullptr;
  return PF_Err_NONE;
}

// The effect is a generator; this host has no input pixels to give.
PF_Err CheckoutLayerPixels(PF_ProgPtr effect_ref, A_long, PF_EffectWorld** pixels) {
  CommandContext* ctx = ContextOf(effect_ref);
  if (pixels) *pixels = nullptr;
  if (ctx) {
    std::lock_guard<std::mutex> hold(ctx->state->counter_lock);
    ++ctx->state->counters.layer_checkouts;
  }
  return PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err CheckinLayerPixels(PF_ProgPtr, A_long) { return PF_Err_BAD_CALLBACK_PARAM; }

// A trap counts against the command running on the thread that called it.
void RecordTrap(const TrapCall& call) {
  CommandContext* ctx = CurrentCommand();
  if (!ctx) return;
  std::lock_guard<std::mutex> hold(ctx->state->counter_lock);
  ++ctx->trap_calls;
  ++ctx->state->counters.trap_calls;
  if (ctx->state->counters.first_trap.empty())
    ctx->state->counters.first_trap = std::string(TrapTableName(call.table)) + " slot " + std::to_string(call.slot);
}

// Slot ranges of the tables, in 8-byte slots (offset / 8).
constexpr size_t kInteractServedEnd = 9;  // then 3 + 10 reserved pointers, left zero
constexpr size_t kUtilAnsiIntSlot = 45;   // the int32 closing the C-library block, not a function
constexpr size_t kUtilReservedSlot = 68;  // the int32 at the end, not a function

}  // namespace

CommandContext* CurrentCommand() { return t_command; }

ScopedCommand::ScopedCommand(CommandContext* ctx) : previous_(t_command) { t_command = ctx; }
ScopedCommand::~ScopedCommand() { t_command = previous_; }

void InstallCallbacks(CommandContext* ctx) {
  const unsigned off = ctx->state->faults.withheld_callbacks;
  auto give = [off](unsigned bit, auto fn) { return (off & bit) ? nullptr : fn; };
  SetTrapHook(&RecordTrap);
  ctx->inter = PF_InteractCallbacks{};
  FillWithTraps(&ctx->inter, TrapTable::kInteractCallbacks, 0, kInteractServedEnd);
  ctx->inter.checkout_param = give(kCallbackCheckoutParam, &CheckoutParam);
  ctx->inter.checkin_param = give(kCallbackCheckinParam, &CheckinParam);
  ctx->inter.add_param = give(kCallbackAddParam, &AddParam);
  ctx->inter.abort = give(kCallbackAbort, &Abort);
  ctx->inter.progress = give(kCallbackProgress, &Progress);
  ctx->inter.register_ui = give(kCallbackRegisterUi, &RegisterUi);
  ctx->utils = PF_UtilCallbacks{};
  FillWithTraps(&ctx->utils, TrapTable::kUtilCallbacks, 0, kUtilAnsiIntSlot);
  FillWithTraps(&ctx->utils, TrapTable::kUtilCallbacks, kUtilAnsiIntSlot + 1, kUtilReservedSlot);
  ctx->utils.iterate_generic = give(kCallbackIterateGeneric, &IterateGeneric);
  ctx->utils.get_platform_data = give(kCallbackGetPlatformData, &GetPlatformData);
}

PF_SmartRenderCallbacks SmartRenderCallbacks(const CommandContext& ctx) {
  PF_SmartRenderCallbacks cb{};
  cb.checkout_layer_pixels = &CheckoutLayerPixels;
  cb.checkin_layer_pixels = &CheckinLayerPixels;
  if (!(ctx.state->faults.withheld_callbacks & kCallbackCheckoutOutput)) cb.checkout_output = &CheckoutOutput;
  return cb;
}

// A generator has no layer to check out and nothing to mix into the frame's
// identity, so both entries are traps.
PF_PreRenderCallbacks PreRenderCallbacks() {
  PF_PreRenderCallbacks cb{};
  FillWithTraps(&cb, TrapTable::kPreRenderCallbacks, 0, sizeof cb / 8);
  return cb;
}

}  // namespace emulated_host
