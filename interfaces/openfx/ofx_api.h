// The OpenFX image-effect interface as this plug-in uses it: the records,
// suite tables, status codes and strings a generator exchanges with its
// host, declared here from the interface's documented layout (with the
// records and suites a generator may meet but this one does not call, so
// that their layout is checked too). Every size and
// offset below is checked at compile time, so a mistake breaks the build
// instead of a host; the layout is the same on Linux x86-64 and Win64 (no
// record holds a C long).
//
// Handles are opaque pointers to incomplete types; they are only passed back
// to the host. Every function pointer has C linkage and the platform's one
// calling convention.
#pragma once

#include <climits>
#include <cstddef>

namespace ofx {

extern "C" {

// Each handle has its own incomplete struct, so passing a Clip where a Param is expected does not
// compile, which plain void* handles would allow. Nothing can be read through them or copied from
// them either.
struct PropertySet;
struct EffectHandleRec;
struct ClipHandleRec;
struct ParamHandleRec;
struct ParamSetHandleRec;
struct MutexRec;
struct ImageMemoryRec;

using PropSet = PropertySet*;
using Effect = EffectHandleRec*;
using Clip = ClipHandleRec*;
using Param = ParamHandleRec*;
using ParamSet = ParamSetHandleRec*;
using Mutex = MutexRec*;
using ImageMem = ImageMemoryRec*;
using Status = int;
using Time = double;

// fetchSuite wants the property set stored beside it as its first argument: h->fetchSuite(h->host,
// kPropertySuite, 1). The result is an untyped table, null if the host does not offer that suite
// and version, and the struct it is cast to must match the version requested.
struct Host {
  PropSet host;
  const void* (*fetchSuite)(PropSet host, const char* suiteName, int suiteVersion);
};

// The host reads this record by offset, so member order is part of the interface. pluginApi and
// apiVersion tell it which interface the plug-in speaks; the two version numbers further down are
// the plug-in's own.
struct Plugin {
  const char* pluginApi;
  int apiVersion;
  const char* pluginIdentifier;
  unsigned int pluginVersionMajor;
  unsigned int pluginVersionMinor;
  // The host calls this before it sends actions to mainEntry, so the pointer has to be kept for
  // fetching suites later.
  void (*setHost)(Host* host);
  // All actions arrive through this one function. The action is text at an address of the host's
  // choosing, so compare the characters, not the pointer with a kAction constant. What handle
  // refers to depends on the action, and kStatReplyDefault is the answer for an action the plug-in
  // does not handle.
  Status (*mainEntry)(const char* action, const void* handle, PropSet inArgs, PropSet outArgs);
};

// The second corner is exclusive: x1 = 0 and x2 = 1920 cover columns 0 to 1919, and the width is
// x2 - x1 with no 1 added.
struct RectI {
  int x1, y1, x2, y2;
};
struct RectD {
  double x1, y1, x2, y2;
};
struct PointI {
  int x, y;
};
struct PointD {
  double x, y;
};
struct RangeI {
  int min, max;
};
// paramCopy takes a pointer to one of these to limit the keys it copies to a span of time.
struct RangeD {
  double min, max;
};

// Pixels as the images hold them, red first.
struct RGBAColourB {
  unsigned char r, g, b, a;
};
// The B, S and F suffixes go with the byte, short and float bit depths named further down; the
// channel order is the same in all three.
struct RGBAColourS {
  unsigned short r, g, b, a;
};
struct RGBAColourF {
  float r, g, b, a;
};
// There is no fourth byte, so neighbouring pixels are 3 bytes apart. Reading one as a 32-bit word
// would take in the next pixel's red.
struct RGBColourB {
  unsigned char r, g, b;
};
struct RGBColourS {
  unsigned short r, g, b;
};
struct RGBColourF {
  float r, g, b;
};

// The int after the property name is an index in the single-value functions and an element count
// in the N functions. The getters repeat the setters' order eight slots later, so propGetInt is at
// 24 + 64 = 88.
struct PropertySuiteV1 {
  Status (*propSetPointer)(PropSet, const char*, int, void*);
  Status (*propSetString)(PropSet, const char*, int, const char*);
  Status (*propSetDouble)(PropSet, const char*, int, double);
  Status (*propSetInt)(PropSet, const char*, int, int);
  Status (*propSetPointerN)(PropSet, const char*, int, void* const*);
  Status (*propSetStringN)(PropSet, const char*, int, const char* const*);
  Status (*propSetDoubleN)(PropSet, const char*, int, const double*);
  Status (*propSetIntN)(PropSet, const char*, int, const int*);
  Status (*propGetPointer)(PropSet, const char*, int, void**);
  // The result is a pointer to the host's text, not a copy in a buffer of the caller's, so the
  // caller does not free it.
  Status (*propGetString)(PropSet, const char*, int, char**);
  Status (*propGetDouble)(PropSet, const char*, int, double*);
  Status (*propGetInt)(PropSet, const char*, int, int*);
  // Its type is identical to propGetPointer's, so the compiler cannot notice a mix-up. An index of
  // 0 meant for the single getter would be taken here as a count of no elements.
  Status (*propGetPointerN)(PropSet, const char*, int, void**);
  Status (*propGetStringN)(PropSet, const char*, int, char**);
  Status (*propGetDoubleN)(PropSet, const char*, int, double*);
  Status (*propGetIntN)(PropSet, const char*, int, int*);
  Status (*propReset)(PropSet, const char*);
  // Gives the number of values a property holds, which is the count to size an array with before
  // calling an N getter.
  Status (*propGetDimension)(PropSet, const char*, int*);
};

struct ImageEffectSuiteV1 {
  Status (*getPropertySet)(Effect, PropSet*);
  Status (*getParamSet)(Effect, ParamSet*);
  Status (*clipDefine)(Effect, const char*, PropSet*);
  Status (*clipGetHandle)(Effect, const char*, Clip*, PropSet*);
  Status (*clipGetPropertySet)(Clip, PropSet*);
  // The image comes back as a property set: pixels, bounds and row length are then read from it
  // with kImagePropData, kImagePropBounds and kImagePropRowBytes. Each image obtained must go back
  // through clipReleaseImage, and its pixel pointer must not be used after that.
  Status (*clipGetImage)(Clip, Time, const RectD*, PropSet*);
  Status (*clipReleaseImage)(PropSet);
  Status (*clipGetRegionOfDefinition)(Clip, Time, RectD*);
  // Returns a plain truth value, not a Status. Non-zero means stop rendering, so a comparison with
  // kStatOK, which is 0, would read as "carry on".
  int (*abort)(Effect);
  // This yields a handle, not an address. The address comes from imageMemoryLock and holds until
  // the matching unlock; the handle itself is given up with imageMemoryFree.
  Status (*imageMemoryAlloc)(Effect, size_t, ImageMem*);
  Status (*imageMemoryFree)(ImageMem);
  Status (*imageMemoryLock)(ImageMem, void**);
  Status (*imageMemoryUnlock)(ImageMem);
};

struct ParameterSuiteV1 {
  // The first string is the parameter type, such as kParamTypeDouble, and the second is the
  // parameter's name. Both have the same C type, so exchanging them still compiles.
  Status (*paramDefine)(ParamSet, const char*, const char*, PropSet*);
  Status (*paramGetHandle)(ParamSet, const char*, Param*, PropSet*);
  Status (*paramSetGetPropertySet)(ParamSet, PropSet*);
  Status (*paramGetPropertySet)(Param, PropSet*);
  // The variadic part takes one pointer per component: a double* for a double, two for Double2D,
  // three for RGB, an int* for integer, boolean and choice. The compiler checks none of this; a
  // bool* for a boolean would let the host write 4 bytes into one.
  Status (*paramGetValue)(Param, ...);
  Status (*paramGetValueAtTime)(Param, Time, ...);
  Status (*paramGetDerivative)(Param, Time, ...);
  Status (*paramGetIntegral)(Param, Time, Time, ...);
  // Here the values themselves are passed, and no conversion to the parameter's type takes place.
  // A double parameter needs 1.0, because a plain 1 is passed as an int and misread; a float is
  // fine, since it is promoted to double.
  Status (*paramSetValue)(Param, ...);
  Status (*paramSetValueAtTime)(Param, Time, ...);
  Status (*paramGetNumKeys)(Param, unsigned int*);
  Status (*paramGetKeyTime)(Param, unsigned int, Time*);
  Status (*paramGetKeyIndex)(Param, Time, int, int*);
  Status (*paramDeleteKey)(Param, Time);
  Status (*paramDeleteAllKeys)(Param);
  Status (*paramCopy)(Param, Param, Time, const RangeD*);
  // Brackets several changes into one edit under the given label, so each begin needs its
  // paramEditEnd.
  Status (*paramEditBegin)(ParamSet, const char*);
  Status (*paramEditEnd)(ParamSet);
};

using ThreadFunction = void (*)(unsigned int threadIndex, unsigned int threadMax, void* arg);

struct MultiThreadSuiteV1 {
  // Runs the function on several threads and returns when all have finished, so the argument may
  // live on the caller's stack. Divide work by the threadMax the function receives, not by the
  // count asked for: with 1080 rows and threadMax 4, thread 2 starts at 1080 * 2 / 4 = 540 and
  // ends before 810.
  Status (*multiThread)(ThreadFunction, unsigned int, void*);
  Status (*multiThreadNumCPUs)(unsigned int*);
  Status (*multiThreadIndex)(unsigned int*);
  // Another truth value among functions that return a Status: non-zero means the caller is already
  // on a spawned thread.
  int (*multiThreadIsSpawnedThread)(void);
  Status (*mutexCreate)(Mutex*, int);
  Status (*mutexDestroy)(Mutex);
  Status (*mutexLock)(Mutex);
  // The capital L is just the member's spelling. The host knows the function by slot 7, offset 56,
  // so a renaming would have to reach the offset check but would not alter the interface.
  Status (*mutexUnLock)(Mutex);
  Status (*mutexTryLock)(Mutex);
};

struct MemorySuiteV1 {
  // The block's address goes to the last argument, while the return value is the Status; test that
  // before using the pointer. The block is freed with memoryFree, not with free or delete.
  Status (*memoryAlloc)(void*, size_t, void**);
  Status (*memoryFree)(void*);
};

struct MessageSuiteV1 {
  // The strings are the message type, an identifier and a printf-style format. Text that may
  // contain a percent sign belongs behind a "%s" format. For a question, the Status carries the
  // reply as kStatReplyYes or kStatReplyNo.
  Status (*message)(void*, const char*, const char*, const char*, ...);
};

// Version 2 begins with version 1's one member.
struct MessageSuiteV2 {
  Status (*message)(void*, const char*, const char*, const char*, ...);
  // Such a message stays up after the call returns, until clearPersistentMessage removes it, so a
  // state that recovers has to clear it.
  Status (*setPersistentMessage)(void*, const char*, const char*, const char*, ...);
  Status (*clearPersistentMessage)(void*);
};

struct ProgressSuiteV1 {
  Status (*progressStart)(void*, const char*);
  // Progress runs from 0 to 1. The Status is also the user's answer: kStatReplyNo means the work
  // should be abandoned, which is not a failure of the call.
  Status (*progressUpdate)(void*, double);
  Status (*progressEnd)(void*);
};

// progressStart has one more string than in version 1 but sits in the same slot. Struct and
// requested version must therefore agree; the size and offsets are equal and cannot tell the two
// apart.
struct ProgressSuiteV2 {
  Status (*progressStart)(void*, const char*, const char*);
  Status (*progressUpdate)(void*, double);
  Status (*progressEnd)(void*);
};

struct TimeLineSuiteV1 {
  Status (*getTime)(void*, double*);
  Status (*gotoTime)(void*, double);
  Status (*getTimeBounds)(void*, double*, double*);
};

}  // extern "C"

// ---- the layout, checked -------------------------------------------------------
static_assert(sizeof(void*) == 8 && sizeof(int) == 4 && sizeof(double) == 8 && sizeof(size_t) == 8);
// The sum behind 48: a pointer to 8, apiVersion to 12, 4 bytes of padding to 16, a pointer to 24,
// two 4-byte versions to 32, then two function pointers.
static_assert(sizeof(Plugin) == 48 && alignof(Plugin) == 8);
static_assert(offsetof(Plugin, pluginApi) == 0 && offsetof(Plugin, apiVersion) == 8 &&
              offsetof(Plugin, pluginIdentifier) == 16 && offsetof(Plugin, pluginVersionMajor) == 24 &&
              offsetof(Plugin, pluginVersionMinor) == 28 && offsetof(Plugin, setHost) == 32 &&
              offsetof(Plugin, mainEntry) == 40);
static_assert(sizeof(Host) == 16 && alignof(Host) == 8 && offsetof(Host, host) == 0 &&
              offsetof(Host, fetchSuite) == 8);
// Alignment is checked along with size because it decides where the record may start inside
// another one or in an array. RectI needs 4, while RectD below needs 8.
static_assert(sizeof(RectI) == 16 && alignof(RectI) == 4 && offsetof(RectI, y1) == 4 &&
              offsetof(RectI, x2) == 8 && offsetof(RectI, y2) == 12);
static_assert(sizeof(RectD) == 32 && alignof(RectD) == 8 && offsetof(RectD, y1) == 8 &&
              offsetof(RectD, x2) == 16 && offsetof(RectD, y2) == 24);
static_assert(sizeof(PointD) == 16 && alignof(PointD) == 8 && offsetof(PointD, y) == 8);
static_assert(sizeof(RangeD) == 16 && alignof(RangeD) == 8 && offsetof(RangeD, max) == 8);
static_assert(sizeof(PointI) == 8 && alignof(PointI) == 4 && offsetof(PointI, y) == 4);
static_assert(sizeof(RangeI) == 8 && alignof(RangeI) == 4 && offsetof(RangeI, max) == 4);
// With equal channels, the last offset, the size and the alignment settle the spacing: the final
// channel at 3 in a 4-byte record leaves one byte for each of the others. The checks on the other
// colour types work in the same way.
static_assert(sizeof(RGBAColourB) == 4 && alignof(RGBAColourB) == 1 && offsetof(RGBAColourB, a) == 3);
static_assert(sizeof(RGBAColourS) == 8 && alignof(RGBAColourS) == 2 && offsetof(RGBAColourS, a) == 6);
static_assert(sizeof(RGBAColourF) == 16 && alignof(RGBAColourF) == 4 && offsetof(RGBAColourF, a) == 12);
static_assert(sizeof(RGBColourB) == 3 && alignof(RGBColourB) == 1 && offsetof(RGBColourB, b) == 2);
static_assert(sizeof(RGBColourS) == 6 && alignof(RGBColourS) == 2 && offsetof(RGBColourS, b) == 4);
static_assert(sizeof(RGBColourF) == 12 && alignof(RGBColourF) == 4 && offsetof(RGBColourF, b) == 8);

// 18 functions of 8 bytes each. ParameterSuiteV1 comes to the same 144, so it is the offsets by
// name that tie each function to its slot.
static_assert(sizeof(PropertySuiteV1) == 144);
static_assert(offsetof(PropertySuiteV1, propSetPointer) == 0 && offsetof(PropertySuiteV1, propSetString) == 8 &&
              offsetof(PropertySuiteV1, propSetDouble) == 16 && offsetof(PropertySuiteV1, propSetInt) == 24 &&
              offsetof(PropertySuiteV1, propSetPointerN) == 32 && offsetof(PropertySuiteV1, propSetStringN) == 40 &&
              offsetof(PropertySuiteV1, propSetDoubleN) == 48 && offsetof(PropertySuiteV1, propSetIntN) == 56 &&
              offsetof(PropertySuiteV1, propGetPointer) == 64 && offsetof(PropertySuiteV1, propGetString) == 72 &&
              offsetof(PropertySuiteV1, propGetDouble) == 80 && offsetof(PropertySuiteV1, propGetInt) == 88 &&
              offsetof(PropertySuiteV1, propGetPointerN) == 96 && offsetof(PropertySuiteV1, propGetStringN) == 104 &&
              offsetof(PropertySuiteV1, propGetDoubleN) == 112 && offsetof(PropertySuiteV1, propGetIntN) == 120 &&
              offsetof(PropertySuiteV1, propReset) == 128 && offsetof(PropertySuiteV1, propGetDimension) == 136);

static_assert(sizeof(ImageEffectSuiteV1) == 104);
static_assert(offsetof(ImageEffectSuiteV1, getPropertySet) == 0 && offsetof(ImageEffectSuiteV1, getParamSet) == 8 &&
              offsetof(ImageEffectSuiteV1, clipDefine) == 16 && offsetof(ImageEffectSuiteV1, clipGetHandle) == 24 &&
              offsetof(ImageEffectSuiteV1, clipGetPropertySet) == 32 &&
              offsetof(ImageEffectSuiteV1, clipGetImage) == 40 &&
              offsetof(ImageEffectSuiteV1, clipReleaseImage) == 48 &&
              offsetof(ImageEffectSuiteV1, clipGetRegionOfDefinition) == 56 &&
              offsetof(ImageEffectSuiteV1, abort) == 64 && offsetof(ImageEffectSuiteV1, imageMemoryAlloc) == 72 &&
              offsetof(ImageEffectSuiteV1, imageMemoryFree) == 80 &&
              offsetof(ImageEffectSuiteV1, imageMemoryLock) == 88 &&
              offsetof(ImageEffectSuiteV1, imageMemoryUnlock) == 96);

static_assert(sizeof(ParameterSuiteV1) == 144);
static_assert(offsetof(ParameterSuiteV1, paramDefine) == 0 && offsetof(ParameterSuiteV1, paramGetHandle) == 8 &&
              offsetof(ParameterSuiteV1, paramSetGetPropertySet) == 16 &&
              offsetof(ParameterSuiteV1, paramGetPropertySet) == 24 &&
              offsetof(ParameterSuiteV1, paramGetValue) == 32 &&
              offsetof(ParameterSuiteV1, paramGetValueAtTime) == 40 &&
              offsetof(ParameterSuiteV1, paramGetDerivative) == 48 &&
              offsetof(ParameterSuiteV1, paramGetIntegral) == 56 && offsetof(ParameterSuiteV1, paramSetValue) == 64 &&
              offsetof(ParameterSuiteV1, paramSetValueAtTime) == 72 &&
              offsetof(ParameterSuiteV1, paramGetNumKeys) == 80 && offsetof(ParameterSuiteV1, paramGetKeyTime) == 88 &&
              offsetof(ParameterSuiteV1, paramGetKeyIndex) == 96 && offsetof(ParameterSuiteV1, paramDeleteKey) == 104 &&
              offsetof(ParameterSuiteV1, paramDeleteAllKeys) == 112 && offsetof(ParameterSuiteV1, paramCopy) == 120 &&
              offsetof(ParameterSuiteV1, paramEditBegin) == 128 && offsetof(ParameterSuiteV1, paramEditEnd) == 136);

static_assert(sizeof(MultiThreadSuiteV1) == 72);
static_assert(offsetof(MultiThreadSuiteV1, multiThread) == 0 && offsetof(MultiThreadSuiteV1, multiThreadNumCPUs) == 8 &&
              offsetof(MultiThreadSuiteV1, multiThreadIndex) == 16 &&
              offsetof(MultiThreadSuiteV1, multiThreadIsSpawnedThread) == 24 &&
              offsetof(MultiThreadSuiteV1, mutexCreate) == 32 && offsetof(MultiThreadSuiteV1, mutexDestroy) == 40 &&
              offsetof(MultiThreadSuiteV1, mutexLock) == 48 && offsetof(MultiThreadSuiteV1, mutexUnLock) == 56 &&
              offsetof(MultiThreadSuiteV1, mutexTryLock) == 64);

static_assert(sizeof(MemorySuiteV1) == 16 && offsetof(MemorySuiteV1, memoryFree) == 8);
static_assert(sizeof(MessageSuiteV1) == 8 && offsetof(MessageSuiteV1, message) == 0);
static_assert(sizeof(ProgressSuiteV1) == 24 && offsetof(ProgressSuiteV1, progressUpdate) == 8 &&
              offsetof(ProgressSuiteV1, progressEnd) == 16);
static_assert(sizeof(ProgressSuiteV2) == 24 && offsetof(ProgressSuiteV2, progressUpdate) == 8 &&
              offsetof(ProgressSuiteV2, progressEnd) == 16);
static_assert(sizeof(TimeLineSuiteV1) == 24 && offsetof(TimeLineSuiteV1, gotoTime) == 8 &&
              offsetof(TimeLineSuiteV1, getTimeBounds) == 16);
static_assert(sizeof(MessageSuiteV2) == 24 && offsetof(MessageSuiteV2, message) == 0 &&
              offsetof(MessageSuiteV2, setPersistentMessage) == 8 &&
              offsetof(MessageSuiteV2, clearPersistentMessage) == 16);

// ---- status codes ------------------------------------------------------------------
constexpr Status kStatOK = 0, kStatFailed = 1, kStatErrFatal = 2, kStatErrUnknown = 3,
                 kStatErrMissingHostFeature = 4, kStatErrUnsupported = 5, kStatErrExists = 6,
                 kStatErrFormat = 7, kStatErrMemory = 8, kStatErrBadHandle = 9, kStatErrBadIndex = 10,
                 kStatErrValue = 11, kStatReplyYes = 12, kStatReplyNo = 13, kStatReplyDefault = 14,
                 kStatUnlicensed = 15, kStatErrImageFormat = 1000;

// "Infinite" integer bounds.
constexpr int kFlagInfiniteMin = INT_MIN, kFlagInfiniteMax = INT_MAX;

// ---- strings -------------------------------------------------------------------------
constexpr const char* kImageEffectPluginApi = "OfxImageEffectPluginAPI";
// This is the version of the image-effect interface, which goes into Plugin::apiVersion. It is
// separate from the version number passed when a suite is fetched.
constexpr int kImageEffectPluginApiVersion = 1;

// Suites.
constexpr const char* kPropertySuite = "OfxPropertySuite";
constexpr const char* kImageEffectSuite = "OfxImageEffectSuite";
constexpr const char* kParameterSuite = "OfxParameterSuite";
constexpr const char* kMultiThreadSuite = "OfxMultiThreadSuite";
// A suite name carries no version: MessageSuiteV1 and MessageSuiteV2 are both fetched under this
// string, with 1 or 2 as the number beside it.
constexpr const char* kMessageSuite = "OfxMessageSuite";

// Actions.
constexpr const char* kActionLoad = "OfxActionLoad";
constexpr const char* kActionUnload = "OfxActionUnload";
constexpr const char* kActionDescribe = "OfxActionDescribe";
// Sent once for each context the effect supports, after the general describe action; clips and
// parameters are defined here. Note the ImageEffect part in the text, which the constant's short
// name drops.
constexpr const char* kActionDescribeInContext = "OfxImageEffectActionDescribeInContext";
constexpr const char* kActionCreateInstance = "OfxActionCreateInstance";
// The counterpart of create: whatever was stored under kPropInstanceData has to be released here,
// since the host holds it as a bare pointer.
constexpr const char* kActionDestroyInstance = "OfxActionDestroyInstance";
constexpr const char* kActionGetRegionOfDefinition = "OfxImageEffectActionGetRegionOfDefinition";
constexpr const char* kActionGetClipPreferences = "OfxImageEffectActionGetClipPreferences";
constexpr const char* kActionIsIdentity = "OfxImageEffectActionIsIdentity";
constexpr const char* kActionRender = "OfxImageEffectActionRender";
constexpr const char* kActionGetTimeDomain = "OfxImageEffectActionGetTimeDomain";
constexpr const char* kActionPurgeCaches = "OfxActionPurgeCaches";

// General properties.
constexpr const char* kPropType = "OfxPropType";
constexpr const char* kPropName = "OfxPropName";
constexpr const char* kPropLabel = "OfxPropLabel";
constexpr const char* kPropShortLabel = "OfxPropShortLabel";
constexpr const char* kPropLongLabel = "OfxPropLongLabel";
constexpr const char* kPropTime = "OfxPropTime";
constexpr const char* kPropInstanceData = "OfxPropInstanceData";
constexpr const char* kPropPluginDescription = "OfxPropPluginDescription";
constexpr const char* kPropVersion = "OfxPropVersion";
constexpr const char* kPropVersionLabel = "OfxPropVersionLabel";
constexpr const char* kPropAPIVersion = "OfxPropAPIVersion";

// Effect descriptor and instance.
constexpr const char* kImageEffectPluginPropGrouping = "OfxImageEffectPluginPropGrouping";
constexpr const char* kImageEffectPropSupportedContexts = "OfxImageEffectPropSupportedContexts";
constexpr const char* kImageEffectPropSupportedPixelDepths = "OfxImageEffectPropSupportedPixelDepths";
constexpr const char* kImageEffectPropSupportedComponents = "OfxImageEffectPropSupportedComponents";
constexpr const char* kImageEffectPluginRenderThreadSafety = "OfxImageEffectPluginRenderThreadSafety";
// A value, not a property: it is what kImageEffectPluginRenderThreadSafety is set to when one
// instance may render on several threads at once. Data shared by renders must then be read-only or
// locked.
constexpr const char* kImageEffectRenderFullySafe = "OfxImageEffectRenderFullySafe";
constexpr const char* kImageEffectPluginPropHostFrameThreading = "OfxImageEffectPluginPropHostFrameThreading";
constexpr const char* kImageEffectPluginPropSingleInstance = "OfxImageEffectPluginPropSingleInstance";
constexpr const char* kImageEffectPropSupportsTiles = "OfxImageEffectPropSupportsTiles";
constexpr const char* kImageEffectPropSupportsMultiResolution = "OfxImageEffectPropSupportsMultiResolution";
constexpr const char* kImageEffectPropTemporalClipAccess = "OfxImageEffectPropTemporalClipAccess";
constexpr const char* kImageEffectPluginPropFieldRenderTwiceAlways = "OfxImageEffectPluginPropFieldRenderTwiceAlways";
// The text has no "Supports" although the constant does. The host matches the text, so it must not
// be adjusted to fit the name.
constexpr const char* kImageEffectPropSupportsMultipleClipDepths = "OfxImageEffectPropMultipleClipDepths";
constexpr const char* kImageEffectPropClipPreferencesSlaveParam = "OfxImageEffectPropClipPreferencesSlaveParam";
constexpr const char* kImageEffectPropContext = "OfxImageEffectPropContext";
constexpr const char* kImageEffectContextGenerator = "OfxImageEffectContextGenerator";
constexpr const char* kImageEffectContextGeneral = "OfxImageEffectContextGeneral";
constexpr const char* kImageEffectPropProjectSize = "OfxImageEffectPropProjectSize";
constexpr const char* kImageEffectPropProjectOffset = "OfxImageEffectPropProjectOffset";
// Here too the text is shorter than the name: no "Project" in it. It describes the project,
// whereas kImagePropPixelAspectRatio is read from a single image.
constexpr const char* kImageEffectPropProjectPixelAspectRatio = "OfxImageEffectPropPixelAspectRatio";
constexpr const char* kImageEffectPropFrameRate = "OfxImageEffectPropFrameRate";
constexpr const char* kImageEffectPropFrameRange = "OfxImageEffectPropFrameRange";
constexpr const char* kImageEffectPropRegionOfDefinition = "OfxImageEffectPropRegionOfDefinition";
constexpr const char* kImageEffectFrameVarying = "OfxImageEffectFrameVarying";
constexpr const char* kImageEffectPropRenderScale = "OfxImageEffectPropRenderScale";
// Four integers in pixels, x1, y1, x2, y2, with the second corner exclusive. A render fills this
// area, which can be smaller than the image's bounds.
constexpr const char* kImageEffectPropRenderWindow = "OfxImageEffectPropRenderWindow";

// Clips and images.
constexpr const char* kOutputClipName = "Output";
constexpr const char* kSourceClipName = "Source";
constexpr const char* kImageClipPropOptional = "OfxImageClipPropOptional";
constexpr const char* kImageEffectPropPixelDepth = "OfxImageEffectPropPixelDepth";
constexpr const char* kImageEffectPropComponents = "OfxImageEffectPropComponents";
constexpr const char* kImageEffectPropPreMultiplication = "OfxImageEffectPropPreMultiplication";
constexpr const char* kImagePropData = "OfxImagePropData";
constexpr const char* kImagePropBounds = "OfxImagePropBounds";
// Signed distance in bytes between rows, possibly negative and possibly more than the pixels need.
// Pixel (x, y) is at data + (y - y1) * rowBytes + (x - x1) * pixel size, computed on a byte
// pointer, with x1 and y1 from kImagePropBounds. A 1920-wide RGBA float row needs 1920 * 16 =
// 30720 bytes at least.
constexpr const char* kImagePropRowBytes = "OfxImagePropRowBytes";
constexpr const char* kImagePropPixelAspectRatio = "OfxImagePropPixelAspectRatio";
constexpr const char* kImageComponentRGBA = "OfxImageComponentRGBA";
constexpr const char* kImageComponentRGB = "OfxImageComponentRGB";
constexpr const char* kImageComponentAlpha = "OfxImageComponentAlpha";
constexpr const char* kBitDepthByte = "OfxBitDepthByte";
constexpr const char* kBitDepthShort = "OfxBitDepthShort";
constexpr const char* kBitDepthFloat = "OfxBitDepthFloat";
// One of the values for kImageEffectPropPreMultiplication; it says the colour channels have not
// been multiplied by alpha.
constexpr const char* kImageUnPreMultiplied = "OfxImageAlphaUnPremultiplied";

// Parameters.
constexpr const char* kParamTypeDouble = "OfxParamTypeDouble";
constexpr const char* kParamTypeDouble2D = "OfxParamTypeDouble2D";
constexpr const char* kParamTypeRGB = "OfxParamTypeRGB";
constexpr const char* kParamTypeInteger = "OfxParamTypeInteger";
constexpr const char* kParamTypeBoolean = "OfxParamTypeBoolean";
// The value is the zero-based index of an option, held as an int. Options are added with
// kParamPropChoiceOption at index 0, 1, 2 and so on, so inserting one in the middle changes what
// stored values mean.
constexpr const char* kParamTypeChoice = "OfxParamTypeChoice";
constexpr const char* kParamTypeGroup = "OfxParamTypeGroup";
constexpr const char* kParamTypePage = "OfxParamTypePage";
constexpr const char* kParamPropHint = "OfxParamPropHint";
constexpr const char* kParamPropScriptName = "OfxParamPropScriptName";
// Holds the name of the group parameter that this one belongs under, not a handle.
constexpr const char* kParamPropParent = "OfxParamPropParent";
constexpr const char* kParamPropAnimates = "OfxParamPropAnimates";
constexpr const char* kParamPropDefault = "OfxParamPropDefault";
constexpr const char* kParamPropMin = "OfxParamPropMin";
constexpr const char* kParamPropMax = "OfxParamPropMax";
// The display limits shape the slider, while kParamPropMin and kParamPropMax bound the value
// itself; a typed number may lie outside the first pair but not the second.
constexpr const char* kParamPropDisplayMin = "OfxParamPropDisplayMin";
constexpr const char* kParamPropDisplayMax = "OfxParamPropDisplayMax";
constexpr const char* kParamPropIncrement = "OfxParamPropIncrement";
constexpr const char* kParamPropDigits = "OfxParamPropDigits";
constexpr const char* kParamPropDoubleType = "OfxParamPropDoubleType";
constexpr const char* kParamDoubleTypeAngle = "OfxParamDoubleTypeAngle";
constexpr const char* kParamDoubleTypeXYAbsolute = "OfxParamDoubleTypeXYAbsolute";
constexpr const char* kParamPropDefaultCoordinateSystem = "OfxParamPropDefaultCoordinateSystem";
// With this coordinate system a default is a fraction of the project size: 0.5 across a 1920-wide
// project becomes 960. The default then suits any project without being recomputed.
constexpr const char* kParamCoordinatesNormalised = "OfxParamCoordinatesNormalised";
constexpr const char* kParamPropChoiceOption = "OfxParamPropChoiceOption";
constexpr const char* kParamPropGroupOpen = "OfxParamPropGroupOpen";
// An indexed list of parameter names, one index per child, which sets their order on the page.
constexpr const char* kParamPropPageChild = "OfxParamPropPageChild";

// Messages.
constexpr const char* kMessageError = "OfxMessageError";

}  // namespace ofx
