// The OpenFX plug-in: Nerilune as a generator for DaVinci Resolve, Nuke,
// Natron and the other OpenFX hosts. As in the frei0r plugin, every render
// goes through an emulated host (emulated_host/host.h) driving the
// effect in process through its two exports, just as the command drives the
// loaded module, so the frames are the command's frames: this file only
// turns OpenFX actions into host calls, the host's parameter values into
// the effect's, and the effect's pixels into the samples the command writes
// to its files (emulated_host/sample_conversion.h), rows turned
// bottom-up as OpenFX lays them out.
//
// Alpha stays straight, as the effect writes it and the command's files
// hold it; the output clip says so (unpremultiplied), and premultiplying
// here would change every translucent 8-bit pixel of "Lines Only".
//
// Threading: renders of different frames may run at once on one instance
// (each takes an emulated host of its own from the instance's idle ones),
// and a frame's work is spread over the host program's threads through its
// multithread suite, or over our own workers where it lends none. No
// exception leaves mainEntry.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "effect/entry/effect_identity.h"
#include "ofx/frame_plan.h"
#include "interfaces/openfx/ofx_api.h"
#include "ofx/ofx_params.h"
#include "emulated_host/host.h"
#include "emulated_host/output_world.h"
#include "emulated_host/sample_conversion.h"

// The effect's two exports (effect/entry/module_entry.cpp), built into this plug-in
// and kept private.
extern "C" PF_Err PluginDataEntryFunction2(void* inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr,
                                           const SPBasicSuite* inSPBasicSuitePtr, const char* inHostName,
                                           const char* inHostVersion);
extern "C" PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                             PF_LayerDef* output, void* extra);

#if defined(_WIN32)
#define NERILUNE_OFX_EXPORT extern "C" __declspec(dllexport)
#else
#define NERILUNE_OFX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using ofx_plugin::Kind;
using ofx_plugin::OfxParam;

constexpr const char* kIdentifier = "example.tavoric.Nerilune";
constexpr const char* kPageName = "Controls";
// PF_VERSION: the version in bits 19 to 21, the sub-version in 15 to 18.
constexpr unsigned kMajorVersion = (identity::kEffectVersion >> 19) & 0x7;
constexpr unsigned kMinorVersion = (identity::kEffectVersion >> 15) & 0xF;

// ---- the host program and its suites ----------------------------------------------

ofx::Host* g_host = nullptr;
const ofx::PropertySuiteV1* g_prop = nullptr;
const ofx::ImageEffectSuiteV1* g_effect = nullptr;
const ofx::ParameterSuiteV1* g_param = nullptr;
const ofx::MultiThreadSuiteV1* g_threads = nullptr;  // optional
const ofx::MessageSuiteV2* g_message = nullptr;      // optional
int g_message_version = 0;

template <typename Suite>
const Suite* Fetch(const char* name, int version) {
  if (!g_host || !g_host->fetchSuite) return nullptr;
  return static_cast<const Suite*>(g_host->fetchSuite(g_host->host, name, version));
}

bool FetchSuites() {
  g_prop = Fetch<ofx::PropertySuiteV1>(ofx::kPropertySuite, 1);
  g_effect = Fetch<ofx::ImageEffectSuiteV1>(ofx::kImageEffectSuite, 1);
  g_param = Fetch<ofx::ParameterSuiteV1>(ofx::kParameterSuite, 1);
  g_threads = Fetch<ofx::MultiThreadSuiteV1>(ofx::kMultiThreadSuite, 1);
  g_message = Fetch<ofx::MessageSuiteV2>(ofx::kMessageSuite, 2);
  g_message_version = g_message ? 2 : 0;
  if (!g_message) {
    g_message = Fetch<ofx::MessageSuiteV2>(ofx::kMessageSuite, 1);  // its first member only
    g_message_version = g_message ? 1 : 0;
  }
  return g_prop && g_effect && g_param;
}

// Says what went wrong where the user sees it, when the host can show it.
void Report(ofx::Effect instance, const std::string& text) {
  if (!g_message) return;
  if (g_message_version >= 2 && g_message->setPersistentMessage && instance)
    g_message->setPersistentMessage(instance, ofx::kMessageError, nullptr, "%s", text.c_str());
  else if (g_message->message)
    g_message->message(instance, ofx::kMessageError, nullptr, "%s", text.c_str());
}

void ClearReport(ofx::Effect instance) {
  if (g_message && g_message_version >= 2 && g_message->clearPersistentMessage && instance)
    g_message->clearPersistentMessage(instance);
}

// ---- properties --------------------------------------------------------------------

bool SetString(ofx::PropSet p, const char* name, const char* value, int index = 0) {
  return g_prop->propSetString(p, name, index, value) == ofx::kStatOK;
}
bool SetInt(ofx::PropSet p, const char* name, int value, int index = 0) {
  return g_prop->propSetInt(p, name, index, value) == ofx::kStatOK;
}
bool SetDouble(ofx::PropSet p, const char* name, double value, int index = 0) {
  return g_prop->propSetDouble(p, name, index, value) == ofx::kStatOK;
}
bool SetStrings(ofx::PropSet p, const char* name, const std::vector<std::string>& values) {
  bool ok = true;
  for (size_t i = 0; i < values.size(); ++i) ok = SetString(p, name, values[i].c_str(), static_cast<int>(i)) && ok;
  return ok;
}
bool GetString(ofx::PropSet p, const char* name, std::string* out, int index = 0) {
  char* value = nullptr;
  if (g_prop->propGetString(p, name, index, &value) != ofx::kStatOK || !value) return false;
  *out = value;  // the host's copy lasts only until our next call
  return true;
}
bool GetDouble(ofx::PropSet p, const char* name, double* out, int index = 0) {
  return g_prop->propGetDouble(p, name, index, out) == ofx::kStatOK;
}
bool GetInt(ofx::PropSet p, const char* name, int* out, int index = 0) {
  return g_prop->propGetInt(p, name, index, out) == ofx::kStatOK;
}

// ---- what the effect declares, learnt once ---------------------------------------------

struct Catalogue {
  bool ready = false;
  std::vector<OfxParam> params;
  std::string about;
};

bool OpenHost(emulated_host::Host* host) { return host->Open(PluginDataEntryFunction2, EffectMain, nullptr); }

const Catalogue& TheCatalogue() {
  static const Catalogue catalogue = [] {
    Catalogue c;
    try {
      emulated_host::Host host;
      if (!OpenHost(&host) || !ofx_plugin::DescribeParams(host.params(), &c.params, nullptr)) return Catalogue{};
      if (host.About(PF_Cmd_ABOUT, &c.about) != PF_Err_NONE) c.about.clear();
      c.ready = true;
    } catch (...) {
      return Catalogue{};
    }
    return c;
  }();
  return catalogue;
}

// ---- the host program's threads for the effect's work ------------------------------------

extern "C" void FanOutThread(unsigned int thread_index, unsigned int /*thread_max*/, void* arg) {
  static_cast<emulated_host::FanOut*>(arg)->Work(static_cast<A_long>(thread_index));
}

class HostThreads : public emulated_host::WorkRunner {
 public:
  bool TryRun(A_long iterations, void* refcon, PF_IterateGenericFunc fn, PF_Err* result) override {
    const ofx::MultiThreadSuiteV1* mt = g_threads;
    if (!fn || iterations <= 0 || !mt || !mt->multiThread || !mt->multiThreadNumCPUs) return false;
    // The suite does not nest: inside one of its threads our own workers go on.
    if (mt->multiThreadIsSpawnedThread && mt->multiThreadIsSpawnedThread()) return false;
    unsigned int cpus = 0;
    if (mt->multiThreadNumCPUs(&cpus) != ofx::kStatOK || cpus == 0) return false;
    emulated_host::FanOut job(iterations, refcon, fn);
    const unsigned int threads = static_cast<unsigned int>(std::min<int64_t>(cpus, iterations));
    const ofx::Status status = mt->multiThread(FanOutThread, threads, &job);
    if (status != ofx::kStatOK && !job.Started()) return false;
    // Whatever the host's threads left undone, this thread finishes.
    job.Work(0);
    *result = job.result();
    return true;
  }
};

HostThreads g_host_threads;

// ---- instances -------------------------------------------------------------------------

struct Instance {
  ofx::Effect handle = nullptr;
  ofx::Clip output = nullptr;
  std::vector<ofx::Param> params;  // by catalogue index; null for groups

  std::mutex lock;  // guards idle
  std::vector<std::unique_ptr<emulated_host::Host>> idle;

  // An emulated host for one render, the instance's idle one or a new one.
  std::unique_ptr<emulated_host::Host> Take() {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (!idle.empty()) {
        std::unique_ptr<emulated_host::Host> host = std::move(idle.back());
        idle.pop_back();
        return host;
      }
    }
    auto host = std::make_unique<emulated_host::Host>();
    if (!OpenHost(host.get())) return nullptr;
    host->SetWorkRunner(&g_host_threads);
    return host;
  }
  void Give(std::unique_ptr<emulated_host::Host> host) {
    std::lock_guard<std::mutex> hold(lock);
    idle.push_back(std::move(host));
  }
};

Instance* InstanceOf(ofx::Effect handle) {
  ofx::PropSet props = nullptr;
  if (!handle || g_effect->getPropertySet(handle, &props) != ofx::kStatOK || !props) return nullptr;
  void* data = nullptr;
  if (g_prop->propGetPointer(props, ofx::kPropInstanceData, 0, &data) != ofx::kStatOK) return nullptr;
  return static_cast<Instance*>(data);
}

// The project window in canonical coordinates: the layer's place. (Not the
// output clip's region of definition: the host would ask us for it.)
bool ProjectCanvas(const Instance& inst, ofx_plugin::Canvas* canvas) {
  ofx::PropSet props = nullptr;
  if (g_effect->getPropertySet(inst.handle, &props) != ofx::kStatOK || !props ||
      !GetDouble(props, ofx::kImageEffectPropProjectSize, &canvas->width, 0) ||
      !GetDouble(props, ofx::kImageEffectPropProjectSize, &canvas->height, 1))
    return false;
  if (!GetDouble(props, ofx::kImageEffectPropProjectOffset, &canvas->x, 0)) canvas->x = 0;
  if (!GetDouble(props, ofx::kImageEffectPropProjectOffset, &canvas->y, 1)) canvas->y = 0;
  return true;
}

// Reads every parameter at `time` into the host's store. False with a
// message when the host cannot give a value or gives one that is not a number.
bool LoadParams(const Instance& inst, double time, const ofx_plugin::Canvas& canvas, emulated_host::Host* host,
                std::string* error) {
  const Catalogue& c = TheCatalogue();
  emulated_host::ParamStore& store = host->params();
  for (size_t i = 0; i < c.params.size(); ++i) {
    const OfxParam& p = c.params[i];
    if (p.kind == Kind::kGroup) continue;
    ofx::Param handle = inst.params[i];
    double numbers[3] = {0, 0, 0};
    ofx::Status status = ofx::kStatErrBadHandle;
    switch (p.kind) {
      case Kind::kInteger:
      case Kind::kChoice:
      case Kind::kBoolean: {
        int v = 0;
        status = g_param->paramGetValueAtTime(handle, time, &v);
        numbers[0] = v;
        break;
      }
      case Kind::kPosition: status = g_param->paramGetValueAtTime(handle, time, &numbers[0], &numbers[1]); break;
      case Kind::kColour:
        status = g_param->paramGetValueAtTime(handle, time, &numbers[0], &numbers[1], &numbers[2]);
        break;
      default: status = g_param->paramGetValueAtTime(handle, time, &numbers[0]); break;
    }
    if (status != ofx::kStatOK) {
      *error = "cannot read \"" + p.name + "\" (status " + std::to_string(status) + ")";
      return false;
    }
    emulated_host::ParamValue value;
    if (!ofx_plugin::ValueFromOfx(p, store.at(p.host_index), numbers, canvas, &value)) {
      *error = "\"" + p.name + "\" is not a number";
      return false;
    }
    store.ClearKeyframes(p.host_index);
    store.SetValue(p.host_index, value);
  }
  return true;
}

// ---- describing ------------------------------------------------------------------------

ofx::Status Describe(ofx::Effect descriptor) {
  const Catalogue& c = TheCatalogue();
  ofx::PropSet props = nullptr;
  if (!descriptor) return ofx::kStatErrBadHandle;
  if (g_effect->getPropertySet(descriptor, &props) != ofx::kStatOK || !props) return ofx::kStatFailed;
  bool ok = SetString(props, ofx::kPropLabel, identity::kDisplayName) &&
            SetString(props, ofx::kImageEffectPluginPropGrouping, identity::kCategory) &&
            SetStrings(props, ofx::kImageEffectPropSupportedContexts,
                       {ofx::kImageEffectContextGenerator, ofx::kImageEffectContextGeneral}) &&
            SetStrings(props, ofx::kImageEffectPropSupportedPixelDepths,
                       {ofx::kBitDepthByte, ofx::kBitDepthShort, ofx::kBitDepthFloat});
  if (!ok) return ofx::kStatFailed;
  // What a host may leave out without losing anything but a label or a hint.
  SetString(props, ofx::kPropShortLabel, identity::kDisplayName);
  SetString(props, ofx::kPropLongLabel, identity::kDisplayName);
  SetString(props, ofx::kPropPluginDescription, c.about.c_str());
  SetInt(props, ofx::kPropVersion, static_cast<int>(kMajorVersion), 0);
  SetInt(props, ofx::kPropVersion, static_cast<int>(kMinorVersion), 1);
  SetString(props, ofx::kPropVersionLabel, identity::kVersionText);
  SetString(props, ofx::kImageEffectPluginRenderThreadSafety, ofx::kImageEffectRenderFullySafe);
  // We spread a frame over the host's threads ourselves: one render call a frame.
  SetInt(props, ofx::kImageEffectPluginPropHostFrameThreading, 0);
  SetInt(props, ofx::kImageEffectPluginPropSingleInstance, 0);
  SetInt(props, ofx::kImageEffectPropSupportsTiles, 1);
  SetInt(props, ofx::kImageEffectPropSupportsMultiResolution, 1);
  SetInt(props, ofx::kImageEffectPropTemporalClipAccess, 0);
  SetInt(props, ofx::kImageEffectPluginPropFieldRenderTwiceAlways, 0);
  SetInt(props, ofx::kImageEffectPropSupportsMultipleClipDepths, 0);
  // Whether frames vary with time depends on the parameters (the effect's
  // dynamic flags): the host asks again whenever one changes.
  std::vector<std::string> names;
  for (const OfxParam& p : c.params)
    if (p.kind != Kind::kGroup) names.push_back(p.name);
  SetStrings(props, ofx::kImageEffectPropClipPreferencesSlaveParam, names);
  return ofx::kStatOK;
}

ofx::Status DefineParam(ofx::ParamSet set, const OfxParam& p) {
  const char* type = ofx::kParamTypeDouble;
  switch (p.kind) {
    case Kind::kInteger: type = ofx::kParamTypeInteger; break;
    case Kind::kPosition: type = ofx::kParamTypeDouble2D; break;
    case Kind::kColour: type = ofx::kParamTypeRGB; break;
    case Kind::kChoice: type = ofx::kParamTypeChoice; break;
    case Kind::kBoolean: type = ofx::kParamTypeBoolean; break;
    case Kind::kGroup: type = ofx::kParamTypeGroup; break;
    default: break;
  }
  ofx::PropSet props = nullptr;
  const ofx::Status status = g_param->paramDefine(set, type, p.name.c_str(), &props);
  if (status != ofx::kStatOK) return status;
  if (!props) return ofx::kStatFailed;
  SetString(props, ofx::kPropLabel, p.name.c_str());
  SetString(props, ofx::kParamPropScriptName, p.script_name.c_str());
  if (!p.parent.empty()) SetString(props, ofx::kParamPropParent, p.parent.c_str());
  switch (p.kind) {
    case Kind::kDouble:
    case Kind::kAngle:
      SetDouble(props, ofx::kParamPropDefault, p.defaults[0]);
      SetDouble(props, ofx::kParamPropMin, p.range.lowest);
      SetDouble(props, ofx::kParamPropMax, p.range.highest);
      SetDouble(props, ofx::kParamPropDisplayMin, p.range.slider_lowest);
      SetDouble(props, ofx::kParamPropDisplayMax, p.range.slider_highest);
      SetInt(props, ofx::kParamPropDigits, p.digits);
      if (p.kind == Kind::kAngle) SetString(props, ofx::kParamPropDoubleType, ofx::kParamDoubleTypeAngle);
      break;
    case Kind::kInteger:
      SetInt(props, ofx::kParamPropDefault, static_cast<int>(p.defaults[0]));
      SetInt(props, ofx::kParamPropMin, static_cast<int>(p.range.lowest));
      SetInt(props, ofx::kParamPropMax, static_cast<int>(p.range.highest));
      SetInt(props, ofx::kParamPropDisplayMin, static_cast<int>(p.range.slider_lowest));
      SetInt(props, ofx::kParamPropDisplayMax, static_cast<int>(p.range.slider_highest));
      break;
    case Kind::kPosition:
      // The default as a fraction of the project: the centre on any size.
      SetString(props, ofx::kParamPropDoubleType, ofx::kParamDoubleTypeXYAbsolute);
      SetString(props, ofx::kParamPropDefaultCoordinateSystem, ofx::kParamCoordinatesNormalised);
      SetDouble(props, ofx::kParamPropDefault, p.defaults[0], 0);
      SetDouble(props, ofx::kParamPropDefault, p.defaults[1], 1);
      break;
    case Kind::kColour:
      for (int k = 0; k < 3; ++k) SetDouble(props, ofx::kParamPropDefault, p.defaults[k], k);
      break;
    case Kind::kChoice:
      SetStrings(props, ofx::kParamPropChoiceOption, p.options);
      SetInt(props, ofx::kParamPropDefault, static_cast<int>(p.defaults[0]));
      break;
    case Kind::kBoolean: SetInt(props, ofx::kParamPropDefault, p.defaults[0] != 0 ? 1 : 0); break;
    case Kind::kGroup: SetInt(props, ofx::kParamPropGroupOpen, 1); break;
  }
  return ofx::kStatOK;
}

ofx::Status DescribeInContext(ofx::Effect descriptor, ofx::PropSet in_args) {
  if (!descriptor || !in_args) return ofx::kStatErrBadHandle;
  std::string context;
  if (!GetString(in_args, ofx::kImageEffectPropContext, &context)) return ofx::kStatErrValue;
  const bool general = context == ofx::kImageEffectContextGeneral;
  if (!general && context != ofx::kImageEffectContextGenerator) return ofx::kStatErrMissingHostFeature;

  ofx::PropSet clip = nullptr;
  if (g_effect->clipDefine(descriptor, ofx::kOutputClipName, &clip) != ofx::kStatOK || !clip) return ofx::kStatFailed;
  SetString(clip, ofx::kImageEffectPropSupportedComponents, ofx::kImageComponentRGBA);
  SetInt(clip, ofx::kImageEffectPropSupportsTiles, 1);
  if (general) {
    // Node-based hosts expect an input even on a generator; it is never read.
    ofx::PropSet source = nullptr;
    if (g_effect->clipDefine(descriptor, ofx::kSourceClipName, &source) != ofx::kStatOK || !source)
      return ofx::kStatFailed;
    SetStrings(source, ofx::kImageEffectPropSupportedComponents,
               {ofx::kImageComponentRGBA, ofx::kImageComponentRGB, ofx::kImageComponentAlpha});
    SetInt(source, ofx::kImageClipPropOptional, 1);
    SetInt(source, ofx::kImageEffectPropSupportsTiles, 1);
  }

  ofx::ParamSet set = nullptr;
  if (g_effect->getParamSet(descriptor, &set) != ofx::kStatOK || !set) return ofx::kStatFailed;
  std::vector<std::string> top_level;
  for (const OfxParam& p : TheCatalogue().params) {
    const ofx::Status status = DefineParam(set, p);
    if (status != ofx::kStatOK) return status;
    if (p.parent.empty()) top_level.push_back(p.name);
  }
  // One page with everything, for hosts that lay parameters out by pages.
  ofx::PropSet page = nullptr;
  if (g_param->paramDefine(set, ofx::kParamTypePage, kPageName, &page) == ofx::kStatOK && page)
    SetStrings(page, ofx::kParamPropPageChild, top_level);
  return ofx::kStatOK;
}

// ---- instance actions ------------------------------------------------------------------

ofx::Status CreateInstance(ofx::Effect handle) {
  ofx::PropSet props = nullptr;
  if (g_effect->getPropertySet(handle, &props) != ofx::kStatOK || !props) return ofx::kStatErrBadHandle;
  auto inst = std::make_unique<Instance>();
  inst->handle = handle;
  if (g_effect->clipGetHandle(handle, ofx::kOutputClipName, &inst->output, nullptr) != ofx::kStatOK ||
      !inst->output)
    return ofx::kStatFailed;
  ofx::ParamSet set = nullptr;
  if (g_effect->getParamSet(handle, &set) != ofx::kStatOK || !set) return ofx::kStatFailed;
  for (const OfxParam& p : TheCatalogue().params) {
    ofx::Param param = nullptr;
    if (p.kind != Kind::kGroup &&
        (g_param->paramGetHandle(set, p.name.c_str(), &param, nullptr) != ofx::kStatOK || !param))
      return ofx::kStatFailed;
    inst->params.push_back(param);
  }
  if (g_prop->propSetPointer(props, ofx::kPropInstanceData, 0, inst.get()) != ofx::kStatOK) return ofx::kStatFailed;
  inst.release();
  return ofx::kStatOK;
}

ofx::Status DestroyInstance(ofx::Effect handle) {
  Instance* inst = InstanceOf(handle);
  if (!inst) return ofx::kStatErrBadHandle;
  ofx::PropSet props = nullptr;
  if (g_effect->getPropertySet(handle, &props) == ofx::kStatOK && props)
    g_prop->propSetPointer(props, ofx::kPropInstanceData, 0, nullptr);
  delete inst;
  return ofx::kStatOK;
}

ofx::Status RegionOfDefinition(ofx::Effect handle, ofx::PropSet out_args) {
  Instance* inst = InstanceOf(handle);
  if (!inst || !out_args) return ofx::kStatErrBadHandle;
  // The same window at every time and scale.
  ofx_plugin::Canvas canvas;
  if (!ProjectCanvas(*inst, &canvas)) return ofx::kStatReplyDefault;
  const double rod[4] = {canvas.x, canvas.y, canvas.x + canvas.width, canvas.y + canvas.height};
  return g_prop->propSetDoubleN(out_args, ofx::kImageEffectPropRegionOfDefinition, 4, rod) == ofx::kStatOK
             ? ofx::kStatOK
             : ofx::kStatFailed;
}

double FramesPerSecond(const Instance& inst) {
  double fps = 0;
  ofx::PropSet props = nullptr;
  if (g_effect->clipGetPropertySet(inst.output, &props) == ofx::kStatOK && props &&
      GetDouble(props, ofx::kImageEffectPropFrameRate, &fps) && fps > 0)
    return fps;
  if (g_effect->getPropertySet(inst.handle, &props) == ofx::kStatOK && props &&
      GetDouble(props, ofx::kImageEffectPropFrameRate, &fps) && fps > 0)
    return fps;
  return fps == 0 ? 24.0 : fps;  // a host that never says: the film rate
}

// The image's pixel aspect, else the output clip's, else the project's;
// square pixels when the host answers none (Fusion may not).
double PixelAspect(const Instance& inst, ofx::PropSet image) {
  double par = 1;
  ofx::PropSet props = nullptr;
  if (GetDouble(image, ofx::kImagePropPixelAspectRatio, &par)) return par;
  if (g_effect->clipGetPropertySet(inst.output, &props) == ofx::kStatOK && props &&
      GetDouble(props, ofx::kImagePropPixelAspectRatio, &par))
    return par;
  if (g_effect->getPropertySet(inst.handle, &props) == ofx::kStatOK && props &&
      GetDouble(props, ofx::kImageEffectPropProjectPixelAspectRatio, &par))
    return par;
  return 1;
}

ofx::Status ClipPreferences(ofx::Effect handle, ofx::PropSet out_args) {
  Instance* inst = InstanceOf(handle);
  if (!inst || !out_args) return ofx::kStatErrBadHandle;
  SetString(out_args, ofx::kImageEffectPropPreMultiplication, ofx::kImageUnPreMultiplied);
  // The effect's dynamic flags decide whether time alone changes the frames:
  // asked with the values at frame 0 and a key wherever the host has one.
  int varying = 1;
  ofx_plugin::Canvas canvas;
  std::unique_ptr<emulated_host::Host> host = inst->Take();
  std::string error;
  const double fps = FramesPerSecond(*inst);
  if (host && ProjectCanvas(*inst, &canvas) && LoadParams(*inst, 0, canvas, host.get(), &error)) {
    const Catalogue& c = TheCatalogue();
    emulated_host::ParamStore& store = host->params();
    for (size_t i = 0; i < c.params.size(); ++i) {
      unsigned int keys = 0;
      if (!inst->params[i] || g_param->paramGetNumKeys(inst->params[i], &keys) != ofx::kStatOK) continue;
      for (unsigned int k = 0; k < keys; ++k) {
        ofx::Time t = 0;
        if (g_param->paramGetKeyTime(inst->params[i], k, &t) == ofx::kStatOK)
          store.SetKeyframe(c.params[i].host_index, t / fps, store.at(c.params[i].host_index).value);
      }
    }
    emulated_host::FrameSpec frame;
    A_long flags = 0;
    if (host->QueryDynamicFlags(frame, &flags) == PF_Err_NONE)
      varying = (flags & PF_OutFlag_NON_PARAM_VARY) ? 1 : 0;
  }
  if (host) inst->Give(std::move(host));
  SetInt(out_args, ofx::kImageEffectFrameVarying, varying);
  return ofx::kStatOK;
}

// ---- rendering -------------------------------------------------------------------------

struct ImageRef {
  ofx::PropSet image = nullptr;
  ~ImageRef() {
    if (image) g_effect->clipReleaseImage(image);
  }
};

int DepthOf(const std::string& depth) {
  if (depth == ofx::kBitDepthByte) return 8;
  if (depth == ofx::kBitDepthShort) return 16;
  if (depth == ofx::kBitDepthFloat) return 32;
  return 0;
}

nerilune_command::SampleType SampleTypeOf(int depth) {
  return depth == 8 ? nerilune_command::SampleType::kUint8
                    : depth == 16 ? nerilune_command::SampleType::kUint16 : nerilune_command::SampleType::kFloat;
}

ofx::Status Render(ofx::Effect handle, ofx::PropSet in_args) {
  Instance* inst = InstanceOf(handle);
  if (!inst || !in_args) return ofx::kStatErrBadHandle;
  ofx_plugin::RenderRequest request;
  if (!GetDouble(in_args, ofx::kPropTime, &request.frame) ||
      !GetDouble(in_args, ofx::kImageEffectPropRenderScale, &request.scale_x, 0) ||
      !GetDouble(in_args, ofx::kImageEffectPropRenderScale, &request.scale_y, 1))
    return ofx::kStatErrValue;
  for (int k = 0; k < 4; ++k)
    if (!GetInt(in_args, ofx::kImageEffectPropRenderWindow, &request.window[k], k)) return ofx::kStatErrValue;

  ImageRef out;
  if (g_effect->clipGetImage(inst->output, request.frame, nullptr, &out.image) != ofx::kStatOK || !out.image)
    return ofx::kStatFailed;
  void* data = nullptr;
  int bounds[4] = {0, 0, 0, 0}, row_bytes = 0;
  std::string depth_name, components;
  if (g_prop->propGetPointer(out.image, ofx::kImagePropData, 0, &data) != ofx::kStatOK ||
      g_prop->propGetIntN(out.image, ofx::kImagePropBounds, 4, bounds) != ofx::kStatOK ||
      !GetInt(out.image, ofx::kImagePropRowBytes, &row_bytes) ||
      !GetString(out.image, ofx::kImageEffectPropPixelDepth, &depth_name) ||
      !GetString(out.image, ofx::kImageEffectPropComponents, &components))
    return ofx::kStatFailed;
  request.depth = DepthOf(depth_name);
  if (components != ofx::kImageComponentRGBA || request.depth == 0) {
    Report(handle, "Nerilune renders RGBA in byte, short or float, not " + components + " in " + depth_name);
    return ofx::kStatErrImageFormat;
  }
  request.pixel_aspect = PixelAspect(*inst, out.image);
  request.frames_per_second = FramesPerSecond(*inst);

  const int64_t pixel_bytes = request.depth / 2;  // four channels of depth / 8 bytes
  const int64_t image_width = int64_t{bounds[2]} - bounds[0];
  if (!data || image_width < 0 || bounds[3] < bounds[1] ||
      std::abs(int64_t{row_bytes}) < image_width * pixel_bytes) {
    Report(handle, "Nerilune: the host's output image has no pixels or a row shorter than its width");
    return ofx::kStatFailed;
  }
  // Only what both the window and the image cover is rendered and written
  // (an inside-out window is left for the plan to refuse).
  int* window = request.window;
  const bool inside_out = window[2] < window[0] || window[3] < window[1];
  const int x1 = std::max(window[0], bounds[0]), y1 = std::max(window[1], bounds[1]);
  const int x2 = std::max(x1, std::min(window[2], bounds[2])), y2 = std::max(y1, std::min(window[3], bounds[3]));
  if (!inside_out) {
    window[0] = x1;
    window[1] = y1;
    window[2] = x2;
    window[3] = y2;
  }

  std::string error;
  ofx_plugin::FramePlan plan;
  ofx_plugin::Canvas canvas;
  if (!ProjectCanvas(*inst, &canvas)) {
    Report(handle, "Nerilune: the host gives no project size");
    return ofx::kStatFailed;
  }
  request.project = canvas;
  if (!ofx_plugin::PlanFrame(request, &plan, &error)) {
    Report(handle, "Nerilune: " + error);
    return ofx::kStatFailed;
  }
  emulated_host::OutputWorld world;  // empty: nothing of the layer in the window
  if (plan.renders) {
    std::unique_ptr<emulated_host::Host> host = inst->Take();
    if (!host) return ofx::kStatErrMemory;
    if (!LoadParams(*inst, request.frame, canvas, host.get(), &error)) {
      inst->Give(std::move(host));
      Report(handle, "Nerilune: " + error);
      return ofx::kStatFailed;
    }
    const PF_Err err = host->RenderFrame(plan.frame, &world, nullptr);
    inst->Give(std::move(host));
    if (err == PF_Err_OUT_OF_MEMORY) return ofx::kStatErrMemory;
    if (err != PF_Err_NONE) {
      Report(handle, "Nerilune: the effect failed to render (error " + std::to_string(err) + ")");
      return ofx::kStatFailed;
    }
  }
  emulated_host::StripFormat format;
  format.type = SampleTypeOf(request.depth);
  for (int y = y1; y < y2; ++y) {
    uint8_t* row = static_cast<uint8_t*>(data) + (int64_t{y} - bounds[1]) * row_bytes +
                   (int64_t{x1} - bounds[0]) * pixel_bytes;
    const PF_LRect span{plan.LayerColumn(x1), plan.LayerRow(y), plan.LayerColumn(x2), plan.LayerRow(y) + 1};
    emulated_host::ConvertRows(world, span, span.top, 1, format, row);
  }
  ClearReport(handle);
  return ofx::kStatOK;
}

// ---- the entry ---------------------------------------------------------------------------

ofx::Status Dispatch(const char* action, const void* handle, ofx::PropSet in_args, ofx::PropSet out_args) {
  ofx::Effect effect = static_cast<ofx::Effect>(const_cast<void*>(handle));
  if (std::strcmp(action, ofx::kActionLoad) == 0) {
    if (!FetchSuites()) return ofx::kStatErrMissingHostFeature;
    return TheCatalogue().ready ? ofx::kStatOK : ofx::kStatFailed;
  }
  if (std::strcmp(action, ofx::kActionUnload) == 0) return ofx::kStatOK;
  // Everything else needs the suites the load action fetched.
  if (!g_prop || !g_effect || !g_param) return ofx::kStatFailed;
  if (std::strcmp(action, ofx::kActionDescribe) == 0) return Describe(effect);
  if (std::strcmp(action, ofx::kActionDescribeInContext) == 0) return DescribeInContext(effect, in_args);
  if (std::strcmp(action, ofx::kActionCreateInstance) == 0)
    return effect ? CreateInstance(effect) : ofx::kStatErrBadHandle;
  if (std::strcmp(action, ofx::kActionDestroyInstance) == 0) return DestroyInstance(effect);
  if (std::strcmp(action, ofx::kActionRender) == 0) return Render(effect, in_args);
  if (std::strcmp(action, ofx::kActionGetRegionOfDefinition) == 0) return RegionOfDefinition(effect, out_args);
  if (std::strcmp(action, ofx::kActionGetClipPreferences) == 0) return ClipPreferences(effect, out_args);
  if (std::strcmp(action, ofx::kActionPurgeCaches) == 0) {
    Instance* inst = InstanceOf(effect);
    if (!inst) return ofx::kStatErrBadHandle;
    std::lock_guard<std::mutex> hold(inst->lock);
    inst->idle.clear();
    return ofx::kStatOK;
  }
  return ofx::kStatReplyDefault;
}

extern "C" ofx::Status MainEntry(const char* action, const void* handle, ofx::PropSet in_args,
                                 ofx::PropSet out_args) {
  if (!action) return ofx::kStatErrValue;
  try {
    return Dispatch(action, handle, in_args, out_args);
  } catch (const std::bad_alloc&) {
    return ofx::kStatErrMemory;
  } catch (...) {
    return ofx::kStatFailed;
  }
}

extern "C" void SetHost(ofx::Host* host) { g_host = host; }

ofx::Plugin g_plugin = {ofx::kImageEffectPluginApi, ofx::kImageEffectPluginApiVersion, kIdentifier, kMajorVersion,
                        kMinorVersion, SetHost, MainEntry};

}  // namespace

NERILUNE_OFX_EXPORT int OfxGetNumberOfPlugins(void) { return 1; }

NERILUNE_OFX_EXPORT ofx::Plugin* OfxGetPlugin(int nth) { return nth == 0 ? &g_plugin : nullptr; }
