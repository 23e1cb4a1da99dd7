// A small in-test host: the records and callbacks of one command, with every
// call the effect makes recorded and every failure a test needs injectable.
// Header-only so tests of any folder can use it. One FakeHost at a time: the
// host's callbacks carry no reference to their host, so they find it through
// a process-wide pointer.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/after_effects/ae_effect.h"
#include "tests/effect/entry/param_table.h"

namespace fake {

struct SuiteCall {
  std::string name;
  int32_t version;
  bool operator==(const SuiteCall& o) const { return name == o.name && version == o.version; }
};

// How the host answers AcquireSuite for one suite.
struct SuiteConfig {
  bool available = true;   // false: AcquireSuite fails with acquire_error
  SPErr acquire_error = 1;
  bool null_table = false;  // AcquireSuite returns 0 but hands out no table
};

class FakeHost {
 public:
  // ---- records handed to the effect --------------------------------------------
  PF_InData in_data;
  PF_OutData out_data;
  PF_UtilCallbacks utils;
  SPBasicSuite basic;
  PF_SmartRenderCallbacks render_callbacks;
  PF_SmartRenderInput render_input;
  PF_SmartRenderExtra render_extra;
  PF_PreRenderInput pre_render_input;
  PF_PreRenderOutput pre_render_output;
  PF_PreRenderExtra pre_render_extra;

  // ---- parameters ------------------------------------------------------------------
  PF_ParamDef values[29];       // what check-out hands out, by index
  int add_param_fail_call = 0;  // 1-based add_param call that fails (0: none)
  PF_Err add_param_fail_code = PF_Err_OUT_OF_MEMORY;
  std::vector<PF_ParamDef> added;
  std::vector<PF_ParamIndex> add_param_indices;
  int checkout_fail_index = -1;  // parameter index whose check-out fails
  PF_Err checkout_fail_code = PF_Err_INVALID_INDEX;
  std::vector<int> checked_out;  // indices, in call order (successful ones)
  std::vector<int> checked_in;
  int bad_checkins = 0;  // check-ins of a record that was not checked out
  std::vector<A_long> checkout_times, checkout_steps;
  std::vector<A_u_long> checkout_scales;

  // ---- custom UI -------------------------------------------------------------------
  int register_ui_calls = 0;
  PF_CustomUIInfo registered_ui{};
  PF_Err register_ui_result = PF_Err_NONE;
  std::vector<std::string> options_button_names;
  PF_Err options_button_result = PF_Err_NONE;

  // ---- suites ----------------------------------------------------------------------
  std::map<std::string, SuiteConfig> suites;  // by name; missing names are unavailable
  std::vector<SuiteCall> acquired, released;
  PF_KeyIndex keyframe_count = 0;
  PF_Err keyframe_count_error = PF_Err_NONE;
  std::vector<PF_ParamIndex> keyframe_count_queries;
  PF_PixelFormat pixel_format = PF_PixelFormat_ARGB32;
  PF_Err pixel_format_error = PF_Err_NONE;
  int pixel_format_queries = 0;

  // ---- render ----------------------------------------------------------------------
  PF_EffectWorld world{};
  std::vector<uint8_t> pixels;
  bool output_is_null = false;
  PF_Err checkout_output_error = PF_Err_NONE;
  int checkout_output_calls = 0;
  PF_Err abort_code = PF_Err_NONE;
  int abort_calls = 0;
  int iterate_calls = 0;

  FakeHost() {
    Current() = this;
    std::memset(&in_data, 0, sizeof(in_data));
    std::memset(&out_data, 0, sizeof(out_data));
    std::memset(&utils, 0, sizeof(utils));
    std::memset(&basic, 0, sizeof(basic));
    in_data.inter.checkout_param = &CheckoutParam;
    in_data.inter.checkin_param = &CheckinParam;
    in_data.inter.add_param = &AddParam;
    in_data.inter.abort = &Abort;
    in_data.inter.register_ui = &RegisterUi;
    utils.iterate_generic = &IterateGeneric;
    in_data.utils = &utils;
    in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    in_data.appl_id = PF_APPL_ID_AFTER_EFFECTS;
    in_data.time_step = 1;
    in_data.time_scale = 24;
    in_data.width = 64;
    in_data.height = 48;
    in_data.downsample_x = {1, 1};
    in_data.downsample_y = {1, 1};
    in_data.pixel_aspect_ratio = {1, 1};
    basic.AcquireSuite = &AcquireSuite;
    basic.ReleaseSuite = &ReleaseSuite;
    in_data.pica_basicP = &basic;

    suites[kPFEffectUISuite] = SuiteConfig{};
    suites[kPFParamUtilsSuite] = SuiteConfig{};
    suites[kPFWorldSuite] = SuiteConfig{};
    effect_ui_suite.PF_SetOptionsButtonName = &SetOptionsButtonName;
    param_utils_suite.PF_GetKeyframeCount = &GetKeyframeCount;
    world_suite.PF_GetPixelFormat = &GetPixelFormat;

    std::memset(&render_callbacks, 0, sizeof(render_callbacks));
    render_callbacks.checkout_output = &CheckoutOutput;
    std::memset(&render_input, 0, sizeof(render_input));
    render_extra.input = &render_input;
    render_extra.cb = &render_callbacks;
    std::memset(&pre_render_input, 0, sizeof(pre_render_input));
    std::memset(&pre_render_output, 0, sizeof(pre_render_output));
    pre_render_extra.input = &pre_render_input;
    pre_render_extra.output = &pre_render_output;
    pre_render_extra.cb = nullptr;

    SetDefaultValues();
    MakeWorld(8, 6, 0);
  }
  ~FakeHost() { Current() = nullptr; }
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // ---- set-up helpers ----------------------------------------------------------------
  // An output world of the given size: depth 0 (8 bits), 1 (16 bits, deep
  // flag) or 2 (float, deep flag; the World suite tells it apart).
  void MakeWorld(A_long width, A_long height, int depth) {
    const A_long pixel_bytes = depth == 0 ? 4 : depth == 1 ? 8 : 16;
    std::memset(&world, 0, sizeof(world));
    world.width = width;
    world.height = height;
    world.rowbytes = (width > 0 ? width : 0) * pixel_bytes;
    world.world_flags = PF_WorldFlag_WRITEABLE | (depth > 0 ? PF_WorldFlag_DEEP : 0);
    // Room for float pixels whatever the depth, so a test that reports a
    // format different from the flag cannot make the render overrun.
    pixels.assign(static_cast<size_t>(width > 0 ? width : 0) * 16 * (height > 0 ? height : 0) + 16, 0);
    world.data = pixels.data();
    pixel_format = depth == 0 ? PF_PixelFormat_ARGB32
                   : depth == 1 ? PF_PixelFormat_ARGB64
                                : PF_PixelFormat_ARGB128;
  }

  // Parameter values as a host holds them right after set-up: every default.
  void SetDefaultValues() {
    std::memset(values, 0, sizeof(values));
    values[0].param_type = PF_Param_LAYER;
    for (const ExpectedParam& p : kExpectedParams) {
      PF_ParamDef& d = values[p.index];
      d.uu.id = p.id;
      d.param_type = p.type;
      std::memcpy(d.name_do_not_use_directly, p.name, std::strlen(p.name));  // short names, zero-filled record
      switch (p.type) {
        case PF_Param_FLOAT_SLIDER: d.u.fs_d.value = p.dephault; break;
        case PF_Param_SLIDER: d.u.sd.value = static_cast<A_long>(p.dephault); break;
        case PF_Param_POINT:
          d.u.td.x_value = 50 << 16;
          d.u.td.y_value = 50 << 16;
          break;
        case PF_Param_COLOR: d.u.cd.value = p.color; break;
        case PF_Param_POPUP: d.u.pd.value = 1; break;
        default: break;
      }
    }
  }
  void SetFloat(int index, double v) { values[index].u.fs_d.value = v; }
  void SetAngle(int index, double degrees) {
    values[index].u.ad.value = static_cast<PF_Fixed>(degrees * 65536.0);
  }
  void SetPoint(int index, PF_Fixed x, PF_Fixed y) {
    values[index].u.td.x_value = x;
    values[index].u.td.y_value = y;
  }
  void SetPopup(int index, A_long v) { values[index].u.pd.value = v; }
  void SetSlider(int index, A_long v) { values[index].u.sd.value = v; }
  void SetColor(int index, A_u_char r, A_u_char g, A_u_char b) {
    values[index].u.cd.value = PF_Pixel{255, r, g, b};
  }
  void RemoveSuite(const char* name) { suites.erase(name); }

  // Check-outs still held by the effect.
  int Outstanding() const { return static_cast<int>(held_.size()); }
  int CountAcquired(const std::string& name) const { return Count(acquired, name); }
  int CountReleased(const std::string& name) const { return Count(released, name); }

  // ---- callbacks (static: the host's interface has no user pointer) -----------------
  static FakeHost*& Current() {
    static FakeHost* current = nullptr;
    return current;
  }

  // The suite tables handed out; tests may null single functions.
  PF_EffectUISuite1 effect_ui_suite{};
  PF_ParamUtilsSuite3 param_utils_suite{};
  PF_WorldSuite2 world_suite{};

 private:
  std::map<const PF_ParamDef*, int> held_;  // record -> index, while checked out
  int add_param_calls_ = 0;

  static int Count(const std::vector<SuiteCall>& calls, const std::string& name) {
    int n = 0;
    for (const SuiteCall& c : calls) n += c.name == name;
    return n;
  }

  static PF_Err CheckoutParam(PF_ProgPtr, PF_ParamIndex index, A_long what_time, A_long time_step,
                              A_u_long time_scale, PF_ParamDef* param) {
    FakeHost& h = *Current();
    h.checkout_times.push_back(what_time);
    h.checkout_steps.push_back(time_step);
    h.checkout_scales.push_back(time_scale);
    if (index == h.checkout_fail_index) return h.checkout_fail_code;
    if (index < 0 || index > 28) return PF_Err_INVALID_INDEX;
    *param = h.values[index];
    h.held_[param] = index;
    h.checked_out.push_back(index);
    return PF_Err_NONE;
  }

  static PF_Err CheckinParam(PF_ProgPtr, PF_ParamDef* param) {
    FakeHost& h = *Current();
    auto it = h.held_.find(param);
    if (it == h.held_.end()) {
      ++h.bad_checkins;
      return PF_Err_BAD_CALLBACK_PARAM;
    }
    h.checked_in.push_back(it->second);
    h.held_.erase(it);
    return PF_Err_NONE;
  }

  static PF_Err AddParam(PF_ProgPtr, PF_ParamIndex index, PF_ParamDefPtr def) {
    FakeHost& h = *Current();
    ++h.add_param_calls_;
    if (h.add_param_calls_ == h.add_param_fail_call) return h.add_param_fail_code;
    h.added.push_back(*def);
    h.add_param_indices.push_back(index);
    return PF_Err_NONE;
  }

  static PF_Err Abort(PF_ProgPtr) {
    FakeHost& h = *Current();
    ++h.abort_calls;
    return h.abort_code;
  }

  static PF_Err RegisterUi(PF_ProgPtr, PF_CustomUIInfo* info) {
    FakeHost& h = *Current();
    ++h.register_ui_calls;
    h.registered_ui = *info;
    return h.register_ui_result;
  }

  // Serial: one call per iteration on this thread, first error wins.
  static PF_Err IterateGeneric(A_long iterations, void* refcon, PF_IterateGenericFunc fn) {
    FakeHost& h = *Current();
    ++h.iterate_calls;
    PF_Err first = PF_Err_NONE;
    for (A_long i = 0; i < iterations; ++i) {
      const PF_Err err = fn(refcon, 0, i, iterations);
      if (first == PF_Err_NONE) first = err;
    }
    return first;
  }

  static SPErr AcquireSuite(const char* name, int32_t version, const void** suite) {
    FakeHost& h = *Current();
    auto it = h.suites.find(name);
    if (it == h.suites.end()) return 1;
    if (!it->second.available) return it->second.acquire_error;
    h.acquired.push_back({name, version});
    const std::string n = name;
    if (it->second.null_table) {
      *suite = nullptr;
    } else if (n == kPFEffectUISuite && version == kPFEffectUISuiteVersion1) {
      *suite = &h.effect_ui_suite;
    } else if (n == kPFParamUtilsSuite && version == kPFParamUtilsSuiteVersion3) {
      *suite = &h.param_utils_suite;
    } else if (n == kPFWorldSuite && version == kPFWorldSuiteVersion2) {
      *suite = &h.world_suite;
    } else {
      h.acquired.pop_back();
      return 1;
    }
    return 0;
  }

  static SPErr ReleaseSuite(const char* name, int32_t version) {
    Current()->released.push_back({name, version});
    return 0;
  }

  static PF_Err SetOptionsButtonName(PF_ProgPtr, const A_char* name) {
    FakeHost& h = *Current();
    h.options_button_names.push_back(name);
    return h.options_button_result;
  }

  static PF_Err GetKeyframeCount(PF_ProgPtr, PF_ParamIndex index, PF_KeyIndex* count) {
    FakeHost& h = *Current();
    h.keyframe_count_queries.push_back(index);
    if (h.keyframe_count_error != PF_Err_NONE) return h.keyframe_count_error;
    *count = h.keyframe_count;
    return PF_Err_NONE;
  }

  static PF_Err GetPixelFormat(const PF_EffectWorld*, PF_PixelFormat* format) {
    FakeHost& h = *Current();
    ++h.pixel_format_queries;
    if (h.pixel_format_error != PF_Err_NONE) return h.pixel_format_error;
    *format = h.pixel_format;
    return PF_Err_NONE;
  }

  static PF_Err CheckoutOutput(PF_ProgPtr, PF_EffectWorld** output) {
    FakeHost& h = *Current();
    ++h.checkout_output_calls;
    if (h.checkout_output_error != PF_Err_NONE) return h.checkout_output_error;
    *output = h.output_is_null ? nullptr : &h.world;
    return PF_Err_NONE;
  }

};

}  // namespace fake
