// The frei0r source plugin: Nerilune for FFmpeg (frei0r_src) and MLT-based
// editors. Each instance is an emulated host (emulated_host/host.h) driving
// the effect, attached in process through its two exports, just as the
// command drives the loaded module: registration, global and parameter
// set-up, and per frame the dynamic flags, smart pre-render and smart render
// into an 8-bit output world on the host's worker threads (one per
// processor). The frames are therefore the command's frames; this file only
// turns frei0r calls into host calls and the effect's ARGB pixels into
// frei0r's RGBA. Alpha stays straight, as the effect writes it.
//
// Instances share nothing but the parameter catalogue, which is read once and
// never changed, so hosts may run instances on as many threads as they like.
// No exception leaves a frei0r function.
#include "interfaces/frei0r/frei0r_api.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frei0r/catalogue.h"
#include "frei0r/frame_time.h"
#include "frei0r/frei0r_params.h"
#include "effect/entry/effect_identity.h"
#include "emulated_host/host.h"
#include "emulated_host/output_world.h"

#define NERILUNE_FREI0R_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using frei0r_plugin::Catalogue;
using frei0r_plugin::Frei0rParam;
using frei0r_plugin::SetUpHost;
using frei0r_plugin::TheCatalogue;

// frei0r asks for at most 2048 pixels a side; hosts render far larger frames.
constexpr unsigned kMaxSide = 1u << 16;

struct Instance {
  emulated_host::Host host;
  A_long width = 0;
  A_long height = 0;
  std::vector<std::string> texts;  // what f0r_get_param_value handed out, by frei0r index
  // The last caller of f0r_update and whether it counts in milliseconds.
  const void* caller = nullptr;
  bool caller_milliseconds = false;
};

const Frei0rParam* ParamAt(int index) {
  const Catalogue& c = TheCatalogue();
  if (index < 0 || static_cast<size_t>(index) >= c.params.size()) return nullptr;
  return &c.params[static_cast<size_t>(index)];
}

// The world's pixels into the frame at the world's place in the layer, ARGB
// to RGBA; whatever the world does not cover stays transparent.
void CopyToFrame(const emulated_host::OutputWorld& world, A_long width, A_long height, uint8_t* frame) {
  std::memset(frame, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  const PF_EffectWorld& w = *world.world();
  const A_long x0 = std::max<A_long>(0, w.origin_x), y0 = std::max<A_long>(0, w.origin_y);
  const A_long x1 = std::min<A_long>(width, w.origin_x + w.width);
  const A_long y1 = std::min<A_long>(height, w.origin_y + w.height);
  for (A_long y = y0; y < y1; ++y) {
    uint8_t* out = frame + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x0)) * 4;
    for (A_long x = x0; x < x1; ++x, out += 4) {
      const PF_Pixel8& p = world.Pixel8(x - w.origin_x, y - w.origin_y);
      out[0] = p.red;
      out[1] = p.green;
      out[2] = p.blue;
      out[3] = p.alpha;
    }
  }
}

}  // namespace

NERILUNE_FREI0R_EXPORT int f0r_init(void) { return TheCatalogue().ready ? 1 : 0; }

NERILUNE_FREI0R_EXPORT void f0r_deinit(void) {}

NERILUNE_FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (!info) return;
  const Catalogue& c = TheCatalogue();
  info->name = identity::kDisplayName;
  info->author = identity::kMaker;
  info->plugin_type = F0R_PLUGIN_TYPE_SOURCE;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = c.major_version;
  info->minor_version = c.minor_version;
  info->num_params = static_cast<int>(c.params.size());
  info->explanation = frei0r_plugin::kExplanation;
}

NERILUNE_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
  const Frei0rParam* p = ParamAt(param_index);
  if (!info || !p) return;
  info->name = p->name.c_str();
  info->type = p->type;
  info->explanation = p->explanation.c_str();
}

NERILUNE_FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  if (!TheCatalogue().ready || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
    return nullptr;
  try {
    auto instance = std::make_unique<Instance>();
    if (!SetUpHost(&instance->host)) return nullptr;
    instance->width = static_cast<A_long>(width);
    instance->height = static_cast<A_long>(height);
    instance->texts.resize(TheCatalogue().params.size());
    return instance.release();
  } catch (...) {
    return nullptr;
  }
}

NERILUNE_FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
  delete static_cast<Instance*>(instance);
}

NERILUNE_FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  auto* inst = static_cast<Instance*>(instance);
  const Frei0rParam* p = ParamAt(param_index);
  if (!inst || !p || !param) return;
  emulated_host::ParamStore& store = inst->host.params();
  emulated_host::ParamValue value = store.at(p->host_index).value;
  try {
    if (frei0r_plugin::ValueFromFrei0r(*p, store.at(p->host_index), param, &value))
      store.SetValue(p->host_index, value);
  } catch (...) {
  }
}

NERILUNE_FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  auto* inst = static_cast<Instance*>(instance);
  const Frei0rParam* p = ParamAt(param_index);
  if (!inst || !p || !param) return;
  const emulated_host::StoredParam& stored = inst->host.params().at(p->host_index);
  try {
    frei0r_plugin::ValueToFrei0r(*p, stored, stored.value, param, &inst->texts[static_cast<size_t>(param_index)]);
  } catch (...) {
  }
}

NERILUNE_FREI0R_EXPORT void f0r_update(f0r_instance_t instance, double time, const uint32_t* /*inframe*/,
                                       uint32_t* outframe) {
  const void* caller = __builtin_extract_return_addr(__builtin_return_address(0));
  auto* inst = static_cast<Instance*>(instance);
  if (!inst || !outframe) return;
  uint8_t* frame = reinterpret_cast<uint8_t*>(outframe);
  try {
    if (caller != inst->caller) {
      inst->caller_milliseconds = frei0r_plugin::CallerPassesMilliseconds(caller);
      inst->caller = caller;
    }
    const frei0r_plugin::HostTime t =
        frei0r_plugin::HostTimeFor(inst->caller_milliseconds ? time / 1000.0 : time);
    emulated_host::FrameSpec spec;
    spec.width = inst->width;
    spec.height = inst->height;
    spec.depth = 8;
    spec.current_time = t.current_time;
    spec.time_scale = t.time_scale;
    spec.time_step = 1;  // frei0r does not tell the frame duration
    emulated_host::OutputWorld world;
    if (inst->host.RenderFrame(spec, &world, nullptr) == PF_Err_NONE) {
      CopyToFrame(world, inst->width, inst->height, frame);
      return;
    }
  } catch (...) {
  }
  std::memset(frame, 0, static_cast<size_t>(inst->width) * static_cast<size_t>(inst->height) * 4);
}
