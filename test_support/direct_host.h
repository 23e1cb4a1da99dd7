// A minimal host for one smart render at a time per object, with no
// process-wide state: effect_ref points at the object itself, so several
// objects can drive renders on different threads at once. It serves fixed
// parameter records, an output world with optional row padding, the World
// suite, an abort that can fire after n calls, and an iterate_generic that
// runs serially or on a set of threads released together, and that can
// report an error on a chosen call. Used by the
// reliability tests and by the parameter fuzzer (header-only for both).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "interfaces/after_effects/ae_effect.h"

namespace reliability {

// Parameter indices the render reads (the rest are layers, rows and groups).
inline constexpr int kReadParams[19] = {2, 3, 4, 5, 7, 8, 9, 10, 11, 14,
                                        15, 18, 19, 20, 23, 24, 25, 26, 28};
inline constexpr int kFloatSliders[12] = {2, 7, 8, 9, 10, 14, 15, 18, 19, 24, 25, 26};

// The parameter records a host holds right after set-up: every default.
inline void SetDefaultParams(PF_ParamDef params[29]) {
  std::memset(params, 0, sizeof(PF_ParamDef) * 29);
  struct Float {
    int index;
    double value;
  };
  static const Float kFloats[] = {{2, 400}, {7, 100}, {8, 100}, {9, 100}, {10, 55}, {14, 50},
                                  {15, 50}, {18, 5},  {19, 50}, {24, 1},  {25, 100}, {26, 100}};
  for (const Float& f : kFloats) {
    params[f.index].param_type = PF_Param_FLOAT_SLIDER;
    params[f.index].u.fs_d.value = f.value;
  }
  params[3].param_type = PF_Param_POINT;
  params[3].u.td.x_value = 50 << 16;  // the host's point, in downsampled layer pixels
  params[3].u.td.y_value = 50 << 16;
  params[4].param_type = PF_Param_ANGLE;
  params[23].param_type = PF_Param_ANGLE;
  params[5].param_type = PF_Param_SLIDER;
  params[11].param_type = PF_Param_COLOR;
  params[11].u.cd.value = PF_Pixel{255, 39, 201, 195};
  params[20].param_type = PF_Param_COLOR;
  params[20].u.cd.value = PF_Pixel{255, 255, 255, 255};
  params[28].param_type = PF_Param_POPUP;
  params[28].u.pd.value = 1;
}

struct DirectFrame {
  A_long width = 64;
  A_long height = 48;
  int depth = 8;  // 8, 16 or 32 (float)
  A_long row_padding_bytes = 0;
  A_long origin_x = 0;
  A_long origin_y = 0;
  uint8_t fill_byte = 0xFF;  // every byte before the render, padding included
  PF_RationalScale downsample_x{1, 1};
  PF_RationalScale downsample_y{1, 1};
  PF_RationalScale pixel_aspect{1, 1};
  A_long current_time = 0;
  A_u_long time_scale = 24;
};

enum class Workers {
  kSerial,   // every iteration on the calling thread, in order
  kThreads,  // `threads` fresh workers, started together, pull iterations
};

class DirectHost {
 public:
  // ---- what the render gets ----
  PF_ParamDef values[29];
  DirectFrame frame;
  Workers workers = Workers::kSerial;
  int threads = 2;
  bool give_world_suite = true;
  long abort_after_calls = -1;  // abort answers abort_code from call n + 1 on
  PF_Err abort_code = PF_Interrupt_CANCEL;
  // Runs on the render's thread at each abort check, with the check's
  // number (1-based), before the answer: a test's rendezvous point.
  std::function<void(long call)> abort_hook;
  long fail_iterate_call = -1;  // this iterate_generic call (1-based) runs its
  PF_Err iterate_error = 0;     // iterations, then reports iterate_error
  // When set, peak_in_flight counts only calls of this callback, and the
  // two hooks (if set) run on the worker right before and after each.
  PF_IterateGenericFunc watch_fn = nullptr;
  void (*watched_enter)() = nullptr;
  void (*watched_exit)() = nullptr;

  // ---- what the host saw ----
  long checkouts = 0, checkins = 0, bad_checkins = 0;
  long acquires = 0, releases = 0;
  long abort_calls = 0, iterate_calls = 0;
  std::vector<long> iterate_calls_at_abort;  // iterate_calls when each abort call came
  std::atomic<int> peak_in_flight{0};  // most callbacks running at one moment

  // ---- the output world ----
  std::vector<uint8_t> bytes;
  PF_EffectWorld world{};

  DirectHost() { SetDefaultParams(values); }
  DirectHost(const DirectHost&) = delete;
  DirectHost& operator=(const DirectHost&) = delete;

  static int BytesPerPixel(int depth) { return depth == 8 ? 4 : depth == 16 ? 8 : 16; }

  // Sends PF_Cmd_SMART_RENDER through the given entry point.
  PF_Err Render(PF_EffectMainFunc main_entry) {
    PrepareWorld();
    checkouts = checkins = bad_checkins = acquires = releases = abort_calls = iterate_calls = 0;
    iterate_calls_at_abort.clear();
    peak_in_flight.store(0);
    held_.clear();

    PF_InData in{};
    in.inter.checkout_param = &CheckoutParam;
    in.inter.checkin_param = &CheckinParam;
    in.inter.abort = &Abort;
    utils_ = PF_UtilCallbacks{};
    utils_.iterate_generic = &IterateGeneric;
    in.utils = &utils_;
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    in.appl_id = 0x46585443;  // 'FXTC'
    in.num_params = 29;
    in.current_time = frame.current_time;
    in.time_step = 1;
    in.time_scale = frame.time_scale;
    in.width = frame.width;
    in.height = frame.height;
    in.downsample_x = frame.downsample_x;
    in.downsample_y = frame.downsample_y;
    in.pixel_aspect_ratio = frame.pixel_aspect;
    basic_ = SPBasicSuite{};
    basic_.AcquireSuite = &AcquireSuite;
    basic_.ReleaseSuite = &ReleaseSuite;
    in.pica_basicP = &basic_;
    world_suite_ = PF_WorldSuite2{};
    world_suite_.PF_GetPixelFormat = &GetPixelFormat;

    PF_OutData out{};
    PF_SmartRenderInput input{};
    input.output_request.rect = PF_LRect{world.origin_x, world.origin_y,
                                         world.origin_x + world.width, world.origin_y + world.height};
    input.bitdepth = static_cast<A_short>(frame.depth);
    PF_SmartRenderCallbacks cb{};
    cb.checkout_output = &CheckoutOutput;
    PF_SmartRenderExtra extra{&input, &cb};

    Current() = this;
    const PF_Err err = main_entry(PF_Cmd_SMART_RENDER, &in, &out, nullptr, nullptr, &extra);
    Current() = nullptr;
    return err;
  }

  // Check-outs still held after the command.
  long Outstanding() const { return static_cast<long>(held_.size()); }
  bool Balanced() const {
    return held_.empty() && bad_checkins == 0 && checkouts == checkins && acquires == releases;
  }

  const uint8_t* Row(A_long y) const { return bytes.data() + static_cast<size_t>(y) * world.rowbytes; }
  // The pixels without the row padding, row after row.
  std::vector<uint8_t> Pixels() const {
    const size_t row = static_cast<size_t>(world.width) * BytesPerPixel(frame.depth);
    std::vector<uint8_t> out;
    out.reserve(row * static_cast<size_t>(world.height));
    for (A_long y = 0; y < world.height; ++y) out.insert(out.end(), Row(y), Row(y) + row);
    return out;
  }
  // True when every padding byte still holds the fill byte.
  bool PaddingUntouched() const {
    const size_t row = static_cast<size_t>(world.width) * BytesPerPixel(frame.depth);
    for (A_long y = 0; y < world.height; ++y)
      for (size_t b = row; b < static_cast<size_t>(world.rowbytes); ++b)
        if (Row(y)[b] != frame.fill_byte) return false;
    return true;
  }

 private:
  PF_UtilCallbacks utils_{};
  SPBasicSuite basic_{};
  PF_WorldSuite2 world_suite_{};
  std::map<const PF_ParamDef*, int> held_;

  // iterate_generic carries no reference to its host; it is only called on
  // the thread that runs the command, so a per-thread pointer finds it.
  static DirectHost*& Current() {
    thread_local DirectHost* current = nullptr;
    return current;
  }
  static DirectHost* Of(PF_ProgPtr ref) { return reinterpret_cast<DirectHost*>(ref); }

  void PrepareWorld() {
    const int bpp = BytesPerPixel(frame.depth);
    const A_long w = frame.width > 0 ? frame.width : 0, h = frame.height > 0 ? frame.height : 0;
    // Padding is kept a whole number of channels, as a host's is.
    const int channel = bpp / 4;
    const A_long pad = (frame.row_padding_bytes + channel - 1) / channel * channel;
    world = PF_EffectWorld{};
    world.width = w;
    world.height = h;
    world.rowbytes = w * bpp + pad;
    world.world_flags = frame.depth == 8 ? 0 : 1;  // PF_WorldFlag_DEEP
    world.origin_x = frame.origin_x;
    world.origin_y = frame.origin_y;
    bytes.assign(static_cast<size_t>(world.rowbytes) * static_cast<size_t>(h), frame.fill_byte);
    world.data = bytes.empty() ? nullptr : bytes.data();
  }

  static PF_Err CheckoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long, A_long, A_u_long,
                              PF_ParamDef* param) {
    DirectHost& h = *Of(ref);
    if (index < 0 || index > 28 || !param) return PF_Err_INVALID_INDEX;
    *param = h.values[index];
    h.held_[param] = index;
    ++h.checkouts;
    return PF_Err_NONE;
  }

  static PF_Err CheckinParam(PF_ProgPtr ref, PF_ParamDef* param) {
    DirectHost& h = *Of(ref);
    auto it = h.held_.find(param);
    if (it == h.held_.end()) {
      ++h.bad_checkins;
      return PF_Err_BAD_CALLBACK_PARAM;
    }
    h.held_.erase(it);
    ++h.checkins;
    return PF_Err_NONE;
  }

  static PF_Err Abort(PF_ProgPtr ref) {
    DirectHost& h = *Of(ref);
    ++h.abort_calls;
    h.iterate_calls_at_abort.push_back(h.iterate_calls);
    if (h.abort_hook) h.abort_hook(h.abort_calls);
    if (h.abort_after_calls >= 0 && h.abort_calls > h.abort_after_calls) return h.abort_code;
    return PF_Err_NONE;
  }

  static PF_Err CheckoutOutput(PF_ProgPtr ref, PF_EffectWorld** output) {
    *output = &Of(ref)->world;
    return PF_Err_NONE;
  }

  static SPErr AcquireSuite(const char* name, int32_t version, const void** suite) {
    DirectHost& h = *Current();
    if (!h.give_world_suite || std::strcmp(name, kPFWorldSuite) != 0 ||
        version != kPFWorldSuiteVersion2)
      return 1;
    *suite = &h.world_suite_;
    ++h.acquires;
    return 0;
  }

  static SPErr ReleaseSuite(const char*, int32_t) {
    ++Current()->releases;
    return 0;
  }

  static PF_Err GetPixelFormat(const PF_EffectWorld*, PF_PixelFormat* format) {
    const int depth = Current()->frame.depth;
    *format = depth == 8 ? PF_PixelFormat_ARGB32 : depth == 16 ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB128;
    return PF_Err_NONE;
  }

  // Runs fn for one iteration, keeping count of how many run at once.
  static PF_Err Call(DirectHost& h, std::atomic<int>& in_flight, PF_IterateGenericFunc fn,
                     void* refcon, A_long thread, A_long i, A_long n) {
    if (h.watch_fn && fn != h.watch_fn) return fn(refcon, thread, i, n);
    const int now = in_flight.fetch_add(1) + 1;
    int peak = h.peak_in_flight.load();
    while (now > peak && !h.peak_in_flight.compare_exchange_weak(peak, now)) {
    }
    if (h.watched_enter) h.watched_enter();
    const PF_Err err = fn(refcon, thread, i, n);
    if (h.watched_exit) h.watched_exit();
    in_flight.fetch_sub(1);
    return err;
  }

  static PF_Err IterateGeneric(A_long n, void* refcon, PF_IterateGenericFunc fn) {
    DirectHost& h = *Current();
    ++h.iterate_calls;
    std::atomic<int> in_flight{0};
    std::atomic<PF_Err> first{PF_Err_NONE};
    auto note = [&first](PF_Err err) {
      PF_Err none = PF_Err_NONE;
      if (err != PF_Err_NONE) first.compare_exchange_strong(none, err);
    };
    if (h.workers == Workers::kSerial || n <= 1 || h.threads <= 1) {
      for (A_long i = 0; i < n; ++i) note(Call(h, in_flight, fn, refcon, 0, i, n));
    } else {
      // The workers wait until all have started, so their first callbacks
      // begin as close together as the machine allows.
      std::mutex lock;
      std::condition_variable all_started;
      int started = 0;
      const int count = h.threads;
      std::atomic<A_long> next{0};
      std::vector<std::thread> pool;
      for (int t = 0; t < count; ++t)
        pool.emplace_back([&, t] {
          {
            std::unique_lock<std::mutex> hold(lock);
            if (++started == count) all_started.notify_all();
            all_started.wait(hold, [&] { return started == count; });
          }
          for (A_long i; (i = next.fetch_add(1)) < n;) note(Call(h, in_flight, fn, refcon, t, i, n));
        });
      for (std::thread& t : pool) t.join();
    }
    if (h.iterate_calls == h.fail_iterate_call) return h.iterate_error;
    return first.load();
  }
};

}  // namespace reliability
