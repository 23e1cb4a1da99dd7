// ofx_test_host: an OpenFX host of our own that loads Nerilune.ofx and drives
// it through every action a generator gets, the way Resolve, Nuke or Natron
// would. It shares no declaration with the plug-in: the record offsets, suite
// slots, action and property strings and status numbers below are its own
// table, so a layout mistake in the plug-in's declarations shows up here as a
// failed check instead of being repeated on both sides. Every suite table is
// an array of 8-byte slots filled by slot number; every entry the host does
// not serve holds a trap that fails the run when called.
//
// The same file builds on Linux x86-64 (dlopen) and on Windows (LoadLibrary);
// OpenFX records have the same layout on both.
//
//   ofx_test_host --plugin FILE [--dump-dir DIR]
//
// Prints one "ok: ..." or "FAIL: ..." line per check and exits 1 when any
// failed. With --dump-dir every rendered frame is written there as NAME.ofxframe
// (magic "OFXRGBA1", u32 width, height and bytes per channel, then the
// rendered window's pixels R, G, B, A from the top row down, little-endian),
// and frames.txt lists one frame a line: its file name, a tab, and the
// `nerilune render` options that render the same picture (the file type
// follows from the depth: PNG for 8 and 16 bits, TIFF for float).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "test_support/check_lines.h"

namespace {

// ---- the interface, as this host knows it -----------------------------------------------
// Offsets in bytes; "slot" is the index of an 8-byte function pointer.

namespace PluginRecord {
// Byte offsets into the record that OfxGetPlugin returns, read with At(). The API version is a
// 4-byte int at 8, yet the next pointer starts at 16: the four bytes between are alignment
// padding. The two version numbers at 24 and 28 fill their 8 bytes completely.
constexpr size_t kApi = 0, kApiVersion = 8, kIdentifier = 16, kVersionMajor = 24, kVersionMinor = 28,
                 kSetHost = 32, kMainEntry = 40;
}
namespace HostRecord {
// Two pointers, 16 bytes in all: the host's property set handle, then the function that hands out
// suites.
constexpr size_t kSize = 16, kHost = 0, kFetchSuite = 8;
}
namespace PropertySlots {
// Slots 4, 12, 13 and 16 are named for the record, but BuildTables puts no function there. They
// keep their traps, so a plug-in that calls one of them fails the run.
constexpr size_t kCount = 18, kSetPointer = 0, kSetString = 1, kSetDouble = 2, kSetInt = 3, kSetPointerN = 4,
                 kSetStringN = 5, kSetDoubleN = 6, kSetIntN = 7, kGetPointer = 8, kGetString = 9,
                 kGetDouble = 10, kGetInt = 11, kGetPointerN = 12, kGetStringN = 13, kGetDoubleN = 14,
                 kGetIntN = 15, kReset = 16, kGetDimension = 17;
}
namespace EffectSlots {
// Slots 9 to 12 belong to the table's size but have no name here and stay traps.
constexpr size_t kCount = 13, kGetPropertySet = 0, kGetParamSet = 1, kClipDefine = 2, kClipGetHandle = 3,
                 kClipGetPropertySet = 4, kClipGetImage = 5, kClipReleaseImage = 6,
                 kClipGetRegionOfDefinition = 7, kAbort = 8;
}
namespace ParamSlots {
// kGetValue is named but stays a trap, as do the unnamed slots. Values can be read only through
// kGetValueAtTime, which makes the plug-in say which time it wants.
constexpr size_t kCount = 18, kDefine = 0, kGetHandle = 1, kSetGetPropertySet = 2, kGetPropertySet = 3,
                 kGetValue = 4, kGetValueAtTime = 5, kGetNumKeys = 10, kGetKeyTime = 11;
}
namespace ThreadSlots {
// The five mutex slots, 4 to 8, are never filled by BuildTables, so a plug-in that asks this host
// for a mutex runs into a trap.
constexpr size_t kCount = 9, kMultiThread = 0, kNumCPUs = 1, kIndex = 2, kIsSpawnedThread = 3, kMutexCreate = 4,
                 kMutexDestroy = 5, kMutexLock = 6, kMutexUnLock = 7, kMutexTryLock = 8;
}
namespace MessageSlots {
constexpr size_t kCount = 3, kMessage = 0, kSetPersistent = 1, kClearPersistent = 2;
}

// These numbers serve in both directions: the suite functions return them to the plug-in, and
// CheckStatus expects them back from the plug-in's actions.
constexpr int kOK = 0, kFailed = 1, kErrUnknown = 3, kErrMissingHostFeature = 4, kErrUnsupported = 5,
              kErrExists = 6, kErrBadHandle = 9, kErrBadIndex = 10, kErrValue = 11, kReplyDefault = 14,
              kErrImageFormat = 1000;

// Actions.
const char* const kLoad = "OfxActionLoad";
const char* const kUnload = "OfxActionUnload";
const char* const kDescribe = "OfxActionDescribe";
const char* const kDescribeInContext = "OfxImageEffectActionDescribeInContext";
const char* const kCreateInstance = "OfxActionCreateInstance";
const char* const kDestroyInstance = "OfxActionDestroyInstance";
const char* const kGetRoD = "OfxImageEffectActionGetRegionOfDefinition";
const char* const kGetClipPreferences = "OfxImageEffectActionGetClipPreferences";
const char* const kIsIdentity = "OfxImageEffectActionIsIdentity";
const char* const kRender = "OfxImageEffectActionRender";
const char* const kBeginSequenceRender = "OfxImageEffectActionBeginSequenceRender";

// Contexts, depths, components.
const char* const kGenerator = "OfxImageEffectContextGenerator";
const char* const kGeneral = "OfxImageEffectContextGeneral";
const char* const kFilter = "OfxImageEffectContextFilter";
const char* const kByte = "OfxBitDepthByte";
const char* const kShort = "OfxBitDepthShort";
const char* const kHalf = "OfxBitDepthHalf";
const char* const kFloat = "OfxBitDepthFloat";
const char* const kRGBA = "OfxImageComponentRGBA";
const char* const kRGB = "OfxImageComponentRGB";

// The parameters the effect must declare, in its order: the name, the OFX
// type, the parent group, and for numbers the default, range and display
// range (colours: the default's red, green, blue).
struct ExpectedParam {
  const char* name;
  const char* type;
  // An empty string means a top-level parameter, for which the parent property must not be set at
  // all.
  const char* parent;
  // One number is used for a double, two for a 2D position and three for a colour; the rest stay 0
  // and are not compared.
  double defaults[3];
  double min, max, display_min, display_max;
  const char* double_type;  // or null
};
// CheckParams compares an expected type with these constants by address, so entries of
// kExpectedParams must use the constants themselves and not spell the string out again. Types that
// come from the plug-in are held as std::string and compared by content.
const char* const kDouble = "OfxParamTypeDouble";
const char* const kDouble2D = "OfxParamTypeDouble2D";
const char* const kInteger = "OfxParamTypeInteger";
const char* const kColour = "OfxParamTypeRGB";
const char* const kChoice = "OfxParamTypeChoice";
const char* const kGroup = "OfxParamTypeGroup";
const char* const kAngle = "OfxParamDoubleTypeAngle";
const char* const kXYAbsolute = "OfxParamDoubleTypeXYAbsolute";
// Works in two ways. As an expected value it means "nothing to compare", because Near() accepts
// anything against it. As the result of PropSet::D() it means "no such number", and Near() rejects
// it against a real expectation because a comparison with NaN is false.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// clang-format off
const ExpectedParam kExpectedParams[] = {
    {"Pattern Size", kDouble, "", {400}, 10, 5000, 20, 1000, nullptr},
    {"Position", kDouble2D, "", {0.5, 0.5}, kNone, kNone, kNone, kNone, kXYAbsolute},
    {"Rotation", kDouble, "", {0}, -32767, 32767, 0, 360, kAngle},
    {"Random Seed", kInteger, "", {0}, 0, 10000, 0, 1000, nullptr},
    {"Cells", kGroup, "", {0}, kNone, kNone, kNone, kNone, nullptr},
    {"Cell Size", kDouble, "Cells", {100}, 50, 300, 50, 300, nullptr},
    {"Cell Size Random", kDouble, "Cells", {100}, 0, 200, 0, 200, nullptr},
    {"Disperse", kDouble, "Cells", {100}, 0, 100, 0, 100, nullptr},
    {"Edge Curve", kDouble, "Cells", {55}, 0, 100, 0, 100, nullptr},
    {"Cell Color", kColour, "Cells", {0x27 / 255.0, 0xC9 / 255.0, 0xC3 / 255.0}, kNone, kNone, kNone, kNone, nullptr},
    {"Bubbles", kGroup, "", {0}, kNone, kNone, kNone, kNone, nullptr},
    {"Bubble Amount", kDouble, "Bubbles", {50}, 0, 100, 0, 100, nullptr},
    {"Bubble Size", kDouble, "Bubbles", {50}, 0, 200, 0, 200, nullptr},
    {"Lines", kGroup, "", {0}, kNone, kNone, kNone, kNone, nullptr},
    {"Line Width", kDouble, "Lines", {5}, 0, 100, 0, 40, nullptr},
    {"Line Width Random", kDouble, "Lines", {50}, 0, 100, 0, 100, nullptr},
    {"Line Color", kColour, "Lines", {1, 1, 1}, kNone, kNone, kNone, kNone, nullptr},
    {"Animation", kGroup, "", {0}, kNone, kNone, kNone, kNone, nullptr},
    {"Evolution", kDouble, "Animation", {0}, -32767, 32767, 0, 360, kAngle},
    {"Evolution Speed", kDouble, "Animation", {1}, -200, 200, -20, 20, nullptr},
    {"Wave Amount", kDouble, "Animation", {100}, 0, 400, 0, 200, nullptr},
    {"Wave Size", kDouble, "Animation", {100}, 10, 300, 10, 300, nullptr},
    {"Output", kChoice, "", {0}, kNone, kNone, kNone, kNone, nullptr},
};
// clang-format on
const char* const kOutputChoices[] = {"Full Pattern", "Lines Only", "Height Map"};

// ---- reporting ------------------------------------------------------------------------------

using check_lines::Check;
using check_lines::CheckList;
using check_lines::Format;
using check_lines::g_failed;
using check_lines::g_passed;

// Prints the status on success as well, and adds the wanted one only on a mismatch, as in "load:
// status 4 (expected 0)".
void CheckStatus(int got, int want, const std::string& what) {
  Check(got == want, what + Format(": status %d", got) + (got == want ? "" : Format(" (expected %d)", want)));
}

// ---- property sets ------------------------------------------------------------------------

struct Property {
  // 0 means nothing was stored yet, and SetValue then lets the first write choose the type. Only
  // the vector that matches the type holds values.
  char type = 0;  // 'i', 'd', 's', 'p'
  std::vector<int> ints;
  std::vector<double> doubles;
  std::vector<std::string> strings;
  std::vector<void*> pointers;
  // A property without a type falls through to the pointers, which are empty then, so its size is
  // 0.
  size_t Size() const {
    return type == 'i' ? ints.size() : type == 'd' ? doubles.size() : type == 's' ? strings.size() : pointers.size();
  }
};

struct PropSet {
  // A std::map keeps its elements in place when others are added, so a string pointer handed to
  // the plug-in survives the insertion of other properties.
  std::map<std::string, Property> props;
  // Only one writer at a time; renders on several threads only read.
  std::mutex lock;

  // This setter and the three after it are the host's own way in. They replace the whole property,
  // type and length included, and neither take the lock nor ask KnownType. The plug-in's writes go
  // through SetValue, which does both and cannot change a type.
  void SetS(const std::string& name, std::vector<std::string> v) {
    Property& p = props[name];
    p = Property{};
    p.type = 's';
    p.strings = std::move(v);
  }
  void SetI(const std::string& name, std::vector<int> v) {
    Property& p = props[name];
    p = Property{};
    p.type = 'i';
    p.ints = std::move(v);
  }
  void SetD(const std::string& name, std::vector<double> v) {
    Property& p = props[name];
    p = Property{};
    p.type = 'd';
    p.doubles = std::move(v);
  }
  void SetP(const std::string& name, void* v) {
    Property& p = props[name];
    p = Property{};
    p.type = 'p';
    p.pointers = {v};
  }
  const Property* Find(const std::string& name) const {
    auto it = props.find(name);
    return it == props.end() ? nullptr : &it->second;
  }
  // Absent, of another type and past the end all read as "(none)". CheckParams relies on that text
  // to tell that a top-level parameter has no parent.
  std::string S(const std::string& name, size_t i = 0) const {
    const Property* p = Find(name);
    return p && p->type == 's' && i < p->strings.size() ? p->strings[i] : std::string("(none)");
  }
  std::vector<std::string> Strings(const std::string& name) const {
    const Property* p = Find(name);
    return p && p->type == 's' ? p->strings : std::vector<std::string>{};
  }
  // Gives NaN when there is no such number, so a direct comparison with == fails instead of
  // matching a default by accident.
  double D(const std::string& name, size_t i = 0) const {
    const Property* p = Find(name);
    return p && p->type == 'd' && i < p->doubles.size() ? p->doubles[i] : kNone;
  }
  // The fallback of -999 is a number that no check here expects, so an absent property cannot pass
  // for a 0 or a 1.
  int I(const std::string& name, size_t i = 0, int fallback = -999) const {
    const Property* p = Find(name);
    return p && p->type == 'i' && i < p->ints.size() ? p->ints[i] : fallback;
  }
  void* P(const std::string& name) const {
    const Property* p = Find(name);
    return p && p->type == 'p' && !p->pointers.empty() ? p->pointers[0] : nullptr;
  }
};

// Properties the plug-in sets but hosts define the type of: a value of the
// wrong type is refused, as a strict host would.
char KnownType(const std::string& name) {
  static const std::map<std::string, char> types = {
      {"OfxPropLabel", 's'}, {"OfxPropShortLabel", 's'}, {"OfxPropLongLabel", 's'},
      {"OfxImageEffectPluginPropGrouping", 's'}, {"OfxPropPluginDescription", 's'}, {"OfxPropVersion", 'i'},
      {"OfxPropVersionLabel", 's'}, {"OfxImageEffectPropSupportedContexts", 's'},
      {"OfxImageEffectPropSupportedPixelDepths", 's'}, {"OfxImageEffectPluginRenderThreadSafety", 's'},
      {"OfxImageEffectPluginPropHostFrameThreading", 'i'}, {"OfxImageEffectPropSupportsTiles", 'i'},
      {"OfxImageEffectPropSupportsMultiResolution", 'i'}, {"OfxImageEffectPropTemporalClipAccess", 'i'},
      {"OfxImageEffectPropSupportedComponents", 's'}, {"OfxImageClipPropOptional", 'i'},
      {"OfxParamPropScriptName", 's'}, {"OfxParamPropParent", 's'}, {"OfxParamPropDoubleType", 's'},
      {"OfxParamPropDefaultCoordinateSystem", 's'}, {"OfxParamPropChoiceOption", 's'},
      {"OfxParamPropPageChild", 's'}, {"OfxParamPropDigits", 'i'}, {"OfxPropInstanceData", 'p'},
      {"OfxImageEffectPropPreMultiplication", 's'}, {"OfxImageEffectFrameVarying", 'i'},
      {"OfxImageEffectPropRegionOfDefinition", 'd'}, {"OfxImageEffectPropClipPreferencesSlaveParam", 's'},
  };
  // 0 tells SetValue that the name is not in the table; the property then takes the type of its
  // first write.
  auto it = types.find(name);
  return it == types.end() ? 0 : it->second;
}

PropSet* PS(void* handle) { return static_cast<PropSet*>(handle); }

// Common body of the plug-in's setters. The type must agree with KnownType and with what the
// property already holds, otherwise nothing is stored and kErrValue comes back. Writing past the
// end grows the list with zeros, empty strings or null pointers: index 2 on an empty property
// leaves three elements.
template <typename T>
int SetValue(void* handle, const char* name, int index, char type, const T& value) {
  if (!handle) return kErrBadHandle;
  if (!name || index < 0) return kErrBadIndex;
  const char known = KnownType(name);
  if (known && known != type) return kErrValue;
  PropSet* set = PS(handle);
  // Taken before the lookup because operator[] may insert into the map, which two threads must not
  // do at once.
  std::lock_guard<std::mutex> hold(set->lock);
  Property& p = set->props[name];
  if (p.type && p.type != type) return kErrValue;
  p.type = type;
  const size_t i = static_cast<size_t>(index);
  // The vector is chosen at compile time from T; the last branch is the one for void*. The type
  // letter passed in has to agree with T, which the four callers below see to.
  if constexpr (std::is_same_v<T, int>) {
    if (p.ints.size() <= i) p.ints.resize(i + 1);
    p.ints[i] = value;
  } else if constexpr (std::is_same_v<T, double>) {
    if (p.doubles.size() <= i) p.doubles.resize(i + 1);
    p.doubles[i] = value;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (p.strings.size() <= i) p.strings.resize(i + 1);
    p.strings[i] = value;
  } else {
    if (p.pointers.size() <= i) p.pointers.resize(i + 1);
    p.pointers[i] = value;
  }
  return kOK;
}

// Common body of the getters. The tests run from handle and name to type and index, since each
// relies on the one before, and the first that fails decides the status. A null result means the
// caller leaves its output untouched. No lock is taken here.
const Property* GetProperty(void* handle, const char* name, int index, char type, int* status) {
  *status = kOK;
  if (!handle) return *status = kErrBadHandle, nullptr;
  if (!name) return *status = kErrUnknown, nullptr;
  const Property* p = PS(handle)->Find(name);
  if (!p) return *status = kErrUnknown, nullptr;
  if (p->type != type) return *status = kErrValue, nullptr;
  if (index < 0 || static_cast<size_t>(index) >= p->Size()) return *status = kErrBadIndex, nullptr;
  return p;
}

int PropSetPointer(void* h, const char* n, int i, void* v) { return SetValue(h, n, i, 'p', v); }
int PropSetString(void* h, const char* n, int i, const char* v) {
  // A null is refused here because a std::string cannot be built from a null pointer.
  return v ? SetValue(h, n, i, 's', std::string(v)) : kErrValue;
}
int PropSetDouble(void* h, const char* n, int i, double v) { return SetValue(h, n, i, 'd', v); }
int PropSetInt(void* h, const char* n, int i, int v) { return SetValue(h, n, i, 'i', v); }
// Writes one element at a time and stops at the first refusal, so the earlier elements stay
// stored. The list never shrinks: two strings written over three leave the third in place. The
// double and int versions work the same way.
int PropSetStringN(void* h, const char* n, int count, const char* const* v) {
  for (int i = 0; i < count; ++i) {
    const int s = PropSetString(h, n, i, v[i]);
    if (s != kOK) return s;
  }
  return kOK;
}
int PropSetDoubleN(void* h, const char* n, int count, const double* v) {
  for (int i = 0; i < count; ++i) {
    const int s = PropSetDouble(h, n, i, v[i]);
    if (s != kOK) return s;
  }
  return kOK;
}
int PropSetIntN(void* h, const char* n, int count, const int* v) {
  for (int i = 0; i < count; ++i) {
    const int s = PropSetInt(h, n, i, v[i]);
    if (s != kOK) return s;
  }
  return kOK;
}
int PropGetPointer(void* h, const char* n, int i, void** out) {
  int s;
  const Property* p = GetProperty(h, n, i, 'p', &s);
  if (p && out) *out = p->pointers[static_cast<size_t>(i)];
  return s;
}
int PropGetString(void* h, const char* n, int i, char** out) {
  int s;
  const Property* p = GetProperty(h, n, i, 's', &s);
  // The plug-in gets a pointer into the host's own string, without a copy. It holds until that
  // property is written again or its set is destroyed. The cast is there because the function's
  // output type is a non-const char pointer.
  if (p && out) *out = const_cast<char*>(p->strings[static_cast<size_t>(i)].c_str());
  return s;
}
int PropGetDouble(void* h, const char* n, int i, double* out) {
  int s;
  const Property* p = GetProperty(h, n, i, 'd', &s);
  if (p && out) *out = p->doubles[static_cast<size_t>(i)];
  return s;
}
int PropGetInt(void* h, const char* n, int i, int* out) {
  int s;
  const Property* p = GetProperty(h, n, i, 'i', &s);
  if (p && out) *out = p->ints[static_cast<size_t>(i)];
  return s;
}
// Asking for more numbers than the property has fills those that exist and then returns
// kErrBadIndex.
int PropGetDoubleN(void* h, const char* n, int count, double* out) {
  for (int i = 0; i < count; ++i) {
    const int s = PropGetDouble(h, n, i, out + i);
    if (s != kOK) return s;
  }
  return kOK;
}
int PropGetIntN(void* h, const char* n, int count, int* out) {
  for (int i = 0; i < count; ++i) {
    const int s = PropGetInt(h, n, i, out + i);
    if (s != kOK) return s;
  }
  return kOK;
}
// Answers for a property of any type, so there is no kErrValue here as there is in the getters.
int PropGetDimension(void* h, const char* n, int* out) {
  if (!h) return kErrBadHandle;
  const Property* p = n ? PS(h)->Find(n) : nullptr;
  if (!p) return kErrUnknown;
  if (out) *out = static_cast<int>(p->Size());
  return kOK;
}

// ---- traps ----------------------------------------------------------------------------------

std::atomic<int> g_trap_calls{0};
// Written only by the call that moves the counter from 0 to 1, so later traps neither overwrite it
// nor race with it.
std::string g_first_trap;

// Table and slot are template arguments so that each slot gets a function of its own that can name
// itself: Trap<2, 4> reports "parameter suite slot 4". It declares no parameters whatever the
// slot's real signature is, which relies on the x86-64 calling conventions, where the caller
// cleans up the arguments.
template <int Table, int Slot>
int Trap() {
  static const char* const kTables[] = {"property", "image effect", "parameter", "multithread", "message"};
  if (g_trap_calls.fetch_add(1) == 0) g_first_trap = Format("%s suite slot %d", kTables[Table], Slot);
  return kErrUnsupported;
}

// The index sequence expands into one assignment per slot, each with its own instance of Trap.
template <int Table, size_t... Slots>
void FillTraps(void** table, std::index_sequence<Slots...>) {
  ((table[Slots] = reinterpret_cast<void*>(&Trap<Table, static_cast<int>(Slots)>)), ...);
}

// The cast drops the function's signature, so the compiler cannot tell whether a function fits its
// slot. Every pairing in BuildTables has to be checked by eye.
template <typename F>
void Put(void** table, size_t slot, F* fn) {
  static_assert(sizeof(fn) == 8, "function pointers are 8 bytes");
  table[slot] = reinterpret_cast<void*>(fn);
}

// ---- effects, clips, parameters, images -------------------------------------------------------

struct Param {
  std::string type, name;
  PropSet props;
  // Integers and choices are kept here as doubles too; WriteValue converts them when they are
  // read.
  double value[3] = {0, 0, 0};
  // Only the number of keys and their times reach the plug-in. The key values play no part in
  // reads, which return `value` at any time.
  std::vector<std::pair<double, double>> keys;  // time, value of the first number
  // Makes each read of this parameter return kErrUnknown, as from a host that cannot deliver it.
  bool fail_reads = false;
};

struct ParamSet {
  // The plug-in holds raw pointers to these parameters and their property sets. Owning them
  // through unique_ptr keeps the addresses fixed while the vector grows.
  std::vector<std::unique_ptr<Param>> params;
  PropSet props;
  Param* Find(const std::string& name) {
    for (auto& p : params)
      if (p->name == name) return p.get();
    return nullptr;
  }
};

struct Clip {
  std::string name;
  PropSet props;
  PropSet* image = nullptr;  // what clipGetImage hands out during a render
};

// Its address is the handle the plug-in receives, so an Effect must stay where it is from creation
// to destruction. It cannot be copied either, because the property sets carry a mutex.
struct Effect {
  PropSet props;
  ParamSet params;
  std::map<std::string, std::unique_ptr<Clip>> clips;
};

// Run-wide totals, never reset: a check takes the count before an action and compares it
// afterwards. They are atomic because renders run on several threads.
std::atomic<int> g_images_got{0}, g_images_released{0};
std::atomic<int> g_multithread_calls{0};
std::vector<std::string> g_messages;
std::mutex g_message_lock;
// The project window the region-of-definition answers use.
double g_project[4] = {0, 0, 0, 0};

// Handles are plain addresses of the host's objects, cast back without a check. An effect handle
// must be an Effect, a parameter set handle a ParamSet and a property set handle a PropSet, or the
// cast reads the wrong memory.
int GetPropertySet(void* effect, void** out) {
  if (!effect || !out) return kErrBadHandle;
  *out = &static_cast<Effect*>(effect)->props;
  return kOK;
}
int GetParamSet(void* effect, void** out) {
  if (!effect || !out) return kErrBadHandle;
  *out = &static_cast<Effect*>(effect)->params;
  return kOK;
}
// Defining a name a second time gives back the clip that exists, whereas ParamDefine refuses a
// repeated name with kErrExists.
int ClipDefine(void* effect, const char* name, void** out) {
  if (!effect || !name || !out) return kErrBadHandle;
  auto& clip = static_cast<Effect*>(effect)->clips[name];
  if (!clip) clip = std::make_unique<Clip>();
  clip->name = name;
  *out = &clip->props;
  return kOK;
}
// The clip handle is required and the property set optional: a plug-in may pass null for the
// latter.
int ClipGetHandle(void* effect, const char* name, void** clip_out, void** props_out) {
  if (!effect || !name || !clip_out) return kErrBadHandle;
  auto& clips = static_cast<Effect*>(effect)->clips;
  auto it = clips.find(name);
  if (it == clips.end()) return kErrUnknown;
  *clip_out = it->second.get();
  if (props_out) *props_out = &it->second->props;
  return kOK;
}
int ClipGetPropertySet(void* clip, void** out) {
  if (!clip || !out) return kErrBadHandle;
  *out = &static_cast<Clip*>(clip)->props;
  return kOK;
}
// One per thread, so that simultaneous renders of the same clip each get their own image. The
// threads MultiThread starts have a null here, so the plug-in has to fetch the image on the thread
// that received the render action and not in its workers.
thread_local PropSet* t_render_image = nullptr;  // the image of the render on this thread
// Clip and time are ignored: during a render any clip yields that render's output image. Outside
// one there is nothing to give and the answer is kFailed.
int ClipGetImage(void* clip, double, const void*, void** out) {
  if (!clip || !out) return kErrBadHandle;
  if (!t_render_image) return kFailed;
  ++g_images_got;
  *out = t_render_image;
  return kOK;
}
// Only counts. The memory belongs to the HostImage, so nothing is freed, and RenderCase compares
// the count with the images handed out.
int ClipReleaseImage(void* image) {
  if (!image) return kErrBadHandle;
  ++g_images_released;
  return kOK;
}
// Gives the project window of the instance built last, whichever clip is asked about, because
// g_project is shared by all instances.
int ClipGetRoD(void* clip, double, double* rect) {
  if (!clip || !rect) return kErrBadHandle;
  std::memcpy(rect, g_project, sizeof g_project);
  return kOK;
}
// 0 means "carry on": this host never asks for a render to stop.
int Abort(void*) { return 0; }

// The new parameter's property set goes back through `props` for the plug-in to fill in. Moving
// the unique_ptr into the vector afterwards leaves that address valid.
int ParamDefine(void* set, const char* type, const char* name, void** props) {
  if (!set || !type || !name) return kErrBadHandle;
  ParamSet* s = static_cast<ParamSet*>(set);
  if (s->Find(name)) return kErrExists;
  auto p = std::make_unique<Param>();
  p->type = type;
  p->name = name;
  p->props.SetS("OfxParamPropType", {type});
  if (props) *props = &p->props;
  s->params.push_back(std::move(p));
  return kOK;
}
int ParamGetHandle(void* set, const char* name, void** out, void** props) {
  if (!set || !name || !out) return kErrBadHandle;
  Param* p = static_cast<ParamSet*>(set)->Find(name);
  if (!p) return kErrUnknown;
  *out = p;
  if (props) *props = &p->props;
  return kOK;
}
int ParamSetGetPropertySet(void* set, void** out) {
  if (!set || !out) return kErrBadHandle;
  *out = &static_cast<ParamSet*>(set)->props;
  return kOK;
}
int ParamGetPropertySet(void* param, void** out) {
  if (!param || !out) return kErrBadHandle;
  *out = &static_cast<Param*>(param)->props;
  return kOK;
}
// Writes through the pointers the plug-in passed after the time. Integers, choices and booleans
// take one int pointer; doubles take one, two or three double pointers by type. Groups and pages
// have no value and give kErrValue. A new type must be matched to its pointer kind here, since
// va_arg cannot check it.
int WriteValue(Param* p, va_list args) {
  if (p->fail_reads) return kErrUnknown;
  if (p->type == kInteger || p->type == kChoice || p->type == "OfxParamTypeBoolean") {
    *va_arg(args, int*) = static_cast<int>(p->value[0]);
    return kOK;
  }
  const int n = p->type == kDouble2D ? 2 : p->type == kColour ? 3 : p->type == kDouble ? 1 : 0;
  if (n == 0) return kErrValue;
  for (int k = 0; k < n; ++k) *va_arg(args, double*) = p->value[k];
  return kOK;
}
std::atomic<int> g_value_reads{0};
// The time is not used to pick a value: parameters are constant over time on this host, even when
// they have keys.
int ParamGetValueAtTime(void* param, double time, ...) {
  if (!param) return kErrBadHandle;
  ++g_value_reads;
  va_list args;
  va_start(args, time);
  const int s = WriteValue(static_cast<Param*>(param), args);
  va_end(args);
  return s;
}
int ParamGetNumKeys(void* param, unsigned int* out) {
  if (!param || !out) return kErrBadHandle;
  *out = static_cast<unsigned int>(static_cast<Param*>(param)->keys.size());
  return kOK;
}
int ParamGetKeyTime(void* param, unsigned int nth, double* out) {
  if (!param || !out) return kErrBadHandle;
  const auto& keys = static_cast<Param*>(param)->keys;
  if (nth >= keys.size()) return kErrBadIndex;
  *out = keys[nth].first;
  return kOK;
}

thread_local bool t_spawned = false;
thread_local unsigned int t_thread_index = 0;
// Runs fn on n new threads and returns when all are done, so `arg` may live on the caller's stack.
// A call from inside such a thread is refused with kErrExists. The thread-local marks need no
// reset because the threads end with the call, and n may exceed what NumCPUs reports.
int MultiThread(void (*fn)(unsigned int, unsigned int, void*), unsigned int n, void* arg) {
  if (!fn) return kErrBadHandle;
  if (t_spawned) return kErrExists;
  ++g_multithread_calls;
  std::vector<std::thread> threads;
  for (unsigned int i = 0; i < n; ++i)
    threads.emplace_back([=] {
      t_spawned = true;
      t_thread_index = i;
      fn(i, n, arg);
    });
  for (auto& t : threads) t.join();
  return kOK;
}
// Kept between 2 and 8. hardware_concurrency may return 0 when it does not know, which becomes 2;
// a machine with 64 threads reports 8.
int NumCPUs(unsigned int* out) {
  if (!out) return kErrBadHandle;
  *out = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  return kOK;
}
int ThreadIndex(unsigned int* out) {
  if (!out) return kErrBadHandle;
  *out = t_thread_index;
  return kOK;
}
int IsSpawnedThread() { return t_spawned ? 1 : 0; }

// Formats at most 1023 characters and cuts the rest. The lock is needed because messages may come
// from several threads. HostileRenders watches the length of g_messages to see that a failed
// render said something.
void Record(const char* type, const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format ? format : "", args);
  std::lock_guard<std::mutex> hold(g_message_lock);
  g_messages.push_back(std::string(type ? type : "?") + ": " + text);
}
int Message(void*, const char* type, const char*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Record(type, format, args);
  va_end(args);
  return kOK;
}
// Unlike Message, which ignores its handle, a persistent message needs an instance to belong to
// and is refused without one.
int SetPersistentMessage(void* instance, const char* type, const char*, const char* format, ...) {
  if (!instance) return kErrBadHandle;
  va_list args;
  va_start(args, format);
  Record(type, format, args);
  va_end(args);
  return kOK;
}
int ClearPersistentMessage(void* instance) { return instance ? kOK : kErrBadHandle; }

// ---- the host record and its suites --------------------------------------------------------------

void* g_property_suite[PropertySlots::kCount];
void* g_effect_suite[EffectSlots::kCount];
void* g_param_suite[ParamSlots::kCount];
void* g_thread_suite[ThreadSlots::kCount];
void* g_message_suite[MessageSlots::kCount];

// The address of this set is also the host handle: BuildHostRecord stores it and FetchSuite
// answers to no other.
PropSet g_host_props;
bool g_offer_suites = true;        // false: a host without any suite
bool g_offer_multithread = true;
std::vector<std::string> g_fetched;  // "name vN" for each suite handed out

// The two flags are read at each call, so main can change what the host offers between load
// actions without calling setHost again. An unknown name or version gives null, and only suites
// really handed out are added to g_fetched.
const void* FetchSuite(void* host, const char* name, int version) {
  if (host != &g_host_props || !name) return nullptr;
  const std::string n = name;
  const void* table = nullptr;
  if (!g_offer_suites) return nullptr;
  if (n == "OfxPropertySuite" && version == 1) table = g_property_suite;
  if (n == "OfxImageEffectSuite" && version == 1) table = g_effect_suite;
  if (n == "OfxParameterSuite" && version == 1) table = g_param_suite;
  if (n == "OfxMultiThreadSuite" && version == 1 && g_offer_multithread) table = g_thread_suite;
  if (n == "OfxMessageSuite" && (version == 1 || version == 2)) table = g_message_suite;
  if (table) g_fetched.push_back(n + " v" + std::to_string(version));
  return table;
}

// Traps go into every slot first and the served functions then replace some of them; the other way
// round the traps would wipe those out. It has to run before the plug-in can fetch a suite.
void BuildTables() {
  FillTraps<0>(g_property_suite, std::make_index_sequence<PropertySlots::kCount>{});
  FillTraps<1>(g_effect_suite, std::make_index_sequence<EffectSlots::kCount>{});
  FillTraps<2>(g_param_suite, std::make_index_sequence<ParamSlots::kCount>{});
  FillTraps<3>(g_thread_suite, std::make_index_sequence<ThreadSlots::kCount>{});
  FillTraps<4>(g_message_suite, std::make_index_sequence<MessageSlots::kCount>{});
  using namespace PropertySlots;
  Put(g_property_suite, kSetPointer, PropSetPointer);
  Put(g_property_suite, kSetString, PropSetString);
  Put(g_property_suite, kSetDouble, PropSetDouble);
  Put(g_property_suite, kSetInt, PropSetInt);
  Put(g_property_suite, kSetStringN, PropSetStringN);
  Put(g_property_suite, kSetDoubleN, PropSetDoubleN);
  Put(g_property_suite, kSetIntN, PropSetIntN);
  Put(g_property_suite, kGetPointer, PropGetPointer);
  Put(g_property_suite, kGetString, PropGetString);
  Put(g_property_suite, kGetDouble, PropGetDouble);
  Put(g_property_suite, kGetInt, PropGetInt);
  Put(g_property_suite, kGetDoubleN, PropGetDoubleN);
  Put(g_property_suite, kGetIntN, PropGetIntN);
  Put(g_property_suite, kGetDimension, PropGetDimension);
  Put(g_effect_suite, EffectSlots::kGetPropertySet, GetPropertySet);
  Put(g_effect_suite, EffectSlots::kGetParamSet, GetParamSet);
  Put(g_effect_suite, EffectSlots::kClipDefine, ClipDefine);
  Put(g_effect_suite, EffectSlots::kClipGetHandle, ClipGetHandle);
  Put(g_effect_suite, EffectSlots::kClipGetPropertySet, ClipGetPropertySet);
  Put(g_effect_suite, EffectSlots::kClipGetImage, ClipGetImage);
  Put(g_effect_suite, EffectSlots::kClipReleaseImage, ClipReleaseImage);
  Put(g_effect_suite, EffectSlots::kClipGetRegionOfDefinition, ClipGetRoD);
  Put(g_effect_suite, EffectSlots::kAbort, Abort);
  Put(g_param_suite, ParamSlots::kDefine, ParamDefine);
  Put(g_param_suite, ParamSlots::kGetHandle, ParamGetHandle);
  Put(g_param_suite, ParamSlots::kSetGetPropertySet, ParamSetGetPropertySet);
  Put(g_param_suite, ParamSlots::kGetPropertySet, ParamGetPropertySet);
  Put(g_param_suite, ParamSlots::kGetValueAtTime, ParamGetValueAtTime);
  Put(g_param_suite, ParamSlots::kGetNumKeys, ParamGetNumKeys);
  Put(g_param_suite, ParamSlots::kGetKeyTime, ParamGetKeyTime);
  Put(g_thread_suite, ThreadSlots::kMultiThread, MultiThread);
  Put(g_thread_suite, ThreadSlots::kNumCPUs, NumCPUs);
  Put(g_thread_suite, ThreadSlots::kIndex, ThreadIndex);
  Put(g_thread_suite, ThreadSlots::kIsSpawnedThread, IsSpawnedThread);
  Put(g_message_suite, MessageSlots::kMessage, Message);
  Put(g_message_suite, MessageSlots::kSetPersistent, SetPersistentMessage);
  Put(g_message_suite, MessageSlots::kClearPersistent, ClearPersistentMessage);

  g_host_props.SetS("OfxPropName", {"net.example.ofx_test_host"});
  g_host_props.SetS("OfxPropLabel", {"OFX test host"});
  g_host_props.SetI("OfxPropAPIVersion", {1, 4});
  // The host offers the filter context too, although the effect is expected to list only the other
  // two and to refuse this one.
  g_host_props.SetS("OfxImageEffectPropSupportedContexts", {kGenerator, kGeneral, kFilter});
  g_host_props.SetS("OfxImageEffectPropSupportedPixelDepths", {kByte, kShort, kFloat});
  g_host_props.SetS("OfxImageEffectPropSupportedComponents", {kRGBA, kRGB});
  g_host_props.SetI("OfxImageEffectPropSupportsTiles", {1});
  g_host_props.SetI("OfxImageEffectPropSupportsMultiResolution", {1});
}

// The host record, as raw bytes at this host's offsets.
alignas(8) uint8_t g_host_record[HostRecord::kSize];
// Copies both pointers into raw bytes at this host's own offsets, so no struct declaration decides
// the layout. The bytes are static because the plug-in gets their address and may keep it.
void BuildHostRecord() {
  void* host = &g_host_props;
  const void* (*fetch)(void*, const char*, int) = FetchSuite;
  std::memcpy(g_host_record + HostRecord::kHost, &host, 8);
  std::memcpy(g_host_record + HostRecord::kFetchSuite, &fetch, 8);
}

// ---- the plug-in ---------------------------------------------------------------------------------

using MainEntry = int (*)(const char*, const void*, void*, void*);
using SetHost = void (*)(void*);
// Both are null until LoadPlugin has read them from the record, so Call() must not be used before
// that succeeds.
MainEntry g_main = nullptr;
SetHost g_set_host = nullptr;

#ifdef _WIN32
HMODULE g_library = nullptr;
void* Symbol(const char* name) { return reinterpret_cast<void*>(GetProcAddress(g_library, name)); }
bool OpenLibrary(const std::string& path) { return (g_library = LoadLibraryA(path.c_str())) != nullptr; }
void CloseLibrary() { FreeLibrary(g_library); }
#else
void* g_library = nullptr;
void* Symbol(const char* name) { return dlsym(g_library, name); }
// RTLD_NOW resolves all undefined functions while loading, so an unresolved one makes the load
// fail instead of ending the run in the middle of a render. RTLD_LOCAL keeps the plug-in's symbols
// out of the lookup for other libraries.
bool OpenLibrary(const std::string& path) { return (g_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) != nullptr; }
void CloseLibrary() { dlclose(g_library); }
#endif

// Copies a field out of the record instead of casting the address, which avoids alignment and
// aliasing rules.
template <typename T>
T At(const uint8_t* record, size_t offset) {
  T v;
  std::memcpy(&v, record + offset, sizeof v);
  return v;
}

// Every action except the null one in main goes through here, with the argument sets left null
// unless given.
int Call(const char* action, const void* handle, PropSet* in = nullptr, PropSet* out = nullptr) {
  return g_main(action, handle, in, out);
}

// Reports each step as a check and returns false as soon as the next step would use a null
// pointer. A wrong identifier or version is only counted as a failure, and the run goes on.
bool LoadPlugin(const std::string& path) {
  Check(OpenLibrary(path), "loads " + path);
  if (!g_library) return false;
  using Count = int (*)();
  using Get = const uint8_t* (*)(int);
  auto count = reinterpret_cast<Count>(Symbol("OfxGetNumberOfPlugins"));
  auto get = reinterpret_cast<Get>(Symbol("OfxGetPlugin"));
  Check(count && get, "exports OfxGetNumberOfPlugins and OfxGetPlugin");
  if (!count || !get) return false;
  Check(count() == 1, Format("OfxGetNumberOfPlugins is 1 (%d)", count()));
  // One index on either side of the only valid one, to see that the plug-in tests both bounds.
  Check(get(1) == nullptr && get(-1) == nullptr, "OfxGetPlugin(1) and OfxGetPlugin(-1) are null");
  const uint8_t* record = get(0);
  Check(record != nullptr, "OfxGetPlugin(0) gives a record");
  if (!record) return false;
  const char* api = At<const char*>(record, PluginRecord::kApi);
  const char* id = At<const char*>(record, PluginRecord::kIdentifier);
  Check(api && std::strcmp(api, "OfxImageEffectPluginAPI") == 0, Format("plug-in API \"%s\"", api ? api : "(null)"));
  Check(At<int32_t>(record, PluginRecord::kApiVersion) == 1, "API version 1");
  Check(id && std::strcmp(id, "example.tavoric.Nerilune") == 0, Format("identifier \"%s\"", id ? id : "(null)"));
  Check(At<uint32_t>(record, PluginRecord::kVersionMajor) == 1 && At<uint32_t>(record, PluginRecord::kVersionMinor) == 0,
        Format("version %u.%u", At<uint32_t>(record, PluginRecord::kVersionMajor),
               At<uint32_t>(record, PluginRecord::kVersionMinor)));
  g_set_host = At<SetHost>(record, PluginRecord::kSetHost);
  g_main = At<MainEntry>(record, PluginRecord::kMainEntry);
  Check(g_set_host && g_main, "setHost and mainEntry are set");
  return g_set_host && g_main;
}

// ---- describing ----------------------------------------------------------------------------------

bool Near(double a, double b) { return std::isnan(b) || std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

void CheckDescriptor(Effect& d) {
  const PropSet& p = d.props;
  Check(p.S("OfxPropLabel") == "Nerilune", "label \"" + p.S("OfxPropLabel") + "\"");
  // Compares the whole list, so the order and the number of entries count as well.
  Check(p.Strings("OfxImageEffectPropSupportedContexts") == std::vector<std::string>{kGenerator, kGeneral},
        "contexts Generator and General");
  Check(p.Strings("OfxImageEffectPropSupportedPixelDepths") == std::vector<std::string>{kByte, kShort, kFloat},
        "depths byte, short and float");
  Check(p.S("OfxImageEffectPluginRenderThreadSafety") == "OfxImageEffectRenderFullySafe", "fully thread-safe renders");
  Check(p.I("OfxImageEffectPluginPropHostFrameThreading") == 0, "spreads frames over threads itself");
  Check(p.I("OfxImageEffectPropSupportsTiles") == 1 && p.I("OfxImageEffectPropSupportsMultiResolution") == 1,
        "tiles and multiple resolutions");
  const std::string about = p.S("OfxPropPluginDescription");
  Check(about.find("Nerilune") != std::string::npos && about.find("Tavoric") != std::string::npos,
        "description carries the About text (" + about.substr(0, about.find('\n')) + "...)");
  // kExpectedParams has 23 entries, four of them groups. That leaves 19 with a value, so a new
  // parameter changes this number too.
  Check(p.Strings("OfxImageEffectPropClipPreferencesSlaveParam").size() == 19,
        "every parameter with a value re-runs clip preferences");
}

// Looks each expected parameter up by name and collects everything wrong with it before reporting,
// so one run shows all deviations on one line per parameter.
void CheckParams(Effect& d, const std::string& context) {
  ParamSet& set = d.params;
  size_t n = 0;
  for (const ExpectedParam& e : kExpectedParams) {
    Param* p = set.Find(e.name);
    std::vector<std::string> problems;
    if (!p) {
      // An absent parameter is reported and left out of n, so the count at the end compares only
      // with those that were found.
      Check(false, context + ": parameter \"" + std::string(e.name) + "\" defined");
      continue;
    }
    ++n;
    if (p->type != e.type) problems.push_back("type " + p->type);
    if (p->props.S("OfxParamPropParent", 0) != (e.parent[0] ? e.parent : "(none)"))
      problems.push_back("parent " + p->props.S("OfxParamPropParent"));
    if (p->props.S("OfxPropLabel") != e.name) problems.push_back("label " + p->props.S("OfxPropLabel"));
    // The script name must be present as well as well-formed: an unset one reads as "(none)", and
    // its parentheses are not among the allowed characters.
    const std::string script = p->props.S("OfxParamPropScriptName");
    if (script.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
      problems.push_back("script name " + script);
    if (e.type == kDouble || e.type == kDouble2D || e.type == kColour) {
      const int dims = e.type == kDouble ? 1 : e.type == kDouble2D ? 2 : 3;
      // Near() takes a relative tolerance of 1e-9, which absorbs rounding in fractions such as
      // 0x27 / 255.0. A default that was never set reads as NaN and is reported.
      for (int k = 0; k < dims; ++k)
        if (!Near(p->props.D("OfxParamPropDefault", static_cast<size_t>(k)), e.defaults[k]))
          problems.push_back(Format("default[%d] %g", k, p->props.D("OfxParamPropDefault", static_cast<size_t>(k))));
    }
    if (e.type == kDouble) {
      if (!Near(p->props.D("OfxParamPropMin"), e.min) || !Near(p->props.D("OfxParamPropMax"), e.max))
        problems.push_back(Format("range %g..%g", p->props.D("OfxParamPropMin"), p->props.D("OfxParamPropMax")));
      if (!Near(p->props.D("OfxParamPropDisplayMin"), e.display_min) ||
          !Near(p->props.D("OfxParamPropDisplayMax"), e.display_max))
        problems.push_back(Format("display range %g..%g", p->props.D("OfxParamPropDisplayMin"),
                                  p->props.D("OfxParamPropDisplayMax")));
    }
    // Integer properties are read with I(), so an integer parameter whose range was stored as
    // doubles fails here. The comparison is exact.
    if (e.type == kInteger &&
        (p->props.I("OfxParamPropDefault") != e.defaults[0] || p->props.I("OfxParamPropMin") != e.min ||
         p->props.I("OfxParamPropMax") != e.max || p->props.I("OfxParamPropDisplayMin") != e.display_min ||
         p->props.I("OfxParamPropDisplayMax") != e.display_max))
      problems.push_back("integer default or ranges");
    if (e.double_type && p->props.S("OfxParamPropDoubleType") != e.double_type)
      problems.push_back("double type " + p->props.S("OfxParamPropDoubleType"));
    if (e.type == kDouble2D && p->props.S("OfxParamPropDefaultCoordinateSystem") != "OfxParamCoordinatesNormalised")
      problems.push_back("default coordinates " + p->props.S("OfxParamPropDefaultCoordinateSystem"));
    if (e.type == kChoice) {
      const std::vector<std::string> want(std::begin(kOutputChoices), std::end(kOutputChoices));
      if (p->props.Strings("OfxParamPropChoiceOption") != want) problems.push_back("choices");
      if (p->props.I("OfxParamPropDefault") != 0) problems.push_back("default choice");
    }
    CheckList(context + ": \"" + std::string(e.name) + "\" " + e.type + (e.parent[0] ? " in " : "") + e.parent,
              problems);
  }
  // Pages hold no value and are left out. With all 23 expected entries found, one parameter too
  // many makes 24 against 23 and fails.
  size_t values = 0;
  for (auto& p : set.params) values += p->type != "OfxParamTypePage" ? 1 : 0;
  Check(values == n, Format("%s: %zu parameters and groups, none besides the expected", context.c_str(), values));
  // The nine children are Pattern Size, Position, Rotation, Random Seed, the four groups and
  // Output. Parameters inside a group are not listed on the page themselves.
  Param* page = set.Find("Controls");
  Check(page && page->type == "OfxParamTypePage" && page->props.Strings("OfxParamPropPageChild").size() == 9,
        context + ": one page of the top-level parameters and groups");
}

// ---- instances and renders -------------------------------------------------------------------------

struct Instance {
  Effect effect;
  // The descriptor's parameters, values from their defaults (positions
  // normalised to the project, as hosts do).
  void Build(Effect& descriptor, const std::string& context, double width, double height, double par, double fps) {
    effect.props.SetS("OfxPropType", {"OfxTypeImageEffectInstance"});
    effect.props.SetS("OfxImageEffectPropContext", {context});
    effect.props.SetD("OfxImageEffectPropProjectSize", {width, height});
    effect.props.SetD("OfxImageEffectPropProjectOffset", {0, 0});
    effect.props.SetD("OfxImageEffectPropProjectExtent", {width, height});
    effect.props.SetD("OfxImageEffectPropPixelAspectRatio", {par});
    effect.props.SetD("OfxImageEffectPropFrameRate", {fps});
    effect.props.SetI("OfxPropIsInteractive", {0});
    // Gives the instance clips of its own under the descriptor's names. Frame rate, pixel aspect
    // and components are set afresh, and nothing else is taken over from the descriptor's clips.
    for (auto& [name, clip] : descriptor.clips) {
      auto& c = effect.clips[name];
      c = std::make_unique<Clip>();
      c->name = name;
      c->props.SetD("OfxImageEffectPropFrameRate", {fps});
      c->props.SetD("OfxImagePropPixelAspectRatio", {par});
      c->props.SetS("OfxImageEffectPropComponents", {kRGBA});
    }
    for (auto& d : descriptor.params.params) {
      auto p = std::make_unique<Param>();
      p->type = d->type;
      p->name = d->name;
      // Copies only the map inside, because a PropSet holds a mutex and cannot be copied whole.
      p->props.props = d->props.props;
      // Takes as many numbers as the default has. A parameter without a default, such as a group,
      // keeps its zeros.
      for (int k = 0; k < 3; ++k) {
        const Property* def = d->props.Find("OfxParamPropDefault");
        if (!def) break;
        if (def->type == 'd' && static_cast<size_t>(k) < def->doubles.size()) p->value[k] = def->doubles[static_cast<size_t>(k)];
        if (def->type == 'i' && static_cast<size_t>(k) < def->ints.size()) p->value[k] = def->ints[static_cast<size_t>(k)];
      }
      // A normalised default of 0.5, 0.5 becomes 960, 540 in a 1920x1080 project. From then on the
      // plug-in reads project coordinates and no fractions.
      if (p->type == kDouble2D && d->props.S("OfxParamPropDefaultCoordinateSystem") == "OfxParamCoordinatesNormalised") {
        p->value[0] *= width;
        p->value[1] *= height;
      }
      effect.params.params.push_back(std::move(p));
    }
    // Shared by all instances: ClipGetRoD reports the size given to the latest Build.
    g_project[0] = 0;
    g_project[1] = 0;
    g_project[2] = width;
    g_project[3] = height;
  }
  Param* P(const std::string& name) { return effect.params.Find(name); }
};

// A parameter value for a render, and the same value as the command's --set.
struct Setting {
  const char* param;
  // In the host's units: colours from 0 to 1, positions in project pixels counted from the bottom.
  // Numbers not given are 0.
  double value[3];
  const char* command;  // "Name=value" for --set, or null when the value has none
};

// One frame: what the host asks for, and the command options for the same picture.
struct FrameCase {
  // Used for check lines, for the dump's file name and as the key in main's map of frames, so it
  // must be unique and fit for a file name.
  const char* name;
  int depth;
  int width, height;      // the layer, full-resolution pixels
  int par_num, par_den;   // pixel aspect
  int scale_den;          // render scale 1 / scale_den (the command's --resolution)
  double frame;
  double fps;
  const char* fps_text;   // the same rate for --fps
  int window[4];          // x1, y1, x2, y2 in the host's pixels (bottom-up); all 0: the whole frame
  bool negative_rows;     // rows laid out top-down (negative row bytes)
  std::vector<Setting> settings;
};

// Indexed by scale_den, with an unused first entry. A FrameCase may therefore use scales 1 to 4
// only, unless a name is added here.
const char* kResolutions[] = {"", "full", "half", "third", "quarter"};

// Each case states one picture twice, for the host and for the command, and both halves must be
// changed together. main picks entries 0 and 3 by position, as byte_full and byte_tile, so new
// cases belong at the end.
std::vector<FrameCase> FrameCases() {
  // Position 80, 135 in a 320x180 project is 25% from the left and, counted from the bottom, 75%
  // up, which the command writes as 25% from the top. The infinite values pair with the ends of
  // the parameter's range, 400 and 0, and choice 7 with the last of the three outputs.
  return {
      {"byte_full", 8, 320, 180, 1, 1, 1, 0, 24, "24", {0, 0, 0, 0}, false, {}},
      {"short_lines", 16, 320, 180, 1, 1, 1, 12, 24, "24", {0, 0, 0, 0}, false,
       {{"Pattern Size", {150}, "Pattern Size=150"},
        {"Output", {1}, "Output=Lines Only"},
        {"Line Color", {1, 0.5, 0}, "Line Color=255,128,0"}}},
      {"float_position", 32, 320, 180, 1, 1, 1, 5, 30000.0 / 1001, "30000/1001", {0, 0, 0, 0}, false,
       {{"Position", {80, 135}, "Position=25%,25%"},
        {"Rotation", {30}, "Rotation=30"},
        {"Cell Color", {0.2, 0.4, 1}, "Cell Color=51,102,255"},
        {"Random Seed", {7}, "Random Seed=7"}}},
      {"byte_tile", 8, 320, 180, 1, 1, 1, 3, 25, "25", {40, 30, 200, 120}, false,
       {{"Evolution Speed", {3.5}, "Evolution Speed=3.5"}}},
      {"float_half_tile", 32, 320, 180, 1, 1, 2, 2, 24, "24", {10, 20, 90, 70}, false,
       {{"Output", {2}, "Output=Height Map"}}},
      {"short_half_top_down", 16, 320, 180, 1, 1, 2, 48, 24, "24", {0, 0, 0, 0}, true,
       {{"Evolution", {90}, "Evolution=90"}}},
      {"byte_anamorphic", 8, 160, 180, 2, 1, 1, 7, 24, "24", {0, 0, 0, 0}, false,
       {{"Pattern Size", {120}, "Pattern Size=120"}}},
      {"float_third_odd", 32, 301, 163, 1, 1, 3, 1, 24, "24", {0, 0, 0, 0}, false, {}},
      {"byte_infinite", 8, 240, 136, 1, 1, 1, 0, 24, "24", {0, 0, 0, 0}, false,
       {{"Wave Amount", {std::numeric_limits<double>::infinity()}, "Wave Amount=400"},
        {"Bubble Amount", {-std::numeric_limits<double>::infinity()}, "Bubble Amount=0"},
        {"Output", {7}, "Output=Height Map"}}},
  };
}

// Rounds up, so a partly covered last pixel counts: 301x163 at a third gives 101x55. The sizes
// here are positive, which the formula needs.
int Ceil(int size, int den) { return (size + den - 1) / den; }

// An output image the host owns: bounds the frame at the render scale, each
// byte preset so that writes outside the window and past the rows show.
struct HostImage {
  static constexpr uint8_t kFill = 0xCD;
  // Makes the row length differ from width times pixel size, so a plug-in that works out row
  // starts from the width instead of the row bytes writes in the wrong place.
  static constexpr int kPadding = 24;
  std::vector<uint8_t> bytes;
  int bounds[4] = {0, 0, 0, 0};
  int pixel_bytes = 4, row_bytes = 0;
  uint8_t* data = nullptr;  // pixel (bounds x1, y1)
  PropSet props;

  // Also fills the property set the plug-in will read. Tests that need a broken image call this
  // first and then overwrite single properties.
  void Allocate(int width, int height, int depth, bool negative, double par = 1) {
    bounds[2] = width;
    bounds[3] = height;
    // Four channels of depth / 8 bytes each: 4 bytes per pixel at 8 bits, 8 at 16 bits and 16 at
    // float.
    pixel_bytes = depth / 2;
    const int stride = width * pixel_bytes + kPadding;
    bytes.assign(static_cast<size_t>(stride) * static_cast<size_t>(std::max(height, 1)), kFill);
    // With negative rows the bottom row, y = 0, lies last in memory and y climbs towards the
    // start. For 160x90 at 16 bits the stride is 160 * 8 + 24 = 1304, so `data` points 89 * 1304 =
    // 116056 bytes in.
    row_bytes = negative ? -stride : stride;
    data = negative ? bytes.data() + static_cast<size_t>(stride) * static_cast<size_t>(height - 1) : bytes.data();
    props.SetS("OfxPropType", {"OfxTypeImage"});
    props.SetP("OfxImagePropData", data);
    props.SetI("OfxImagePropBounds", {0, 0, width, height});
    props.SetI("OfxImagePropRegionOfDefinition", {0, 0, width, height});
    props.SetI("OfxImagePropRowBytes", {row_bytes});
    props.SetS("OfxImageEffectPropPixelDepth", {depth == 8 ? kByte : depth == 16 ? kShort : kFloat});
    props.SetS("OfxImageEffectPropComponents", {kRGBA});
    props.SetS("OfxImageEffectPropPreMultiplication", {"OfxImageAlphaUnPremultiplied"});
    props.SetS("OfxImagePropField", {"OfxFieldNone"});
    props.SetD("OfxImagePropPixelAspectRatio", {par});
    props.SetD("OfxImageEffectPropRenderScale", {1, 1});
  }
  // y counts from the bottom. The arithmetic is signed so that negative row bytes step backwards
  // through the buffer.
  uint8_t* Pixel(int x, int y) { return data + static_cast<ptrdiff_t>(y) * row_bytes + static_cast<ptrdiff_t>(x) * pixel_bytes; }
  // Bytes outside the window (and in the padding) that changed.
  size_t StrayWrites(const int window[4]) const {
    size_t stray = 0;
    const int stride = std::abs(row_bytes);
    // Goes through the padding as well as the pixels. Dividing the byte offset by the pixel size
    // gives the column, and the first term of `inside` is what keeps padding from counting as a
    // column of the window.
    for (int y = 0; y < bounds[3]; ++y) {
      const uint8_t* row = data + static_cast<ptrdiff_t>(y) * row_bytes;
      for (int b = 0; b < stride; ++b) {
        const int x = b / pixel_bytes;
        const bool inside = b < bounds[2] * pixel_bytes && x >= window[0] && x < window[2] && y >= window[1] && y < window[3];
        if (!inside && row[b] != kFill) ++stray;
      }
    }
    return stray;
  }
};

// Kept apart from RenderInto so that HostileRenders can build a complete set of arguments and then
// take one away.
void RenderArgs(PropSet& args, double frame, double scale, const int window[4]) {
  args.SetD("OfxPropTime", {frame});
  args.SetD("OfxImageEffectPropRenderScale", {scale, scale});
  args.SetI("OfxImageEffectPropRenderWindow", {window[0], window[1], window[2], window[3]});
  args.SetS("OfxImageEffectPropFieldToRender", {"OfxFieldNone"});
  args.SetI("OfxImageEffectPropSequentialRenderStatus", {0});
  args.SetI("OfxImageEffectPropInteractiveRenderStatus", {0});
  args.SetI("OfxImageEffectPropRenderQualityDraft", {0});
}

// Renders into `image` on this thread.
int RenderInto(Instance& inst, HostImage& image, double frame, double scale, const int window[4]) {
  PropSet args;
  RenderArgs(args, frame, scale, window);
  // ClipGetImage can answer only while this is set. Clearing it after the call means that a later
  // action on this thread gets no image, and that no pointer to a destroyed HostImage stays
  // behind.
  t_render_image = &image.props;
  const int status = Call(kRender, &inst.effect, &args, nullptr);
  t_render_image = nullptr;
  return status;
}

// The window's pixels from the top row down, as the dump holds them.
std::vector<uint8_t> WindowPixels(HostImage& image, const int window[4]) {
  std::vector<uint8_t> out;
  // Host rows count upwards, so the top row of the window is y2 - 1. For byte_tile the loop runs
  // from row 119 down to row 30, giving 90 rows without padding, whichever way the image lies in
  // memory.
  for (int y = window[3] - 1; y >= window[1]; --y) {
    const uint8_t* p = image.Pixel(window[0], y);
    out.insert(out.end(), p, p + static_cast<size_t>(window[2] - window[0]) * static_cast<size_t>(image.pixel_bytes));
  }
  return out;
}

// The three header numbers are written in the machine's own byte order, which is little-endian on
// the platforms this host builds for. The stream is tested once at the end, since a failed open or
// write leaves it in a failed state.
void WriteDump(const std::string& path, int width, int height, int depth, const std::vector<uint8_t>& pixels) {
  std::ofstream out(path, std::ios::binary);
  const uint32_t header[3] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                              static_cast<uint32_t>(depth / 8)};
  out.write("OFXRGBA1", 8);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  Check(static_cast<bool>(out), "wrote " + path);
}

// Called after the instance has been created, so the plug-in sees these values only if it reads
// parameters when it renders. All three numbers are copied, also for parameters that use fewer.
void ApplySettings(Instance& inst, const std::vector<Setting>& settings) {
  for (const Setting& s : settings) {
    Param* p = inst.P(s.param);
    if (!p) {
      Check(false, std::string("no parameter ") + s.param);
      continue;
    }
    std::memcpy(p->value, s.value, sizeof p->value);
  }
}

struct RenderedFrame {
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
};

// Takes one case through create, render, checks and destroy with an instance of its own, so no
// setting leaks into the next case. The returned pixels serve main as the reference for the
// concurrent and the single-suite renders.
RenderedFrame RenderCase(Effect& descriptor, const FrameCase& c, const std::string& dump_dir, std::ofstream* manifest) {
  Instance inst;
  const double par = static_cast<double>(c.par_num) / c.par_den;
  // The project is measured in square pixels: 160 pixels at an aspect of 2 make a project 320 wide
  // and 180 high.
  inst.Build(descriptor, kGenerator, c.width * par, c.height, par, c.fps);
  CheckStatus(Call(kCreateInstance, &inst.effect), kOK, std::string(c.name) + ": create instance");
  ApplySettings(inst, c.settings);
  const int sw = Ceil(c.width, c.scale_den), sh = Ceil(c.height, c.scale_den);
  int window[4] = {c.window[0], c.window[1], c.window[2], c.window[3]};
  // An x2 of 0 stands for the whole frame, so a real window must end to the right of 0.
  if (window[2] == 0) {
    window[2] = sw;
    window[3] = sh;
  }
  HostImage image;
  image.Allocate(sw, sh, c.depth, c.negative_rows, par);
  image.props.SetD("OfxImageEffectPropRenderScale", {1.0 / c.scale_den, 1.0 / c.scale_den});
  // The counters run on over all cases, so only the difference made by this render says anything.
  const int got_before = g_images_got, calls_before = g_multithread_calls;
  const int status = RenderInto(inst, image, c.frame, 1.0 / c.scale_den, window);
  CheckStatus(status, kOK, Format("%s: %d-bit render of %dx%d at 1/%d, frame %g at %s fps, window %d,%d-%d,%d%s", c.name,
                                  c.depth, c.width, c.height, c.scale_den, c.frame, c.fps_text, window[0], window[1],
                                  window[2], window[3], c.negative_rows ? ", rows top-down" : ""));
  Check(g_images_got == got_before + 1 && g_images_got == g_images_released,
        std::string(c.name) + ": one output image fetched and released");
  // Requires at least one call of the host's multithread function, without saying how many threads
  // it should ask for.
  Check(g_multithread_calls > calls_before, std::string(c.name) + ": work spread through the multithread suite");
  const size_t stray = image.StrayWrites(window);
  Check(stray == 0, Format("%s: nothing written outside the window or into row padding (%zu bytes)", c.name, stray));
  RenderedFrame frame;
  frame.pixels = WindowPixels(image, window);
  frame.width = window[2] - window[0];
  frame.height = window[3] - window[1];
  if (!dump_dir.empty()) {
    WriteDump(dump_dir + "/" + c.name + ".ofxframe", frame.width, frame.height, c.depth, frame.pixels);
    std::string options = Format("--size %dx%d --depth %d --frames %g --fps %s", c.width, c.height, c.depth, c.frame,
                                 c.fps_text);
    if (c.scale_den > 1) options += std::string(" --resolution ") + kResolutions[c.scale_den];
    if (c.par_num != c.par_den) options += Format(" --pixel-aspect %d/%d", c.par_num, c.par_den);
    // The command counts regions from the top and takes a size instead of a second corner. The
    // window 40,30-200,120 in a frame 180 high becomes 40,60,160,90, as 180 - 120 = 60.
    if (c.window[2] != 0)
      options += Format(" --region %d,%d,%d,%d", window[0], sh - window[3], frame.width, frame.height);
    // Names and values contain spaces, as in Line Color or Lines Only, hence the quotes around
    // each pair. A command text must therefore contain no single quote, and must not be null.
    for (const Setting& s : c.settings) options += std::string(" --set '") + s.command + "'";
    *manifest << c.name << ".ofxframe\t" << options << "\n";
  }
  CheckStatus(Call(kDestroyInstance, &inst.effect), kOK, std::string(c.name) + ": destroy instance");
  return frame;
}

// ---- hostile hosts -----------------------------------------------------------------------------------

void HostileRenders(Effect& descriptor) {
  const double inf = std::numeric_limits<double>::infinity();
  Instance inst;
  inst.Build(descriptor, kGenerator, 96, 54, 1, 24);
  CheckStatus(Call(kCreateInstance, &inst.effect), kOK, "hostile: create instance");
  const int full[4] = {0, 0, 96, 54};
  struct Case {
    const char* what;
    double frame, scale;
    int window[4];
    const char* param;  // a parameter set to NaN, or null
    int want;
  };
  // The expectations follow one rule: numbers that describe no picture must fail, while a
  // well-formed window that reaches past or misses the image is fine and only limits what is
  // written.
  const Case cases[] = {
      {"a parameter that is not a number", 0, 1, {0, 0, 96, 54}, "Pattern Size", kFailed},
      {"a position that is not a number", 0, 1, {0, 0, 96, 54}, "Position", kFailed},
      {"time NaN", kNone, 1, {0, 0, 96, 54}, nullptr, kFailed},
      {"time infinite", inf, 1, {0, 0, 96, 54}, nullptr, kFailed},
      {"render scale 0", 0, 0, {0, 0, 96, 54}, nullptr, kFailed},
      {"render scale negative", 0, -0.5, {0, 0, 96, 54}, nullptr, kFailed},
      {"render scale NaN", 0, kNone, {0, 0, 96, 54}, nullptr, kFailed},
      {"render scale infinite", 0, inf, {0, 0, 96, 54}, nullptr, kFailed},
      {"render window inside out", 0, 1, {50, 40, 10, 5}, nullptr, kFailed},
      {"render window beyond the image", 0, 1, {-1000, -1000, 5000, 5000}, nullptr, kOK},
      {"render window outside the frame", 0, 1, {200, 100, 300, 150}, nullptr, kOK},
  };
  for (const Case& c : cases) {
    Param* p = c.param ? inst.P(c.param) : nullptr;
    double saved[3] = {0, 0, 0};
    if (p) {
      // The instance is shared by all cases, so the parameter's numbers are saved here and put
      // back after the render. Only the first one becomes NaN, which for Position is x alone.
      std::memcpy(saved, p->value, sizeof saved);
      p->value[0] = kNone;
    }
    HostImage image;
    image.Allocate(96, 54, 8, false);
    // Counted before the render so that the check below sees a message from this case and not one
    // left by an earlier case.
    const size_t messages = g_messages.size();
    CheckStatus(RenderInto(inst, image, c.frame, c.scale, c.window), c.want, std::string("hostile render: ") + c.what);
    if (c.want != kOK) Check(g_messages.size() > messages, std::string("hostile render: ") + c.what + ": the user is told (" +
                                                             (g_messages.size() > messages ? g_messages.back() : "") + ")");
    if (p) std::memcpy(p->value, saved, sizeof saved);
    // Picks out the oversized window by its x1, so that number in the table must stay as it is for
    // the extra check to run.
    if (c.window[0] == -1000) {
      size_t transparent = 0;
      for (int y = 0; y < 54; ++y)
        for (int x = 0; x < 96; ++x) transparent += image.Pixel(x, y)[3] == 0 ? 1 : 0;
      Check(image.StrayWrites(full) == 0 && transparent < 96 * 54,
            "hostile render: a window beyond the image writes the image only");
    }
  }
  // A window outside the frame but inside a larger image: transparent black there.
  {
    // The frame is 96x54 but the image is 300x150, so this window has memory to write to and no
    // picture to show. Allocate fills it with 0xCD, so pixels the plug-in skipped fail the check
    // just as coloured ones do.
    HostImage image;
    image.Allocate(300, 150, 32, false);
    const int window[4] = {200, 100, 300, 150};
    CheckStatus(RenderInto(inst, image, 0, 1, window), kOK, "hostile render: window beside the frame in a larger image");
    bool zero = true;
    // 16 bytes per pixel, four floats. All bytes must be 0, so even a negative zero counts as a
    // difference.
    for (int y = window[1]; y < window[3]; ++y)
      for (int x = window[0]; x < window[2]; ++x)
        for (int b = 0; b < 16; ++b) zero = zero && image.Pixel(x, y)[b] == 0;
    Check(zero && image.StrayWrites(window) == 0, "hostile render: transparent black beside the frame, nothing else touched");
  }
  // Formats the effect does not render.
  for (const char* what : {"RGB components", "half floats"}) {
    HostImage image;
    image.Allocate(96, 54, 8, false);
    // The first letter of the label selects the case, so the RGB label must go on starting with R.
    if (what[0] == 'R')
      image.props.SetS("OfxImageEffectPropComponents", {kRGB});
    else
      image.props.SetS("OfxImageEffectPropPixelDepth", {kHalf});
    // Formats have a status of their own, so the host can tell them from a render that went wrong.
    CheckStatus(RenderInto(inst, image, 0, 1, full), kErrImageFormat, std::string("hostile render: ") + what);
  }
  // Images with no pixels or rows shorter than their width.
  {
    HostImage image;
    image.Allocate(96, 54, 8, false);
    image.props.SetP("OfxImagePropData", nullptr);
    CheckStatus(RenderInto(inst, image, 0, 1, full), kFailed, "hostile render: image without pixels");
    // Puts the pixels back first, so the next render can fail only for its short rows: 10 bytes
    // where 96 pixels need 384.
    image.props.SetP("OfxImagePropData", image.data);
    image.props.SetI("OfxImagePropRowBytes", {10});
    CheckStatus(RenderInto(inst, image, 0, 1, full), kFailed, "hostile render: rows shorter than the image");
    image.props.SetI("OfxImagePropRowBytes", {image.row_bytes});
    // x2 lies left of x1 and y2 below y1. The row bytes have just been restored, so the bounds are
    // the only thing wrong.
    image.props.SetI("OfxImagePropBounds", {0, 0, -96, -54});
    CheckStatus(RenderInto(inst, image, 0, 1, full), kFailed, "hostile render: negative image size");
  }
  // Project sizes that are no size, and a frame rate that is none.
  for (double size : {0.0, -96.0, kNone, inf}) {
    inst.effect.props.SetD("OfxImageEffectPropProjectSize", {size, size});
    HostImage image;
    image.Allocate(96, 54, 8, false);
    CheckStatus(RenderInto(inst, image, 0, 1, full), kFailed, Format("hostile render: project size %g", size));
  }
  {
    // A host that gives no project size at all.
    inst.effect.props.props.erase("OfxImageEffectPropProjectSize");
    HostImage image;
    image.Allocate(96, 54, 8, false);
    CheckStatus(RenderInto(inst, image, 0, 1, full), kFailed, "hostile render: no project size");
    // The same instance gets two different answers: a render without a project size fails, but the
    // question for the region is handed back to the host with kReplyDefault.
    PropSet rod;
    CheckStatus(Call(kGetRoD, &inst.effect, nullptr, &rod), kReplyDefault,
                "hostile: region of definition without a project size is the host's default");
  }
  // Back to a usable size, so the next loop can fail only for the frame rate.
  inst.effect.props.SetD("OfxImageEffectPropProjectSize", {96, 54});
  for (double fps : {-24.0, kNone, inf}) {
    // The rate is spoiled on the output clip and on the effect, so no usable one is left wherever
    // it is looked up.
    inst.effect.clips["Output"]->props.SetD("OfxImageEffectPropFrameRate", {fps});
    inst.effect.props.SetD("OfxImageEffectPropFrameRate", {fps});
    HostImage image;
    image.Allocate(96, 54, 8, false);
    CheckStatus(RenderInto(inst, image, 0, 1, full), kFailed, Format("hostile render: frame rate %g", fps));
  }
  inst.effect.clips["Output"]->props.SetD("OfxImageEffectPropFrameRate", {24});
  // A host that cannot give a value.
  {
    // The parameter still exists and has a value, but reading it returns kErrUnknown.
    Param* p = inst.P("Wave Size");
    p->fail_reads = true;
    HostImage image;
    image.Allocate(96, 54, 8, false);
    CheckStatus(RenderInto(inst, image, 0, 1, full), kFailed, "hostile render: a parameter the host cannot read");
    p->fail_reads = false;
  }
  // Missing or wrong arguments.
  {
    HostImage image;
    image.Allocate(96, 54, 8, false);
    // The calls in this block skip RenderInto, so the image has to be offered by hand and
    // withdrawn again before the test without an image.
    t_render_image = &image.props;
    CheckStatus(Call(kRender, &inst.effect, nullptr, nullptr), kErrBadHandle, "hostile render: no arguments");
    PropSet args;
    RenderArgs(args, 0, 1, full);
    args.props.erase("OfxImageEffectPropRenderWindow");
    CheckStatus(Call(kRender, &inst.effect, &args, nullptr), kErrValue, "hostile render: no render window");
    t_render_image = nullptr;
    PropSet good;
    RenderArgs(good, 0, 1, full);
    // The arguments are complete this time, but t_render_image is null, so ClipGetImage itself
    // returns kFailed.
    CheckStatus(Call(kRender, &inst.effect, &good, nullptr), kFailed, "hostile render: the host gives no image");
    // Never passed to a create action, so its property set has no OfxPropInstanceData. The handle
    // is a valid address all the same, which separates this test from the null handle below.
    Effect stranger;
    CheckStatus(Call(kRender, &stranger, &good, nullptr), kErrBadHandle, "hostile render: an effect never created");
    CheckStatus(Call(kRender, nullptr, &good, nullptr), kErrBadHandle, "hostile render: null handle");
  }
  CheckStatus(Call(kDestroyInstance, &inst.effect), kOK, "hostile: destroy instance");
  // The Effect itself still exists at this point, so the plug-in can look at its properties and
  // must find that the instance is gone.
  CheckStatus(Call(kDestroyInstance, &inst.effect), kErrBadHandle, "hostile: destroy the same instance again");
}

// ---- the run ---------------------------------------------------------------------------------------------

int Usage() {
  std::fprintf(stderr, "usage: ofx_test_host --plugin FILE [--dump-dir DIR]\n");
  return 2;
}

}  // namespace

// The phases depend on their order. Load has to be tried before setHost and without suites while
// the plug-in is fresh, describing comes before instances because these copy the descriptors, and
// the ordinary frames come before the tests that compare with them.
int main(int argc, char** argv) {
  std::string plugin, dump_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Both options need a value, so a name in last place is a usage error; it is tested before the
    // name is looked at.
    if (i + 1 >= argc) return Usage();
    if (arg == "--plugin")
      plugin = argv[++i];
    else if (arg == "--dump-dir")
      dump_dir = argv[++i];
    else
      return Usage();
  }
  if (plugin.empty()) return Usage();
  BuildTables();
  BuildHostRecord();
  // Nothing further can run without the two entry points, so the totals are printed here and the
  // exit code is 1.
  if (!LoadPlugin(plugin)) {
    std::printf("ofx test host: %d passed, %d failed\n", g_passed, g_failed);
    return 1;
  }

  // ---- loading, with hostile hosts first ----
  CheckStatus(g_main(nullptr, nullptr, nullptr, nullptr), kErrValue, "null action");
  CheckStatus(Call(kLoad, nullptr), kErrMissingHostFeature, "load before setHost");
  // The host record is valid but each request for a suite gets null, which is a different failure
  // from having no host at all.
  g_offer_suites = false;
  g_set_host(g_host_record);
  CheckStatus(Call(kLoad, nullptr), kErrMissingHostFeature, "load on a host without suites");
  Effect early;
  CheckStatus(Call(kDescribe, &early), kFailed, "describe after a failed load");
  // The plug-in keeps the host record from the earlier setHost; only the host's answers change, so
  // load must recover without another setHost.
  g_offer_suites = true;
  g_fetched.clear();
  CheckStatus(Call(kLoad, nullptr), kOK, "load");
  std::string fetched;
  for (const std::string& s : g_fetched) fetched += (fetched.empty() ? "" : ", ") + s;
  // The list is compared in order, so a suite fetched twice, out of turn or in another version
  // fails. Version 2 of the message suite must be obtained without version 1 being fetched as
  // well.
  Check(g_fetched == std::vector<std::string>{"OfxPropertySuite v1", "OfxImageEffectSuite v1", "OfxParameterSuite v1",
                                              "OfxMultiThreadSuite v1", "OfxMessageSuite v2"},
        "suites fetched: " + fetched);
  CheckStatus(Call("OfxActionNoSuchThing", nullptr), kReplyDefault, "unknown action");

  // ---- describing ----
  Effect descriptor;
  CheckStatus(Call(kDescribe, nullptr), kErrBadHandle, "describe with a null handle");
  CheckStatus(Call(kDescribe, &descriptor), kOK, "describe");
  CheckDescriptor(descriptor);
  // Holds the described effects for the rest of the run, because later instances are built from
  // them. Elements of a std::map do not move, so the reference `generator` taken below stays
  // valid.
  std::map<std::string, Effect> contexts;
  for (const char* context : {kGenerator, kGeneral}) {
    PropSet args;
    args.SetS("OfxImageEffectPropContext", {context});
    Effect& d = contexts[context];
    CheckStatus(Call(kDescribeInContext, &d, &args), kOK, std::string("describe in ") + context);
    const bool general = context == kGeneral;
    Check(d.clips.count("Output") && d.clips["Output"]->props.Strings("OfxImageEffectPropSupportedComponents") ==
                                         std::vector<std::string>{kRGBA},
          std::string(context) + ": Output clip of RGBA");
    // The General context adds Source and must mark it optional, so that the effect can work
    // without an input. The Generator context may have no clip besides Output.
    Check(general ? d.clips.count("Source") && d.clips["Source"]->props.I("OfxImageClipPropOptional") == 1
                  : d.clips.size() == 1,
          std::string(context) + (general ? ": an optional Source clip" : ": no clip but Output"));
    CheckParams(d, context);
  }
  {
    PropSet args;
    // The host lists the filter context among those it supports, so the refusal has to come from
    // the effect.
    args.SetS("OfxImageEffectPropContext", {kFilter});
    Effect d;
    CheckStatus(Call(kDescribeInContext, &d, &args), kErrMissingHostFeature, "describe in the filter context");
    CheckStatus(Call(kDescribeInContext, &d, nullptr), kErrBadHandle, "describe in context without arguments");
  }
  Effect& generator = contexts[kGenerator];

  // ---- an instance: preferences, region, identity ----
  {
    Instance inst;
    inst.Build(contexts[kGeneral], kGeneral, 1920, 1080, 1, 24);
    CheckStatus(Call(kCreateInstance, &inst.effect), kOK, "create an instance in the General context");
    Check(inst.effect.props.P("OfxPropInstanceData") != nullptr, "instance data set");
    PropSet out;
    CheckStatus(Call(kGetClipPreferences, &inst.effect, nullptr, &out), kOK, "clip preferences");
    Check(out.S("OfxImageEffectPropPreMultiplication") == "OfxImageAlphaUnPremultiplied",
          "output declared straight (unpremultiplied): " + out.S("OfxImageEffectPropPreMultiplication"));
    Check(out.I("OfxImageEffectFrameVarying") == 1, "frames vary with time at Evolution Speed 1");
    // Changed on the live instance, so the second answer must come from a new read of the
    // parameter and not from something kept at creation.
    inst.P("Evolution Speed")->value[0] = 0;
    PropSet still;
    Call(kGetClipPreferences, &inst.effect, nullptr, &still);
    Check(still.I("OfxImageEffectFrameVarying") == 0, "frames do not vary at Evolution Speed 0");
    // The plain value stays 0 while the keys exist, so looking at the value alone would give the
    // wrong answer: the plug-in has to ask for the number of keys.
    inst.P("Evolution Speed")->keys = {{0, 0}, {48, 2}};
    PropSet keyed;
    Call(kGetClipPreferences, &inst.effect, nullptr, &keyed);
    Check(keyed.I("OfxImageEffectFrameVarying") == 1, "frames vary when Evolution Speed has keys");
    PropSet rod_args, rod;
    rod_args.SetD("OfxPropTime", {0});
    rod_args.SetD("OfxImageEffectPropRenderScale", {1, 1});
    // Preset to zeros, so a plug-in that returns kOK without writing a region fails the comparison
    // below.
    rod.SetD("OfxImageEffectPropRegionOfDefinition", {0, 0, 0, 0});
    CheckStatus(Call(kGetRoD, &inst.effect, &rod_args, &rod), kOK, "region of definition");
    Check(rod.D("OfxImageEffectPropRegionOfDefinition", 2) == 1920 && rod.D("OfxImageEffectPropRegionOfDefinition", 3) == 1080,
          Format("region of definition is the project: %g,%g-%g,%g", rod.D("OfxImageEffectPropRegionOfDefinition", 0),
                 rod.D("OfxImageEffectPropRegionOfDefinition", 1), rod.D("OfxImageEffectPropRegionOfDefinition", 2),
                 rod.D("OfxImageEffectPropRegionOfDefinition", 3)));
    PropSet identity_args, identity_out;
    identity_args.SetD("OfxPropTime", {0});
    CheckStatus(Call(kIsIdentity, &inst.effect, &identity_args, &identity_out), kReplyDefault, "never an identity");
    // kReplyDefault says the action is not handled, which a host takes as leave to go on.
    CheckStatus(Call(kBeginSequenceRender, &inst.effect, &identity_args, nullptr), kReplyDefault, "sequence renders need nothing");
    CheckStatus(Call(kDestroyInstance, &inst.effect), kOK, "destroy the General instance");
  }
  {
    // A host whose instance lacks a parameter the effect declared.
    Instance inst;
    inst.Build(generator, kGenerator, 320, 180, 1, 24);
    auto& params = inst.effect.params.params;
    // Removes the parameter from the instance only; the descriptor keeps it for the cases that
    // follow.
    params.erase(std::remove_if(params.begin(), params.end(), [](auto& p) { return p->name == "Pattern Size"; }),
                 params.end());
    CheckStatus(Call(kCreateInstance, &inst.effect), kFailed, "create an instance without \"Pattern Size\"");
    // Creation that fails half-way must not leave a pointer in the property set, since the host
    // will not send a destroy action for this instance.
    Check(inst.effect.props.P("OfxPropInstanceData") == nullptr, "no instance data left behind");
    CheckStatus(Call(kGetClipPreferences, &inst.effect, nullptr, nullptr), kErrBadHandle,
                "clip preferences of an instance never created");
  }

  // ---- frames ----
  std::ofstream manifest;
  // DIR has to exist already, as opening a file creates no folder. Without --dump-dir the stream
  // stays closed, and RenderCase does not write to it.
  if (!dump_dir.empty()) manifest.open(dump_dir + "/frames.txt");
  std::map<std::string, RenderedFrame> frames;
  for (const FrameCase& c : FrameCases()) frames[c.name] = RenderCase(generator, c, dump_dir, &manifest);

  // Two frames of one instance rendered at once equal the same frames rendered alone.
  {
    const std::vector<FrameCase> all = FrameCases();
    // Entry 3 is byte_tile, whose pixels are already in `frames` from the loop above.
    const FrameCase& b = all[3];
    Instance inst;
    inst.Build(generator, kGenerator, 320, 180, 1, 24);
    CheckStatus(Call(kCreateInstance, &inst.effect), kOK, "concurrent: create instance");
    ApplySettings(inst, b.settings);  // frame a's settings are the defaults; b's speed is 3.5
    inst.P("Evolution Speed")->value[0] = 3.5;
    // The instance was built for 24 fps but byte_tile runs at 25. Only the output clip is changed,
    // so the comparison below relies on the clip's rate being the one that counts.
    inst.effect.clips["Output"]->props.SetD("OfxImageEffectPropFrameRate", {25});
    HostImage images[4];
    int status[4] = {0, 0, 0, 0};
    const int full[4] = {0, 0, 320, 180};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
      images[k].Allocate(320, 180, 8, false);
      // k is captured by value because the loop goes on counting while the thread starts. Odd
      // renders take frame 3 in the tile's window and even ones frame 0 in full; each writes its
      // own image and status, so the host side needs no lock.
      threads.emplace_back([&, k] { status[k] = RenderInto(inst, images[k], k % 2 ? 3 : 0, 1, k % 2 ? b.window : full); });
    }
    for (auto& t : threads) t.join();
    for (int k = 0; k < 4; ++k) CheckStatus(status[k], kOK, Format("concurrent render %d", k));
    // Frame 3 with Evolution Speed 3.5 at 25 fps is case byte_tile.
    const std::vector<uint8_t> tile1 = WindowPixels(images[1], b.window), tile3 = WindowPixels(images[3], b.window);
    Check(tile1 == frames["byte_tile"].pixels && tile3 == frames["byte_tile"].pixels,
          "concurrent renders of frame 3 equal the frame rendered alone");
    // Frame 0 here has a speed of 3.5 and no counterpart among the cases, so the two concurrent
    // renders are compared with each other.
    Check(WindowPixels(images[0], full) == WindowPixels(images[2], full), "concurrent renders of frame 0 agree");
    CheckStatus(Call(kDestroyInstance, &inst.effect), kOK, "concurrent: destroy instance");
  }

  HostileRenders(generator);

  // ---- a host without a multithread suite: our own workers, the same frame ----
  CheckStatus(Call(kUnload, nullptr), kOK, "unload");
  g_offer_multithread = false;
  CheckStatus(Call(kLoad, nullptr), kOK, "load on a host without a multithread suite");
  {
    const FrameCase c = FrameCases()[0];
    const int calls = g_multithread_calls;
    Instance inst;
    inst.Build(generator, kGenerator, 320, 180, 1, 24);
    CheckStatus(Call(kCreateInstance, &inst.effect), kOK, "no multithread suite: create instance");
    HostImage image;
    image.Allocate(320, 180, 8, false);
    const int full[4] = {0, 0, 320, 180};
    CheckStatus(RenderInto(inst, image, 0, 1, full), kOK, "no multithread suite: render");
    // Two conditions together: the host's multithread function was not called, and the pixels
    // equal those of byte_full, which were rendered with it. The result must not depend on who
    // supplies the threads.
    Check(g_multithread_calls == calls && WindowPixels(image, full) == frames[c.name].pixels,
          "no multithread suite: the same frame from the plug-in's own workers");
    CheckStatus(Call(kDestroyInstance, &inst.effect), kOK, "no multithread suite: destroy instance");
  }
  CheckStatus(Call(kUnload, nullptr), kOK, "unload again");
  // Checked last because any action of the whole run may have hit a trap. The name of the first
  // one is added only when there was one.
  Check(g_trap_calls == 0, "no suite entry this host does not serve was called" +
                               (g_trap_calls ? " (first: " + g_first_trap + ")" : std::string()));
  Check(g_value_reads > 0, Format("parameter values read at the render time (%d reads)", g_value_reads.load()));
  // Comes after the final unload action and the last call into the plug-in, because its function
  // pointers are of no use once the library is closed.
  CloseLibrary();
  std::printf("ofx test host: %d passed, %d failed\n", g_passed, g_failed);
  // Exit codes: 0 when all checks passed, 1 when one or more failed; wrong usage gives 2.
  return g_failed == 0 ? 0 : 1;
}
