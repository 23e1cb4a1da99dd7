// raw_host: drives the effect module through its two exports the way the
// compositing host does, with every record it passes built as zero-filled
// bytes and every field read or written at the host's real layout on 64-bit
// Windows. It shares no header with the effect or with our emulated host:
// all offsets, slot numbers and constants below are its own, so a layout
// mistake in the shared header shows up here as wrong values instead of
// being repeated on both sides.
//
// The same file builds on Linux x86-64 (dlopen) and on Windows (LoadLibrary).
// The interface's "long" is 32 bits on both and pointers are 8 bytes, so the
// records have the same offsets on both.
//
//   raw_host [--module PATH] [--dump-dir DIR] [--threads N]
//
// Prints one "ok: ..." or "FAIL: ..." line per check and exits 1 when any
// check failed. With --dump-dir the three rendered frames are written as
// raw_8.nlf, raw_16.nlf and raw_32.nlf (magic "NLFRAME1", u32 width, height,
// depth, then the rows from the top, channels alpha, red, green, blue,
// little-endian, no padding).
//
// Every callback or suite slot the host does not implement holds its own
// trap, which reports "<table> slot N" and fails the run. A command that
// crashes the module is reported as a failed check and the run goes on with
// the next command.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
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
#include <setjmp.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "test_support/check_lines.h"

namespace {

// ---- the host's layout ------------------------------------------------------
// Offsets in bytes; "slot" is the index of an 8-byte function pointer.

namespace InData {
// The record ends with an int32 at 400, so 404 bytes are used and the size rounds up to 408
// because the block holds 8-byte pointers. Some gaps are alignment as well: kTotalSampL ends at
// 348, but kSrcSnd starts at 352. The embedded callbacks fill bytes 0 to 175, which is why kUtils
// is 176.
constexpr size_t kSize = 408, kInter = 0, kUtils = 176, kEffectRef = 184, kQuality = 192,
                 kVersionMajor = 196, kVersionMinor = 198, kSerialNum = 200, kApplId = 204,
                 kNumParams = 208, kReserved = 212, kWhatCpu = 216, kWhatFpu = 220,
                 kCurrentTime = 224, kTimeStep = 228, kTotalTime = 232, kLocalTimeStep = 236,
                 kTimeScale = 240, kField = 244, kShutterAngle = 248, kWidth = 252, kHeight = 256,
                 kExtentHint = 260, kOutputOriginX = 276, kOutputOriginY = 280, kDownsampleX = 284,
                 kDownsampleY = 292, kPixelAspectRatio = 300, kInFlags = 308, kGlobalData = 312,
                 kSequenceData = 320, kFrameData = 328, kStartSampL = 336, kDurSampL = 340,
                 kTotalSampL = 344, kSrcSnd = 352, kPicaBasic = 384, kPreEffectOriginX = 392,
                 kPreEffectOriginY = 396, kShutterPhase = 400;
}  // namespace InData

namespace OutData {
// Several 4-byte members are followed by 4 bytes of padding because the next member is a pointer:
// kNumParams at 48 leaves 52 to 55 unused before kSequenceData. The message field runs from 100 to
// 355, so kStartSampL follows it directly at 356.
constexpr size_t kSize = 408, kMyVersion = 0, kName = 4, kGlobalData = 40, kNumParams = 48,
                 kSequenceData = 56, kFlatSdataSize = 64, kFrameData = 72, kWidth = 80,
                 kHeight = 84, kOrigin = 88, kOutFlags = 96, kReturnMsg = 100, kStartSampL = 356,
                 kDurSampL = 360, kDestSnd = 368, kOutFlags2 = 400;
}  // namespace OutData

// The interaction callbacks, embedded at the start of the input block:
// slots 0-8 are functions, 9-21 reserved pointers.
namespace Interact {
// kSize is in bytes while the other numbers count slots. The 176 bytes are 22 pointers, of which
// kFunctions says how many receive traps; BuildTables leaves the remaining 13 at zero.
constexpr size_t kSize = 176, kCheckoutParam = 0, kCheckinParam = 1, kAddParam = 2, kAbort = 3,
                 kProgress = 4, kRegisterUi = 5, kFunctions = 9;
}
// The utility callbacks. Two blocks sit inside the table by value, so slot
// 45 is an int32 with padding and slot 68 an int32 with tail padding.
namespace Utils {
// The size in bytes makes 69 slots, so kReserved at 68 is the last one. A slot number becomes a
// byte offset when multiplied by 8: kGetPlatformData sits at byte 432.
constexpr size_t kSize = 552, kAnsiUnused = 45, kReserved = 68, kGetPlatformData = 54,
                 kIterateGeneric = 57;
}
namespace Basic {
// 56 bytes are 7 slots. BuildTables fills slots 0 to 5, so slot 6 keeps its trap.
constexpr size_t kSize = 56, kAcquireSuite = 0, kReleaseSuite = 1, kIsEqual = 2, kAllocateBlock = 3,
                 kFreeBlock = 4, kReallocateBlock = 5;
}

namespace ParamDef {
// kU is where the type-dependent union begins, leaving 120 of the 176 bytes to it. Which of the
// offsets below applies depends on the value at kType, so read the type before any union member.
constexpr size_t kSize = 176, kId = 0, kUiFlags = 4, kUiWidth = 8, kUiHeight = 10, kType = 12,
                 kName = 16, kNameSize = 32, kFlags = 48, kU = 56;
// Members of the definition union, as offsets inside the whole definition.
constexpr size_t kFloatValue = kU + 0, kFloatValidMin = kU + 48, kFloatValidMax = kU + 52,
                 kFloatSliderMin = kU + 56, kFloatSliderMax = kU + 60, kFloatDefault = kU + 64,
                 kFloatPrecision = kU + 68;
// The integer slider's members are int32 throughout, while the float slider above has a double as
// its value and floats for its limits. The two layouts also place their limits at different
// offsets, so they can't share accessors.
constexpr size_t kSliderValue = kU + 0, kSliderValidMin = kU + 68, kSliderValidMax = kU + 72,
                 kSliderSliderMin = kU + 76, kSliderSliderMax = kU + 80, kSliderDefault = kU + 84;
constexpr size_t kAngleValue = kU + 0, kAngleDefault = kU + 4;
// The value is read and written as 32 bits, but the default at byte 60 is a single byte. Reading
// the default as an int32 would pull in the three bytes after it.
constexpr size_t kCheckboxValue = kU + 0, kCheckboxDefault = kU + 4;
constexpr size_t kColorValue = kU + 0, kColorDefault = kU + 4;
// The defaults don't follow the values directly: x and y are at bytes 56 and 60, their defaults at
// 68 and 72. The two pairs also differ in unit, which Deliver converts.
constexpr size_t kPointX = kU + 0, kPointY = kU + 4, kPointXDefault = kU + 12,
                 kPointYDefault = kU + 16;
// After the 32-bit value come two 16-bit members at bytes 60 and 62, so the names pointer lands on
// the 8-byte boundary at 64.
constexpr size_t kPopupValue = kU + 0, kPopupChoices = kU + 4, kPopupDefault = kU + 6,
                 kPopupNames = kU + 8;
}  // namespace ParamDef

namespace World {
// kRowbytes counts bytes from one row to the next and includes padding, whereas kWidth counts
// pixels. The aspect ratio at 88 is a pair of 32-bit numbers, numerator first.
constexpr size_t kSize = 120, kWorldFlags = 16, kData = 24, kRowbytes = 32, kWidth = 36,
                 kHeight = 40, kExtentHint = 44, kPixAspectRatio = 88, kOriginX = 104,
                 kOriginY = 108;
}
namespace CustomUiInfo {
constexpr size_t kSize = 44, kReserved = 0, kEvents = 4;
}
namespace EventExtra {
// The union takes bytes 16 to 79 and the window part 80 to 123; 4 padding bytes then bring the
// callbacks to 128. kDrawUpdateRect equals kUnion and kWinIndex equals kEffectWin because they are
// the first members of those parts. The 9 callback slots take 72 bytes, which puts the input flags
// at 200.
constexpr size_t kSize = 208, kContext = 0, kType = 8, kUnion = 16, kDrawUpdateRect = 16,
                 kDrawDepth = 32, kEffectWin = 80, kWinIndex = 80, kWinArea = 84,
                 kWinCurrentFrame = 88, kWinTitleFrame = 104, kWinHorizOffset = 120, kCbs = 128,
                 kCbsSize = 72, kCbsSlots = 9, kInFlags = 200, kOutFlags = 204;
}
namespace Request {  // PF_RenderRequest, at the start of both render inputs
// The rectangle covers bytes 0 to 15. The four bytes between it and the channel mask are not set
// by this host and stay zero.
constexpr size_t kRect = 0, kChannelMask = 20;
}
namespace PreRender {
constexpr size_t kInputSize = 64, kBitdepth = 44;
// kSolid and kReserved are one byte each and kFlags is an int16 at 34, so they share the eight
// bytes before the pointer at 40. RunPreRender reads them at exactly these widths; a wider write
// by the effect to one of them would spill into its neighbour and show there.
constexpr size_t kOutputSize = 56, kResultRect = 0, kMaxResultRect = 16, kSolid = 32,
                 kReserved = 33, kFlags = 34, kPreRenderData = 40, kDeleteData = 48;
constexpr size_t kCallbacksSize = 16, kExtraSize = 24, kExtraInput = 0, kExtraOutput = 8,
                 kExtraCb = 16;
}  // namespace PreRender
namespace SmartRender {
// The bit depth has the same offset as in the pre-render input. The pointer at 48 carries the
// effect's own pre-render data from one command to the next.
constexpr size_t kInputSize = 72, kBitdepth = 44, kPreRenderData = 48;
// 24 bytes are 3 slots. Slot 2 is the one this host implements, so a call to slot 0 or 1 hits a
// trap and fails the run.
constexpr size_t kCallbacksSize = 24, kCheckoutOutput = 2;
constexpr size_t kExtraSize = 16, kExtraInput = 0, kExtraCb = 8;
}  // namespace SmartRender

// Commands, errors, flags and other numbers of the interface.
constexpr int32_t kCmdAbout = 0, kCmdGlobalSetup = 1, kCmdGlobalSetdown = 3, kCmdParamsSetup = 4,
                  kCmdEvent = 15, kCmdQueryDynamicFlags = 18, kCmdSmartPreRender = 23,
                  kCmdSmartRender = 24;
// Callbacks return these to the effect. The bad-index code is separate from the bad-parameter
// code, so an out-of-range parameter index can be told from a null pointer.
constexpr int32_t kErrInvalidIndex = 513, kErrInvalidCallback = 515, kErrBadCallbackParam = 516;
constexpr int32_t kSuiteNotFound = 0x53214664;  // returned for a suite this host does not offer
constexpr int32_t kApplIdAfterEffects = 0x46585443;  // 'FXTC'
constexpr int16_t kSpecVersionMajor = 13, kSpecVersionMinor = 29;
// Bit 2, value 4. It is set in kExpectedOutFlags, and RunQueryDynamicFlags expects it cleared when
// nothing in the frame depends on time.
constexpr int32_t kOutFlagNonParamVary = 1 << 2;
// These numbers have gaps, so they can't serve as indexes into a dense table. Deliver and
// ParamProblems switch on them, and types without a value of their own fall to the default case.
constexpr int32_t kParamLayer = 0, kParamSlider = 1, kParamAngle = 3, kParamCheckbox = 4,
                  kParamColor = 5, kParamPoint = 6, kParamPopup = 7, kParamNoData = 9,
                  kParamFloatSlider = 10, kParamGroupStart = 13, kParamGroupEnd = 14;
constexpr int32_t kParamFlagStartCollapsed = 1 << 5;
constexpr int32_t kPuiControl = 1 << 1;
constexpr int32_t kCustomEFlagEffect = 1 << 2;
constexpr int32_t kEventDraw = 4, kEaControl = 2, kEoHandledEvent = 1 << 0;
constexpr int32_t kWorldFlagDeep = 1 << 0, kWorldFlagWriteable = 1 << 1;
constexpr int32_t kPixelFormatArgb32 = 0x62677261, kPixelFormatArgb64 = 0x36316561,
                  kPixelFormatArgb128 = 0x32336561;
constexpr int32_t kPlatDataMainWnd = 0;
// A count with a special meaning: IterateGeneric replaces it with g_threads before it looks for
// counts of zero or less. Tested in the other order, -1 would count as nothing to do.
constexpr int32_t kIterationsOncePerProcessor = -1;

// The identity and set-up answers the effect must give.
constexpr int32_t kEffectKind = 0x65464B54;  // 'eFKT'
// Compared bit for bit with what global set-up leaves in my_version. A new version of the effect
// needs this number changed too.
constexpr uint32_t kExpectedVersion = 0x00080606;
constexpr int32_t kExpectedOutFlags = 0x02008024;
constexpr int32_t kExpectedOutFlags2 = 0x08001409;

// The frame every render uses: a 1920 x 1080 layer at full resolution, time 0.
constexpr int32_t kLayerWidth = 1920, kLayerHeight = 1080;
// Times are in units of 1/scale second, so a step of 20 at scale 600 is 1/30 second. CheckoutParam
// insists on getting these same two numbers back.
constexpr int32_t kFrameTimeStep = 20, kFrameTimeScale = 600;
// Rows of the output world are padded, and the padding must stay untouched.
constexpr size_t kRowPadding = 32;
// Deliberately not zero, since the pixel buffer itself starts as zeros. A renderer that clears or
// fills whole rows, padding included, changes this marker and is counted in RunSmartRender.
constexpr uint8_t kPaddingByte = 0xA5;

// ---- names of fields, for saying where a stray write landed -----------------

struct Field {
  // The name doubles as a key: callers of CheckOnlyWritten list allowed fields by this text. It
  // must not contain '+', because that is where CheckOnlyWritten cuts the byte offset off again.
  const char* name;
  // Both in bytes. A field covers offset up to, but not including, offset + size.
  size_t offset, size;
};

// clang-format off
constexpr Field kInDataFields[] = {
    {"inter", InData::kInter, 176}, {"utils", InData::kUtils, 8},
    {"effect_ref", InData::kEffectRef, 8}, {"quality", InData::kQuality, 4},
    {"version.major", InData::kVersionMajor, 2}, {"version.minor", InData::kVersionMinor, 2},
    {"serial_num", InData::kSerialNum, 4}, {"appl_id", InData::kApplId, 4},
    {"num_params", InData::kNumParams, 4}, {"reserved", InData::kReserved, 4},
    {"what_cpu", InData::kWhatCpu, 4}, {"what_fpu", InData::kWhatFpu, 4},
    {"current_time", InData::kCurrentTime, 4}, {"time_step", InData::kTimeStep, 4},
    {"total_time", InData::kTotalTime, 4}, {"local_time_step", InData::kLocalTimeStep, 4},
    {"time_scale", InData::kTimeScale, 4}, {"field", InData::kField, 4},
    {"shutter_angle", InData::kShutterAngle, 4}, {"width", InData::kWidth, 4},
    {"height", InData::kHeight, 4}, {"extent_hint", InData::kExtentHint, 16},
    {"output_origin_x", InData::kOutputOriginX, 4}, {"output_origin_y", InData::kOutputOriginY, 4},
    {"downsample_x", InData::kDownsampleX, 8}, {"downsample_y", InData::kDownsampleY, 8},
    {"pixel_aspect_ratio", InData::kPixelAspectRatio, 8}, {"in_flags", InData::kInFlags, 4},
    {"global_data", InData::kGlobalData, 8}, {"sequence_data", InData::kSequenceData, 8},
    {"frame_data", InData::kFrameData, 8}, {"start_sampL", InData::kStartSampL, 4},
    {"dur_sampL", InData::kDurSampL, 4}, {"total_sampL", InData::kTotalSampL, 4},
    {"src_snd", InData::kSrcSnd, 32}, {"pica_basicP", InData::kPicaBasic, 8},
    {"pre_effect_source_origin_x", InData::kPreEffectOriginX, 4},
    {"pre_effect_source_origin_y", InData::kPreEffectOriginY, 4},
    {"shutter_phase", InData::kShutterPhase, 4},
};

// Rows are in ascending offset order, which FieldAt relies on to name the field in front of a
// padding byte. Renaming a row also means changing the allowed lists passed by the Run functions,
// such as "global_data" and "out_flags".
constexpr Field kOutDataFields[] = {
    {"my_version", OutData::kMyVersion, 4}, {"name", OutData::kName, 32},
    {"global_data", OutData::kGlobalData, 8}, {"num_params", OutData::kNumParams, 4},
    {"sequence_data", OutData::kSequenceData, 8}, {"flat_sdata_size", OutData::kFlatSdataSize, 4},
    {"frame_data", OutData::kFrameData, 8}, {"width", OutData::kWidth, 4},
    {"height", OutData::kHeight, 4}, {"origin", OutData::kOrigin, 8},
    {"out_flags", OutData::kOutFlags, 4}, {"return_msg", OutData::kReturnMsg, 256},
    {"start_sampL", OutData::kStartSampL, 4}, {"dur_sampL", OutData::kDurSampL, 4},
    {"dest_snd", OutData::kDestSnd, 32}, {"out_flags2", OutData::kOutFlags2, 4},
};

// "u" spans the whole union from 16 to 79, so a stray write to the draw depth at 32 is reported as
// "u+16". In the same way the window members all appear under "effect_win".
constexpr Field kEventFields[] = {
    {"contextH", EventExtra::kContext, 8}, {"e_type", EventExtra::kType, 4},
    {"u", EventExtra::kUnion, 64}, {"effect_win", EventExtra::kEffectWin, 44},
    {"cbs", EventExtra::kCbs, EventExtra::kCbsSize}, {"evt_in_flags", EventExtra::kInFlags, 4},
    {"evt_out_flags", EventExtra::kOutFlags, 4},
};
// clang-format on

template <size_t N>
std::string FieldAt(const Field (&fields)[N], size_t offset) {
  // Remembers the last field that ends at or before the offset, so that a byte between fields can
  // still be placed. In kOutDataFields, offset 37 lies in no field; "name" ends at 36, so the
  // answer is "padding after name".
  const Field* before = nullptr;
  for (const Field& f : fields) {
    if (offset >= f.offset && offset < f.offset + f.size) {
      // The first byte gives the bare name and later bytes add their distance: in kOutDataFields
      // offset 100 is "return_msg" and offset 102 is "return_msg+2".
      return offset == f.offset ? f.name
                                : std::string(f.name) + "+" + std::to_string(offset - f.offset);
    }
    if (f.offset + f.size <= offset) before = &f;
  }
  // No field before the offset means there is nothing to name, so the plain word is returned.
  return before ? std::string("padding after ") + before->name : "padding";
}

// ---- reporting --------------------------------------------------------------

using check_lines::Check;
using check_lines::CheckList;
using check_lines::Format;
using check_lines::g_failed;
using check_lines::g_passed;

std::string Hex(uint32_t v) { return Format("0x%08X", v); }

void Fail(const std::string& what) { Check(false, what); }
// "what got", and what was expected when they differ.
void CheckValue(const std::string& what, const std::string& got, const std::string& want) {
  // The comparison is between texts, so both sides must be formatted by the same rule: "0x10" and
  // "0x00000010" would count as different. The value obtained is printed on success too, which
  // makes a passing run useful as a record.
  Check(got == want, what + " " + got + (got == want ? "" : " (expected " + want + ")"));
}

// ---- records as raw bytes ---------------------------------------------------

// A record as the host allocates it: zero-filled, 8-byte aligned, followed by
// a guard tail so that a write past the record's real size shows.
class Block {
 public:
  // Room after the record for an overrun to land in. It is allocated with the record but is not
  // part of size(), so copies made by CopyIn leave it out.
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kGuardByte = 0xCD;

  // The byte count is rounded up to whole 64-bit words, which also provides the 8-byte alignment.
  // For a 44-byte record, (44 + 64 + 7) / 8 gives 14 words, or 112 bytes, enough for the 108
  // needed. The record part is zeroed and the guard is filled with its marker.
  explicit Block(size_t size = 0) : size_(size), words_((size + kGuard + 7) / 8) {
    std::memset(data(), 0, size_);
    std::memset(data() + size_, kGuardByte, kGuard);
  }
  uint8_t* data() { return reinterpret_cast<uint8_t*>(words_.data()); }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(words_.data()); }
  size_t size() const { return size_; }

  // Copies the bytes out instead of casting the pointer, so reading one buffer as many different
  // types stays within the language's aliasing rules. T must match the field's real width, and
  // there is no bounds check: at + sizeof(T) must stay inside the record.
  template <typename T>
  T Get(size_t at) const {
    T v;
    std::memcpy(&v, data() + at, sizeof v);
    return v;
  }
  template <typename T>
  void Set(size_t at, T v) {
    std::memcpy(data() + at, &v, sizeof v);
  }
  void* Ptr(size_t at) const { return Get<void*>(at); }
  void SetPtr(size_t at, const void* p) { Set<const void*>(at, p); }
  // Takes a function of any signature and stores its address as 8 raw bytes. The argument is a
  // slot number and not a byte offset, unlike in Set and SetPtr, so slot 5 is written at byte 40.
  template <typename R, typename... A>
  void SetFn(size_t slot, R (*fn)(A...)) {
    static_assert(sizeof(fn) == 8, "function pointers are 8 bytes");
    std::memcpy(data() + slot * 8, &fn, 8);
  }
  // Four int32 values in the order left, top, right, bottom. Rect prints them in the same order,
  // which lets callers compare the text against an expected rectangle.
  void SetRect(size_t at, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const int32_t r[4] = {left, top, right, bottom};
    std::memcpy(data() + at, r, sizeof r);
  }
  std::string Rect(size_t at) const {
    return Format("{%d,%d,%d,%d}", Get<int32_t>(at), Get<int32_t>(at + 4), Get<int32_t>(at + 8),
                  Get<int32_t>(at + 12));
  }
  // The C string in a fixed-size field (empty when it has no terminator).
  std::string Text(size_t at, size_t size) const {
    const char* p = reinterpret_cast<const char*>(data() + at);
    const size_t n = strnlen(p, size);
    return n < size ? std::string(p, n) : std::string();
  }
  // True while each of the 64 guard bytes still holds its marker. It detects writes that run on
  // past the end, not writes that jump beyond the guard.
  bool GuardIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (data()[size_ + i] != kGuardByte) return false;
    return true;
  }
  // Copies the other record without its guard. The caller must make sure that at + from.size()
  // fits in this record.
  void CopyIn(size_t at, const Block& from) { std::memcpy(data() + at, from.data(), from.size()); }

 private:
  size_t size_;
  // The storage belongs to the Block, so copying a Block yields an independent snapshot; the Run
  // functions rely on this when they write in_before = in. Assigning a new Block can change the
  // address data() returns, so pointers taken earlier must not be kept across an assignment.
  std::vector<uint64_t> words_;
};

// Turns a pointer received from the effect into text that can be kept. Null becomes the literal
// "(null)", which RunRegistration tests for, and reading stops after limit bytes if no terminator
// appears.
std::string CString(const void* p, size_t limit = 256) {
  if (!p) return "(null)";
  const char* s = static_cast<const char*>(p);
  return std::string(s, strnlen(s, limit));
}

// Fails, saying where, when bytes outside the allowed fields changed or a
// write went past the record's end.
template <size_t N>
void CheckOnlyWritten(const std::string& what, const Block& before, const Block& after,
                      const Field (&fields)[N], const std::vector<std::string>& allowed) {
  // At most four places are listed, which keeps a badly overwritten record from flooding the
  // output. The guard check further down adds its own entry regardless of that limit.
  std::vector<std::string> stray;
  std::string last;
  for (size_t i = 0; i < before.size() && stray.size() < 4; ++i) {
    // The two snapshots are compared by value, so a byte rewritten with what it already held
    // counts as unchanged.
    if (before.data()[i] == after.data()[i]) continue;
    const std::string where = FieldAt(fields, i);
    // Dropping the "+n" part turns every byte of a field into the same key. All eight bytes of a
    // changed global_data therefore give one entry, at offset 40, because the following seven
    // match the key kept in last.
    const std::string field = where.substr(0, where.find('+'));
    if (field == last || std::find(allowed.begin(), allowed.end(), field) != allowed.end())
      continue;
    last = field;
    stray.push_back(Format("offset %u (%s) written", static_cast<unsigned>(i), where.c_str()));
  }
  if (!after.GuardIntact()) stray.push_back("written past its end");
  std::string text = what + (allowed.empty() ? " unchanged" : " written only in ");
  for (size_t i = 0; i < allowed.size(); ++i) text += (i ? ", " : "") + allowed[i];
  CheckList(text + Format(" (%u bytes)", static_cast<unsigned>(before.size())), stray);
}

// ---- traps ------------------------------------------------------------------

// clang-format off
enum TableId {
  // The values index kTableNames, so both lists must keep the same order and length. A table added
  // here without its name there would be reported under the wrong one or read past the array.
  kTableInteract, kTableUtils, kTableBasic, kTableApp, kTableEffectUi, kTableParamUtils,
  kTableWorld, kTableCustomUi, kTableDraw, kTableSupplier, kTableSurface, kTablePreRender,
  kTableSmartRender, kTableEventCbs,
};
const char* const kTableNames[] = {
    "PF_InteractCallbacks", "PF_UtilCallbacks", "SPBasicSuite", "PF AE App Suite v1",
    "PF Effect UI Suite v1", "PF Param Utils Suite v3", "PF World Suite v2",
    "PF Effect Custom UI Suite v2", "DRAWBOT Draw Suite v1", "DRAWBOT Supplier Suite v1",
    "DRAWBOT Surface Suite v2", "PF_PreRenderCallbacks", "PF_SmartRenderCallbacks",
    "PF_EventCallbacks",
};
// clang-format on

int32_t ReportTrap(int table, int slot) {
  // Records the failure and then returns an error code instead of ending the run, so the effect
  // can carry on and later checks still happen.
  Fail(Format("the effect called %s slot %d, which this host does not provide", kTableNames[table],
              slot));
  return kErrInvalidCallback;
}

// One function per table and slot, so that each trap names itself. The
// effect may call it with any arguments: extra arguments are harmless in the
// x64 calling conventions, where the caller cleans up.
template <int Table, int Slot>
int32_t Trap() {
  // The template arguments are the only way to know which slot was called, since the effect passes
  // nothing that identifies it.
  return ReportTrap(Table, Slot);
}
// The fold over the comma operator expands to one SetFn call per slot. For a table of 9 entries it
// stores Trap<Table, 0> up to Trap<Table, 8>, each a distinct function with its own address.
template <int Table, size_t... Slot>
void FillTraps(Block* table, std::index_sequence<Slot...>) {
  (table->SetFn(Slot, &Trap<Table, static_cast<int>(Slot)>), ...);
}
// A callback table of `slots` entries, all traps until the host fills them.
template <int Table, size_t Slots>
Block TrapTable() {
  // No slot is left null: an unexpected call reaches a trap that names itself instead of jumping
  // to address zero and looking like a crash.
  Block table(Slots * 8);
  FillTraps<Table>(&table, std::make_index_sequence<Slots>());
  return table;
}

// ---- crashes inside the module ----------------------------------------------

// While a command runs, a fault on the main thread returns control to the
// point before the call; faults anywhere else end the run.
std::atomic<bool> g_armed{false};
// Raised by IterateGeneric while its helper threads exist. The fault handlers treat a nonzero
// count as a reason not to jump back.
std::atomic<int> g_helpers_running{0};
// Thread-local and false by default, so a newly started thread counts as not the main one without
// doing anything. InstallFaultGuard sets it for the thread that calls it.
thread_local bool t_main_thread = false;
// Written by the fault handler just before it resumes the host and read by FaultText afterwards,
// to describe what happened.
unsigned long g_fault_code = 0;
uintptr_t g_fault_address = 0;

// Writes through the operating system directly rather than through stdio, because the fault may
// have struck while stdio held a lock or was in an inconsistent state. The process ends at once,
// without destructors, with code 3; main uses 0 and 1 for results and 2 for a usage error.
[[noreturn]] void FatalFault(const char* text) {
#ifdef _WIN32
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
            nullptr);
  TerminateProcess(GetCurrentProcess(), 3);
#else
  ssize_t written = write(1, text, std::strlen(text));
  (void)written;
#endif
  _exit(3);
}
constexpr char kFatalText[] =
    "FAIL: the module crashed outside the host's guard (on a worker thread)\n";

#ifdef _WIN32
void* g_resume[5];  // __builtin_setjmp buffer

// Reached by changing the instruction pointer, not by a call, so it takes no arguments and can't
// return. The jump happens here, after the system has left the exception handler, instead of from
// inside it. __builtin_longjmp requires 1 as its second argument.
[[noreturn]] void ResumeAfterFault() { __builtin_longjmp(g_resume, 1); }

LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  // Just these hardware-style faults are handled. Other exceptions, including C++ ones the module
  // throws and catches itself, go on to their normal handlers.
  const bool fault = code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_ILLEGAL_INSTRUCTION ||
                     code == EXCEPTION_PRIV_INSTRUCTION || code == EXCEPTION_INT_DIVIDE_BY_ZERO ||
                     code == EXCEPTION_DATATYPE_MISALIGNMENT || code == EXCEPTION_IN_PAGE_ERROR ||
                     code == EXCEPTION_ARRAY_BOUNDS_EXCEEDED || code == EXCEPTION_STACK_OVERFLOW;
  if (!fault || !g_armed.load()) return EXCEPTION_CONTINUE_SEARCH;
  // Resuming is possible on the main thread alone and when no helper runs: the helpers use
  // counters and a lambda that live in IterateGeneric's frame, which the jump would discard under
  // them. A stack overflow also ends the run, since the stack it would resume on is exhausted.
  if (!t_main_thread || g_helpers_running.load() != 0 || code == EXCEPTION_STACK_OVERFLOW)
    FatalFault(kFatalText);
  g_fault_code = code;
  g_fault_address = reinterpret_cast<uintptr_t>(info->ExceptionRecord->ExceptionAddress);
  // Continue in ResumeAfterFault on this thread's stack, a little below the
  // faulting frame, aligned as right after a call.
  CONTEXT* ctx = info->ContextRecord;
  // Example: Rsp 0x10238 minus 256 is 0x10138, rounded down to 16 it is 0x10130, and minus 8 it is
  // 0x10128. A function expects its stack pointer to be 8 off a multiple of 16 on entry, as a
  // call's pushed return address leaves it.
  ctx->Rsp = ((ctx->Rsp - 256) & ~DWORD64{15}) - 8;
  ctx->Rip = reinterpret_cast<DWORD64>(&ResumeAfterFault);
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Must run on the thread that later sends the commands, because the mark set here is what makes a
// fault recoverable.
void InstallFaultGuard() {
  t_main_thread = true;
  // The 1 puts this handler ahead of the vectored handlers registered before it.
  AddVectoredExceptionHandler(1, &OnException);
}
// A macro, because the setjmp has to execute in the frame that will be resumed. Wrapped in a
// function, that frame would be gone by the time a fault jumps back to it.
#define GUARD_POINT() __builtin_setjmp(g_resume)
std::string FaultText() {
  return Format("exception 0x%08lX at %p", g_fault_code, reinterpret_cast<void*>(g_fault_address));
}
#else
sigjmp_buf g_resume;

void OnSignal(int signal, siginfo_t* info, void*) {
  // The same conditions as for a resumable fault on the other platform. With the guard unarmed the
  // fault lies outside a guarded call, and no valid place to return to exists.
  if (!g_armed.load() || !t_main_thread || g_helpers_running.load() != 0) FatalFault(kFatalText);
  g_fault_code = static_cast<unsigned long>(signal);
  g_fault_address = reinterpret_cast<uintptr_t>(info->si_addr);
  // Leaves the signal handler without returning to the faulting instruction, which would only
  // fault again. The saved signal mask comes back with it, so the signal is no longer blocked and
  // a crash in a later command can be caught as well.
  siglongjmp(g_resume, 1);
}

void InstallFaultGuard() {
  t_main_thread = true;
  // The handler needs its own stack, since a fault caused by running out of stack leaves no room
  // on the normal one. It is static because the system keeps using the memory after this function
  // returns.
  static std::vector<char> alternate(1 << 16);
  stack_t stack{};
  stack.ss_sp = alternate.data();
  stack.ss_size = alternate.size();
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = &OnSignal;
  // SA_SIGINFO selects the three-argument handler, which supplies the fault address. SA_ONSTACK is
  // what makes the handler use the alternate stack set above.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(signal, &action, nullptr);
}
// The 1 asks for the signal mask to be saved along with the registers. As a macro it runs in the
// caller's own frame, which must still be active when the jump comes.
#define GUARD_POINT() sigsetjmp(g_resume, 1)
std::string FaultText() {
  return Format("signal %lu (%s) at address %p", g_fault_code,
                strsignal(static_cast<int>(g_fault_code)),
                reinterpret_cast<void*>(g_fault_address));
}
#endif

// ---- the module -------------------------------------------------------------

using RegisterCallbackFn = int32_t (*)(void* data, const uint8_t* name, const uint8_t* match_name,
                                       const uint8_t* category, const uint8_t* entry_point,
                                       int32_t kind, int32_t api_major, int32_t api_minor,
                                       int32_t reserved_info, const uint8_t* support_url);
using EntryFn = int32_t (*)(void* data, RegisterCallbackFn callback, const void* basic,
                            const char* host_name, const char* host_version);
using EffectMainFn = int32_t (*)(int32_t cmd, void* in_data, void* out_data, void** params,
                                 void* output, void* extra);
using WorkerFn = int32_t (*)(void* refcon, int32_t thread_index, int32_t i, int32_t iterations);

// Filled by LoadModule, which never unloads the module after success, so both pointers stay valid
// to the end of the run.
EntryFn g_entry = nullptr;
EffectMainFn g_main = nullptr;

bool LoadModule(const std::string& path) {
#ifdef _WIN32
  // Passing -1 as the length makes the conversion include the terminator, which the resize then
  // removes. "Nerilune.aex" has 12 characters: the buffer gets 13, n is 13 and the final string
  // has 12.
  std::wstring wide(path.size() + 1, L'\0');
  const int n =
      MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  HMODULE module = LoadLibraryW(wide.c_str());
  Check(module != nullptr, "load " + path + (module ? "" : Format(" (error %lu)", GetLastError())));
  if (!module) return false;
  auto entry = GetProcAddress(module, "PluginDataEntryFunction2");
  auto main = GetProcAddress(module, "EffectMain");
#else
  // RTLD_NOW resolves the module's symbols during loading, so a missing one appears here as a load
  // error and not as a crash in some later command. RTLD_LOCAL keeps the module's symbols from
  // satisfying other libraries' lookups.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // Read straight after the failed load, because a later dl call would replace or clear the
  // message.
  const char* why = module ? nullptr : dlerror();
  Check(module != nullptr, "load " + path + (why ? std::string(" (") + why + ")" : ""));
  if (!module) return false;
  void* entry = dlsym(module, "PluginDataEntryFunction2");
  void* main = dlsym(module, "EffectMain");
#endif
  Check(entry && main, "the module exports PluginDataEntryFunction2 and EffectMain");
  if (!entry || !main) return false;
  // The lookup gives a generic pointer, and copying its bytes avoids a cast between unrelated
  // pointer types. Nothing checks the signature: the types declared above must agree with what the
  // module exports.
  std::memcpy(&g_entry, &entry, sizeof g_entry);
  std::memcpy(&g_main, &main, sizeof g_main);
  return true;
}

// ---- host state -------------------------------------------------------------

// Opaque handles the host gives out; only their addresses matter.
char g_effect_ref_token, g_plugin_data_token, g_context_token, g_event_refcon_token,
    g_drawing_token, g_supplier_token, g_surface_token;
void* const g_effect_ref = &g_effect_ref_token;

// Not recursive. Code that already holds it must not call Problem, DrawProblem or OwnRef, which
// may lock it again; such code updates g_cmd directly, as CheckinParam and ReleaseSuite do.
std::mutex g_lock;  // guards everything below; never held while reading the effect's memory
// The total number of threads a fan-out may use, including the calling one. main sets it from the
// machine or the option before the first command.
int g_threads = 2;

// Everything observed during one command. Send replaces the whole object at the start, so the
// checks read it after Send returns and before the next command is sent.
struct CommandState {
  // Bookkeeping every command must leave balanced.
  std::map<std::pair<std::string, int32_t>, int> suites_open;
  // The total number of acquisitions per name and version, kept for the report. suites_open, by
  // contrast, goes down on release and must end at zero.
  std::map<std::pair<std::string, int32_t>, int> suites_acquired;
  // Identified by the record's address. Checking out into the same record twice makes two entries,
  // and each needs its own check-in.
  std::vector<std::pair<void*, int32_t>> checkouts_open;  // record, index
  int checkouts = 0;
  // Keyed by message, so a mistake repeated on every callback gives one line with a count instead
  // of thousands of lines.
  std::map<std::string, int> problems;  // foreign effect_ref, bad check-ins, wrong times: count
  // What the effect asked for.
  std::vector<int32_t> add_param_indices;
  // Copies, since the effect's own record need not outlive the register_ui call.
  std::vector<Block> ui_infos;
  std::vector<std::string> options_button_names;
  std::vector<int32_t> keyframe_count_indices;
  std::vector<int32_t> platform_data_ids;
  int iterate_calls = 0, iterations = 0, abort_calls = 0, progress_calls = 0;
  // The foreign count is a part of the total, so the difference is the number of accepted
  // questions about the output world.
  int output_checkouts = 0, pixel_format_calls = 0, pixel_format_foreign = 0;
  // Drawing.
  struct Image {
    int32_t width, height, rowbytes, layout;
    // Starts at 1 for the creator. An entry that falls to 0 is kept in the list, because an
    // image's position there is what its reference encodes.
    int refs;
  };
  std::vector<Image> images;
  // The lowest depth reached matters as well as the last: a pop followed by a push ends at depth 0
  // but leaves the low mark at -1, which RunDrawEvent rejects.
  int draw_image_calls = 0, state_depth = 0, state_depth_low = 0;
  std::vector<std::string> draw_problems;
  // A 3 x 3 matrix stored row by row, starting as the identity. Transform multiplies into it and
  // DrawImage uses it to find where the image lands.
  float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float drawn_box[4] = {0, 0, 0, 0};  // left, top, right, bottom in the surface
  // Together with drawn_box this describes the latest accepted DrawImage. The -1 means none was
  // accepted.
  int drawn_image = -1;
};
CommandState g_cmd;

// The parameters as the effect declared them (index 0: the input layer),
// and the popup names copied while the declaration was live.
std::vector<Block> g_params;
// Keyed by parameter index, not by the id the effect chose.
std::map<size_t, std::string> g_popup_names;
// Set for the duration of one test and consulted by Deliver for float sliders alone. An entry left
// behind would alter what later commands receive.
std::map<int32_t, double> g_float_overrides;  // index -> delivered value

// The output world of the current smart render, and its depth.
Block g_world(World::kSize);
// GetPixelFormat derives its answer from this, so it has to change together with the pixel buffer
// and the world record.
int g_depth = 8;
std::vector<uint8_t> g_pixels;

void Problem(const std::string& text) {
  std::lock_guard<std::mutex> hold(g_lock);
  ++g_cmd.problems[text];
}
// A wrong reference is recorded but does not stop the callback: callers ignore the result and
// still serve the request, so a single mistake doesn't hide what comes after it.
bool OwnRef(void* effect_ref, const char* callback) {
  if (effect_ref == g_effect_ref) return true;
  Problem(std::string(callback) + " got a foreign effect_ref");
  return false;
}

// ---- parameter delivery -----------------------------------------------------

// Nearest integer, halves away from zero, saturated; NaN gives 0.
int32_t RoundToInt32(double value) {
  // Tested first because NaN fails both range comparisons below and would reach the cast, whose
  // result is undefined for it.
  if (std::isnan(value)) return 0;
  // Examples: 2.5 gives 3, -2.5 gives -3, and 3000000000 is over the limit and gives INT32_MAX.
  // The limits are checked on the rounded number, before the conversion, since converting an
  // out-of-range double is undefined.
  const double r = std::round(value);
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}
// Converts to 16.16 fixed point: 1.5 becomes 98304. Values of 32768 and more saturate through
// RoundToInt32 instead of wrapping to negative ones.
int32_t Fixed(double value) { return RoundToInt32(value * 65536.0); }

// The definition with its value members set to the default, in the units
// the host delivers: a point's default is percent of the layer in 16.16 and
// its value is in pixels of the layer at the current (here full) scale.
void Deliver(int32_t index, uint8_t* out) {
  // The index is not checked here. CheckoutParam rejects bad ones beforehand, and Send loops over
  // existing entries.
  const Block& def = g_params[static_cast<size_t>(index)];
  Block d(ParamDef::kSize);
  // Starting from a full copy keeps the id, name, flags and ranges the effect declared; the switch
  // then replaces the value alone.
  d.CopyIn(0, def);
  using namespace ParamDef;
  switch (def.Get<int32_t>(kType)) {
    case kParamSlider:
      d.Set<int32_t>(kSliderValue, def.Get<int32_t>(kSliderDefault));
      break;
    case kParamFloatSlider: {
      // A test may substitute its own value for the default. RunQueryDynamicFlags uses this to
      // deliver Evolution Speed as 0 although its declared default is 1.
      auto it = g_float_overrides.find(index);
      const double value =
          it != g_float_overrides.end() ? it->second : double{def.Get<float>(kFloatDefault)};
      d.Set<double>(kFloatValue, value);
      break;
    }
    case kParamAngle:
      d.Set<int32_t>(kAngleValue, def.Get<int32_t>(kAngleDefault));
      break;
    case kParamCheckbox:
      // The one-byte default is reduced to exactly 0 or 1 before it is stored in the 32-bit value.
      d.Set<int32_t>(kCheckboxValue, def.Get<int8_t>(kCheckboxDefault) != 0);
      break;
    case kParamPopup:
      d.Set<int32_t>(kPopupValue, def.Get<int16_t>(kPopupDefault));
      break;
    case kParamColor:
      d.Set<uint32_t>(kColorValue, def.Get<uint32_t>(kColorDefault));
      break;
    case kParamPoint: {
      const double scale = 1.0;  // full resolution: downsample 1/1
      // With the default of 50 percent, 3276800 / 65536 is 50, / 100 is 0.5 and times 1920 is 960
      // pixels, which Fixed turns into 62914560. The same steps give 540 pixels and 35389440 for
      // y.
      const double x = def.Get<int32_t>(kPointXDefault) / 65536.0 / 100.0 * kLayerWidth * scale;
      const double y = def.Get<int32_t>(kPointYDefault) / 65536.0 / 100.0 * kLayerHeight * scale;
      d.Set<int32_t>(kPointX, Fixed(x));
      d.Set<int32_t>(kPointY, Fixed(y));
      break;
    }
    default:
      break;
  }
  // Copies the 176 bytes of the record and not the guard, since the destination may be the
  // effect's own record of exactly that size.
  std::memcpy(out, d.data(), kSize);
}

// ---- interaction callbacks --------------------------------------------------

int32_t CheckoutParam(void* effect_ref, int32_t index, int32_t what_time, int32_t time_step,
                      uint32_t time_scale, void* param) {
  OwnRef(effect_ref, "checkout_param");
  // A wrong time is recorded as a problem, yet the parameter is still delivered. Every command
  // here runs at time 0, so any other time must have been computed by the effect.
  if (what_time != 0 || time_step != kFrameTimeStep ||
      time_scale != static_cast<uint32_t>(kFrameTimeScale))
    Problem(
        Format("checkout_param got time %d, step %d, scale %u instead of the command's 0, %d, %d",
               what_time, time_step, time_scale, kFrameTimeStep, kFrameTimeScale));
  if (!param) return kErrBadCallbackParam;
  if (index < 0 || static_cast<size_t>(index) >= g_params.size()) {
    Problem(Format("checkout_param asked for index %d of %d", index,
                   static_cast<int>(g_params.size())));
    return kErrInvalidIndex;
  }
  // Writes to the effect's memory before taking the lock. If that memory is bad, the fault handler
  // jumps out without running destructors, and a held lock would then block the next command for
  // good.
  Deliver(index, static_cast<uint8_t*>(param));
  std::lock_guard<std::mutex> hold(g_lock);
  g_cmd.checkouts_open.emplace_back(param, index);
  ++g_cmd.checkouts;
  return 0;
}

int32_t CheckinParam(void* effect_ref, void* param) {
  OwnRef(effect_ref, "checkin_param");
  std::lock_guard<std::mutex> hold(g_lock);
  auto& open = g_cmd.checkouts_open;
  // Matching is by address and takes the first open entry for that record. Checking in the same
  // record twice therefore finds nothing the second time and counts as a problem.
  auto it = std::find_if(open.begin(), open.end(), [&](const auto& c) { return c.first == param; });
  if (it == open.end()) {
    ++g_cmd.problems["checkin_param of a record that was not checked out"];
    return kErrBadCallbackParam;
  }
  open.erase(it);
  return 0;
}

int32_t AddParam(void* effect_ref, int32_t index, void* def) {
  OwnRef(effect_ref, "add_param");
  if (!def) return kErrBadCallbackParam;
  // Parameters can be appended but not inserted. With just the input layer stored, the size is 1,
  // so the first call may pass -1 or 1 and anything else is refused.
  if (index != -1 && index != static_cast<int32_t>(g_params.size())) return kErrInvalidIndex;
  Block stored(ParamDef::kSize);
  std::memcpy(stored.data(), def, ParamDef::kSize);
  // The host keeps its own copy of the choice names while the effect's
  // pointer is still good.
  std::string names;
  if (stored.Get<int32_t>(ParamDef::kType) == kParamPopup)
    names = CString(stored.Ptr(ParamDef::kPopupNames), 1024);
  std::lock_guard<std::mutex> hold(g_lock);
  // The size before the push is the index the new parameter is about to get, so this line must
  // come before push_back.
  if (!names.empty()) g_popup_names[g_params.size()] = names;
  g_params.push_back(std::move(stored));
  g_cmd.add_param_indices.push_back(index);
  return 0;
}

int32_t Abort(void* effect_ref) {
  OwnRef(effect_ref, "abort");
  std::lock_guard<std::mutex> hold(g_lock);
  // Polls are counted for the report. The 0 returned below tells the effect to go on rendering.
  ++g_cmd.abort_calls;
  return 0;
}

int32_t Progress(void* effect_ref, int32_t, int32_t) {
  OwnRef(effect_ref, "progress");
  std::lock_guard<std::mutex> hold(g_lock);
  ++g_cmd.progress_calls;
  return 0;
}

int32_t RegisterUi(void* effect_ref, void* info) {
  OwnRef(effect_ref, "register_ui");
  if (!info) return kErrBadCallbackParam;
  Block copy(CustomUiInfo::kSize);
  std::memcpy(copy.data(), info, CustomUiInfo::kSize);
  std::lock_guard<std::mutex> hold(g_lock);
  g_cmd.ui_infos.push_back(std::move(copy));
  return 0;
}

// ---- utility callbacks ------------------------------------------------------

int32_t GetPlatformData(void* effect_ref, int32_t which, void* data) {
  OwnRef(effect_ref, "get_platform_data");
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // Noted before the request is judged, so RunAbout also sees the ids this host refuses. The
    // lock covers this line alone and is released before the effect's pointer is written to.
    g_cmd.platform_data_ids.push_back(which);
  }
  if (which != kPlatDataMainWnd || !data) return kErrBadCallbackParam;
  const void* no_window = nullptr;  // no main window: the effect leaves the About text to us
  std::memcpy(data, &no_window, sizeof no_window);
  return 0;
}

// Runs the iterations on this thread and up to g_threads - 1 helpers.
int32_t IterateGeneric(int32_t iterations, void* refcon, WorkerFn fn) {
  if (!fn) return kErrBadCallbackParam;
  // Comes before the test for zero or less, which would otherwise swallow the -1. With g_threads
  // at 4, the worker is called for iterations 0 to 3 of 4.
  if (iterations == kIterationsOncePerProcessor) iterations = g_threads;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    ++g_cmd.iterate_calls;
    g_cmd.iterations += std::max(iterations, 0);
  }
  if (iterations <= 0) return 0;
  // next hands out iteration numbers. fetch_add gives each number to exactly one thread, so a slow
  // iteration delays its own thread while the others take the rest.
  std::atomic<int32_t> next{0}, first_error{0};
  auto work = [&](int32_t thread_index) {
    for (int32_t i; (i = next.fetch_add(1)) < iterations;) {
      const int32_t err = fn(refcon, thread_index, i, iterations);
      int32_t none = 0;
      // Stores the error if none is stored yet, so the first one reported wins. An error doesn't
      // stop the remaining iterations. none is declared anew each time because a failed exchange
      // overwrites it with the stored value.
      if (err != 0) first_error.compare_exchange_strong(none, err);
    }
  };
  // There is no use for more threads than iterations: 4 threads and 3 iterations give 2 helpers
  // plus this thread, and 1 iteration gives no helper at all.
  const int32_t helpers = std::min<int32_t>(g_threads, iterations) - 1;
  std::vector<std::thread> pool;
  // Raised before the first thread starts and lowered after the last one is joined, so the fault
  // handler never sees zero while a helper may be running.
  g_helpers_running += helpers;
  for (int32_t t = 1; t <= helpers; ++t) pool.emplace_back(work, t);
  // The calling thread works as index 0 and the helpers as 1 and up, so every index is below the
  // thread limit and no two running threads share one.
  work(0);
  for (std::thread& t : pool) t.join();
  g_helpers_running -= helpers;
  return first_error.load();
}

// ---- the basic suite and the suites behind it -------------------------------

struct Suite {
  // An entry refers to a table and does not own it. The tables are globals, so the address handed
  // to the effect stays good after AcquireSuite returns.
  const char* name;
  int32_t version;
  Block* table;
};
std::vector<Suite> g_suites;

int32_t AcquireSuite(const char* name, int32_t version, const void** suite) {
  const std::string n = CString(name);
  if (!suite) return kErrBadCallbackParam;
  for (const Suite& s : g_suites) {
    // Name and version must both match. Asking for an offered suite in another version ends in the
    // failure below.
    if (n != s.name || version != s.version) continue;
    *suite = s.table->data();
    std::lock_guard<std::mutex> hold(g_lock);
    ++g_cmd.suites_open[{n, version}];
    ++g_cmd.suites_acquired[{n, version}];
    return 0;
  }
  *suite = nullptr;
  // The effect looks for the emulated host's own tile suite at every
  // render and does without it, as it must in After Effects, which never
  // offers it.
  if (n == "Nerilune Tile Suite") return kSuiteNotFound;
  // Unlike the tile suite above, any other unknown suite fails the run. The effect still gets the
  // ordinary not-found answer, so its handling of a missing suite is exercised as well.
  Fail(Format("the effect asked for suite \"%s\" version %d, which this host does not offer",
              n.c_str(), version));
  return kSuiteNotFound;
}

int32_t ReleaseSuite(const char* name, int32_t version) {
  const std::string n = CString(name);
  std::lock_guard<std::mutex> hold(g_lock);
  // Looking up an unknown key creates it with count 0, so releasing a suite that was never
  // acquired and releasing one too often are caught by the same test.
  int& open = g_cmd.suites_open[{n, version}];
  if (open <= 0) {
    ++g_cmd.problems[Format("released \"%s\" v%d without holding it", n.c_str(), version)];
    return kErrBadCallbackParam;
  }
  --open;
  return 0;
}

// Returns 1 for equal and 0 otherwise. This is an answer and not an error code, so 0 here does not
// mean success. Null on either side counts as not equal, even when both are null.
int32_t IsEqual(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
// A request for 0 bytes allocates 1, because malloc(0) may return null and would be mistaken for
// running out of memory.
int32_t AllocateBlock(uint64_t size, void** block) {
  if (!block) return kErrBadCallbackParam;
  *block = std::malloc(size ? size : 1);
  return *block ? 0 : kErrBadCallbackParam;
}
int32_t FreeBlock(void* block) {
  std::free(block);
  return 0;
}
int32_t ReallocateBlock(void* block, uint64_t size, void** out) {
  if (!out) return kErrBadCallbackParam;
  // The result goes into a local first. When realloc fails, the old block is still valid and the
  // caller's pointer has not been overwritten.
  void* p = std::realloc(block, size ? size : 1);
  if (!p) return kErrBadCallbackParam;
  *out = p;
  return 0;
}

// "PF AE App Suite" 1. Colours are three 16-bit channels, 6 bytes.
int32_t AppGetColor(int16_t, void* color) {
  if (!color) return kErrBadCallbackParam;
  // An 8-bit grey of 0x26 widened to 16 bits by repeating the byte: 38 times 257 is 9766, or
  // 0x2626.
  const uint16_t grey[3] = {0x2626, 0x2626, 0x2626};
  std::memcpy(color, grey, sizeof grey);
  return 0;
}
int32_t AppGetBgColor(void* color) { return AppGetColor(0, color); }
int32_t IsRenderEngine(void* render_engine) {
  // One byte is written, since the result is a char; writing an int here would overrun the
  // effect's variable.
  if (!render_engine) return kErrBadCallbackParam;
  *static_cast<char*>(render_engine) = 0;
  return 0;
}

// "PF Effect UI Suite" 1.
int32_t SetOptionsButtonName(void* effect_ref, const char* name) {
  OwnRef(effect_ref, "PF_SetOptionsButtonName");
  const std::string text = CString(name);
  std::lock_guard<std::mutex> hold(g_lock);
  g_cmd.options_button_names.push_back(text);
  return 0;
}

// "PF Param Utils Suite" 3: no parameter has keyframes.
int32_t GetKeyframeCount(void* effect_ref, int32_t index, int32_t* count) {
  OwnRef(effect_ref, "PF_GetKeyframeCount");
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // The index is kept even when the call is refused, so RunQueryDynamicFlags can tell exactly
    // which parameter was asked about and how often.
    g_cmd.keyframe_count_indices.push_back(index);
  }
  if (!count) return kErrBadCallbackParam;
  if (index < 0 || static_cast<size_t>(index) >= g_params.size()) return kErrInvalidIndex;
  *count = 0;
  return 0;
}

// "PF World Suite" 2: the format of the output world, from its depth.
int32_t GetPixelFormat(const void* world, int32_t* format) {
  std::lock_guard<std::mutex> hold(g_lock);
  ++g_cmd.pixel_format_calls;
  // The world is recognised by its address, so a copy of the record doesn't count as the output
  // world. A null format pointer lands in the same foreign counter.
  if (world != g_world.data() || !format) {
    ++g_cmd.pixel_format_foreign;
    return kErrBadCallbackParam;
  }
  *format = g_depth == 32   ? kPixelFormatArgb128
            : g_depth == 16 ? kPixelFormatArgb64
                            : kPixelFormatArgb32;
  return 0;
}

// ---- smart render callbacks -------------------------------------------------

int32_t CheckoutOutput(void* effect_ref, void** output) {
  // Called before the lock is taken, since it locks the same mutex itself when the reference is
  // wrong. The other callbacks follow this order too.
  OwnRef(effect_ref, "checkout_output");
  std::lock_guard<std::mutex> hold(g_lock);
  // Counted before the pointer test, so a call with a null argument also breaks the expectation of
  // exactly one check-out.
  ++g_cmd.output_checkouts;
  if (!output) return kErrBadCallbackParam;
  *output = g_world.data();
  return 0;
}

// ---- drawing ----------------------------------------------------------------

void DrawProblem(const std::string& text) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_cmd.draw_problems.push_back(text);
}
// Image references are the addresses of entries of this array.
char g_image_tokens[16];
// Converts a reference back to a position: the address of token 2 means image 2. A null or
// unrelated address gives -1, as does a token with no image made for it yet. The caller must hold
// g_lock, because the image list is read here without locking.
int ImageIndex(const void* ref) {
  const char* p = static_cast<const char*>(ref);
  if (p < g_image_tokens || p >= g_image_tokens + sizeof g_image_tokens) return -1;
  const int i = static_cast<int>(p - g_image_tokens);
  return i < static_cast<int>(g_cmd.images.size()) ? i : -1;
}

int32_t GetDrawingReference(void* context, void** drawing) {
  // As with effect references, a foreign handle is recorded and the request is still answered, so
  // drawing continues and further problems come out in the same run.
  if (context != &g_context_token) DrawProblem("PF_GetDrawingReference got a foreign context");
  if (!drawing) return kErrBadCallbackParam;
  *drawing = &g_drawing_token;
  return 0;
}
int32_t GetSupplier(void* drawing, void** supplier) {
  if (drawing != &g_drawing_token) DrawProblem("GetSupplier got a foreign drawing reference");
  if (!supplier) return kErrBadCallbackParam;
  *supplier = &g_supplier_token;
  return 0;
}
int32_t GetSurface(void* drawing, void** surface) {
  if (drawing != &g_drawing_token) DrawProblem("GetSurface got a foreign drawing reference");
  if (!surface) return kErrBadCallbackParam;
  *surface = &g_surface_token;
  return 0;
}
void OwnSurface(void* surface, const char* call) {
  if (surface != &g_surface_token) DrawProblem(std::string(call) + " got a foreign surface");
}

int32_t NewImageFromBuffer(void* supplier, int32_t width, int32_t height, int32_t rowbytes,
                           int32_t layout, const void* data, void** image) {
  if (supplier != &g_supplier_token) DrawProblem("NewImageFromBuffer got a foreign supplier");
  // Layouts 0 and 1 take 3 bytes per pixel, the others 4. A 240-pixel row therefore needs at least
  // 720 or 960 bytes.
  const int32_t pixel_bytes = layout <= 1 ? 3 : 4;
  if (width < 1 || width > 8192 || height < 1 || height > 8192 || layout < 0 || layout > 7 ||
      rowbytes < width * pixel_bytes || !data || !image) {
    DrawProblem(Format("NewImageFromBuffer(%d x %d, rowbytes %d, layout %d, data %p)", width,
                       height, rowbytes, layout, data));
    return kErrBadCallbackParam;
  }
  // Touches every byte of the image, as the drawing host would when it copies it.
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // volatile stops the compiler from dropping the reads, whose result is never used. If the buffer
  // is smaller than declared, the fault can happen here and is reported as a crash of this
  // command. It runs before the lock is taken, so such a fault leaves no lock held.
  volatile uint32_t sum = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width * pixel_bytes; ++x)
      sum = sum + bytes[size_t(y) * size_t(rowbytes) + size_t(x)];
  std::lock_guard<std::mutex> hold(g_lock);
  // There is one token per image, so a command can make at most 16, counting those already
  // released.
  if (g_cmd.images.size() >= sizeof g_image_tokens) return kErrBadCallbackParam;
  g_cmd.images.push_back({width, height, rowbytes, layout, 1});
  *image = &g_image_tokens[g_cmd.images.size() - 1];
  return 0;
}
int32_t RetainObject(void* object) {
  std::lock_guard<std::mutex> hold(g_lock);
  const int i = ImageIndex(object);
  // An image whose count has reached 0 is treated as gone: it can't be retained back to life,
  // although its entry still exists.
  if (i < 0 || g_cmd.images[size_t(i)].refs <= 0) {
    g_cmd.draw_problems.push_back("RetainObject of an object the host did not make");
    return kErrBadCallbackParam;
  }
  ++g_cmd.images[size_t(i)].refs;
  return 0;
}
int32_t ReleaseObject(void* object) {
  std::lock_guard<std::mutex> hold(g_lock);
  const int i = ImageIndex(object);
  if (i < 0 || g_cmd.images[size_t(i)].refs <= 0) {
    g_cmd.draw_problems.push_back("ReleaseObject of an object not held");
    return kErrBadCallbackParam;
  }
  --g_cmd.images[size_t(i)].refs;
  return 0;
}

int32_t PushStateStack(void* surface) {
  OwnSurface(surface, "PushStateStack");
  std::lock_guard<std::mutex> hold(g_lock);
  ++g_cmd.state_depth;
  return 0;
}
int32_t PopStateStack(void* surface) {
  OwnSurface(surface, "PopStateStack");
  std::lock_guard<std::mutex> hold(g_lock);
  // The decrement comes first, so the low mark includes the depth after this very pop.
  g_cmd.state_depth_low = std::min(g_cmd.state_depth_low, --g_cmd.state_depth);
  return 0;
}
int32_t PaintRect(void* surface, const float*, const float*) {
  OwnSurface(surface, "PaintRect");
  return 0;
}
// Row-vector convention: a point p maps to p * M, translation in the last row.
int32_t Transform(void* surface, const float* m) {
  OwnSurface(surface, "Transform");
  if (!m) return kErrBadCallbackParam;
  float in[9];
  // The matrix is copied out of the effect's memory before the lock is taken, for the same reason
  // as in CheckoutParam: a fault must not leave the lock held.
  std::memcpy(in, m, sizeof in);
  std::lock_guard<std::mutex> hold(g_lock);
  float out[9];
  // The new matrix goes on the left, so it acts on a point before the older ones do. After a
  // translation by (16, 40) and then a scale of 0.5, the point (10, 10) becomes (5, 5) and then
  // (21, 45). The product needs its own array because each old element is used several times.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      out[r * 3 + c] = in[r * 3 + 0] * g_cmd.matrix[0 * 3 + c] +
                       in[r * 3 + 1] * g_cmd.matrix[1 * 3 + c] +
                       in[r * 3 + 2] * g_cmd.matrix[2 * 3 + c];
  std::memcpy(g_cmd.matrix, out, sizeof out);
  return 0;
}
int32_t DrawImage(void* surface, void* image, const float* origin, float alpha) {
  OwnSurface(surface, "DrawImage");
  if (!origin) return kErrBadCallbackParam;
  const float x = origin[0], y = origin[1];
  std::lock_guard<std::mutex> hold(g_lock);
  const int i = ImageIndex(image);
  // Written as a negated range so that a NaN alpha, which fails both comparisons, is refused
  // together with 0 and values above 1. An image already released is refused as well.
  if (i < 0 || g_cmd.images[size_t(i)].refs <= 0 || !(alpha > 0.0f && alpha <= 1.0f)) {
    g_cmd.draw_problems.push_back(Format("DrawImage of a bad image or with alpha %g", alpha));
    return kErrBadCallbackParam;
  }
  ++g_cmd.draw_image_calls;
  const float* m = g_cmd.matrix;
  const float w = static_cast<float>(g_cmd.images[size_t(i)].width);
  const float h = static_cast<float>(g_cmd.images[size_t(i)].height);
  // Applies the 2 x 2 part and then the last row as translation; the third column is not used. A
  // 480 x 120 image at the origin, scaled by 0.5 and moved by (16, 40), gets the corners (16, 40)
  // and (256, 100).
  auto map = [m](float px, float py, float* ox, float* oy) {
    *ox = px * m[0] + py * m[3] + m[6];
    *oy = px * m[1] + py * m[4] + m[7];
  };
  map(x, y, &g_cmd.drawn_box[0], &g_cmd.drawn_box[1]);
  // Two opposite corners are enough for scaling and translation. A mirrored image would swap them,
  // and RunDrawEvent rejects that because it wants right beyond left and bottom beyond top.
  map(x + w, y + h, &g_cmd.drawn_box[2], &g_cmd.drawn_box[3]);
  g_cmd.drawn_image = i;
  return 0;
}
int32_t SetInterpolationPolicy(void* surface, int32_t) {
  OwnSurface(surface, "SetInterpolationPolicy");
  return 0;
}
int32_t GetInterpolationPolicy(void* surface, int32_t* policy) {
  OwnSurface(surface, "GetInterpolationPolicy");
  if (policy) *policy = 0;
  return 0;
}
int32_t Flush(void* surface) {
  OwnSurface(surface, "Flush");
  return 0;
}
int32_t GetTransformToScreenScale(void* surface, float* scale) {
  OwnSurface(surface, "GetTransformToScreenScale");
  // Reports that one drawing unit is one screen pixel. A null pointer is tolerated and leaves
  // nothing to write.
  if (scale) *scale = 1.0f;
  return 0;
}

// ---- the tables -------------------------------------------------------------

Block g_interact = TrapTable<kTableInteract, Interact::kFunctions>();
// The division turns a size in bytes into a number of slots, here 69. Each table gets its full
// length even where few slots are implemented, so that the rest are occupied by traps.
Block g_utils = TrapTable<kTableUtils, Utils::kSize / 8>();
Block g_basic = TrapTable<kTableBasic, Basic::kSize / 8>();
Block g_app = TrapTable<kTableApp, 15>();
Block g_effect_ui = TrapTable<kTableEffectUi, 1>();
Block g_param_utils = TrapTable<kTableParamUtils, 9>();
Block g_world_suite = TrapTable<kTableWorld, 3>();
Block g_custom_ui = TrapTable<kTableCustomUi, 2>();
Block g_draw = TrapTable<kTableDraw, 2>();
Block g_supplier = TrapTable<kTableSupplier, 13>();
Block g_surface = TrapTable<kTableSurface, 17>();
// No slot of this table is replaced later. Any callback the effect makes through it during
// pre-render fails the run.
Block g_pre_render_cbs = TrapTable<kTablePreRender, PreRender::kCallbacksSize / 8>();
Block g_smart_render_cbs = TrapTable<kTableSmartRender, SmartRender::kCallbacksSize / 8>();
Block g_event_cbs = TrapTable<kTableEventCbs, EventExtra::kCbsSlots>();

// Replaces the traps of the functions this host provides. It has to run before any input block is
// made: MakeInData copies the interaction table by value, so functions added later would be absent
// from that copy.
void BuildTables() {
  // The interaction table is embedded in in_data: 9 functions, then 13
  // reserved pointers that stay zero.
  Block interact(Interact::kSize);
  // Copies the 72 bytes of traps into a 176-byte record whose remaining bytes stay zero. The
  // record can then be embedded whole at the start of the input block.
  interact.CopyIn(0, g_interact);
  g_interact = std::move(interact);
  g_interact.SetFn(Interact::kCheckoutParam, &CheckoutParam);
  g_interact.SetFn(Interact::kCheckinParam, &CheckinParam);
  g_interact.SetFn(Interact::kAddParam, &AddParam);
  g_interact.SetFn(Interact::kAbort, &Abort);
  g_interact.SetFn(Interact::kProgress, &Progress);
  g_interact.SetFn(Interact::kRegisterUi, &RegisterUi);

  // This slot and the next hold integers and not functions, so the trap addresses placed there by
  // TrapTable are removed.
  g_utils.Set<uint64_t>(Utils::kAnsiUnused * 8, 0);
  g_utils.Set<uint64_t>(Utils::kReserved * 8, 0);
  g_utils.SetFn(Utils::kGetPlatformData, &GetPlatformData);
  g_utils.SetFn(Utils::kIterateGeneric, &IterateGeneric);

  g_basic.SetFn(Basic::kAcquireSuite, &AcquireSuite);
  g_basic.SetFn(Basic::kReleaseSuite, &ReleaseSuite);
  g_basic.SetFn(Basic::kIsEqual, &IsEqual);
  g_basic.SetFn(Basic::kAllocateBlock, &AllocateBlock);
  g_basic.SetFn(Basic::kFreeBlock, &FreeBlock);
  g_basic.SetFn(Basic::kReallocateBlock, &ReallocateBlock);

  // The slot numbers here and below are positions in the suites' own tables. Slot 6 is byte 48,
  // for example; a wrong number would send the effect to a different function or to a trap.
  g_app.SetFn(0, &AppGetBgColor);
  g_app.SetFn(1, &AppGetColor);
  g_app.SetFn(6, &IsRenderEngine);
  g_effect_ui.SetFn(0, &SetOptionsButtonName);
  g_param_utils.SetFn(5, &GetKeyframeCount);
  g_world_suite.SetFn(2, &GetPixelFormat);
  g_custom_ui.SetFn(0, &GetDrawingReference);
  g_draw.SetFn(0, &GetSupplier);
  g_draw.SetFn(1, &GetSurface);
  g_supplier.SetFn(5, &NewImageFromBuffer);
  g_supplier.SetFn(11, &RetainObject);
  g_supplier.SetFn(12, &ReleaseObject);
  g_surface.SetFn(0, &PushStateStack);
  g_surface.SetFn(1, &PopStateStack);
  g_surface.SetFn(2, &PaintRect);
  g_surface.SetFn(8, &Transform);
  g_surface.SetFn(10, &DrawImage);
  g_surface.SetFn(11, &SetInterpolationPolicy);
  g_surface.SetFn(12, &GetInterpolationPolicy);
  g_surface.SetFn(15, &Flush);
  g_surface.SetFn(16, &GetTransformToScreenScale);
  g_smart_render_cbs.SetFn(SmartRender::kCheckoutOutput, &CheckoutOutput);
  g_event_cbs.SetPtr(0, &g_event_refcon_token);  // slot 0 is the refcon, not a function

  // Filled last, with the addresses of the finished tables. AcquireSuite searches this list from
  // the top.
  g_suites = {
      {"PF AE App Suite", 1, &g_app},
      {"PF Effect UI Suite", 1, &g_effect_ui},
      {"PF Param Utils Suite", 3, &g_param_utils},
      {"PF World Suite", 2, &g_world_suite},
      {"PF Effect Custom UI Suite", 2, &g_custom_ui},
      {"DRAWBOT Draw Suite", 1, &g_draw},
      {"DRAWBOT Supplier Suite", 1, &g_supplier},
      {"DRAWBOT Surface Suite", 2, &g_surface},
  };
}

// ---- sending commands -------------------------------------------------------

// The input block of every command: the layer at full resolution, time 0.
Block MakeInData() {
  using namespace InData;
  Block in(kSize);
  // By value, while the utility table below is passed as a pointer. The effect reads the
  // interaction callbacks straight out of this block.
  in.CopyIn(kInter, g_interact);
  in.SetPtr(kUtils, g_utils.data());
  in.SetPtr(InData::kEffectRef, g_effect_ref);
  in.Set<int32_t>(kQuality, 1);  // high
  in.Set<int16_t>(kVersionMajor, kSpecVersionMajor);
  in.Set<int16_t>(kVersionMinor, kSpecVersionMinor);
  in.Set<int32_t>(kApplId, kApplIdAfterEffects);
  // The count at this moment: 0 during global set-up, 1 during parameter set-up when just the
  // layer exists, and the full number afterwards.
  in.Set<int32_t>(kNumParams, static_cast<int32_t>(g_params.size()));
  in.Set<int32_t>(kCurrentTime, 0);
  in.Set<int32_t>(InData::kTimeStep, kFrameTimeStep);
  in.Set<int32_t>(kTotalTime, kFrameTimeScale * 60);
  in.Set<int32_t>(kLocalTimeStep, kFrameTimeStep);
  in.Set<uint32_t>(InData::kTimeScale, kFrameTimeScale);
  in.Set<int32_t>(kWidth, kLayerWidth);
  in.Set<int32_t>(kHeight, kLayerHeight);
  in.SetRect(kExtentHint, 0, 0, kLayerWidth, kLayerHeight);
  // These three are ratios of two 32-bit numbers. Both halves become 1, since a zero denominator
  // would make the ratio meaningless.
  for (size_t scale : {kDownsampleX, kDownsampleY, kPixelAspectRatio}) {
    in.Set<int32_t>(scale, 1);
    in.Set<uint32_t>(scale + 4, 1);
  }
  in.SetPtr(kPicaBasic, g_basic.data());
  return in;
}

// Answers of global set-up, carried in every later output block as the
// host does.
uint32_t g_my_version = 0;
int32_t g_out_flags = 0, g_out_flags2 = 0;

// Starts from the effect's earlier answers, so a command that leaves the flags alone shows no
// change in CheckOnlyWritten. RunQueryDynamicFlags also depends on it: the effect finds its flags
// there and clears one bit.
Block MakeOutData() {
  Block out(OutData::kSize);
  out.Set<uint32_t>(OutData::kMyVersion, g_my_version);
  out.Set<int32_t>(OutData::kOutFlags, g_out_flags);
  out.Set<int32_t>(OutData::kOutFlags2, g_out_flags2);
  return out;
}

// One command. False (after a failed check) when the module crashed.
bool Send(const std::string& what, int32_t cmd, Block* in, Block* out, void* extra, int32_t* err) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // Drops everything recorded for the previous command, so a crash or an unbalanced count there
    // can't spill over into this one.
    g_cmd = CommandState{};
  }
  // The parameter array, each at its default, as the host passes it along.
  std::vector<Block> delivered(g_params.size(), Block(ParamDef::kSize));
  // These pointers refer to the local copies in delivered and not to g_params. AddParam can
  // therefore grow g_params during the command without invalidating what the effect was given.
  std::vector<void*> params;
  for (size_t i = 0; i < g_params.size(); ++i) {
    Deliver(static_cast<int32_t>(i), delivered[i].data());
    params.push_back(delivered[i].data());
  }
  // Ends the array with a null, which also keeps it from being empty before any parameter exists.
  params.push_back(nullptr);

  // volatile, because a local changed after setjmp has no reliable value after the jump otherwise.
  // The -1 is what the caller gets when the module crashed before returning.
  volatile int32_t result = -1;
  // The guard point yields 0 on the first pass and nonzero when a fault jumps back to it, in which
  // case control continues below this block. Arming covers just the call into the module, so a
  // fault in the host's own code before or after isn't blamed on the effect.
  if (GUARD_POINT() == 0) {
    g_armed = true;
    // The output argument is null; a smart render obtains its world through the check-out callback
    // instead.
    result = g_main(cmd, in ? in->data() : nullptr, out ? out->data() : nullptr, params.data(),
                    nullptr, extra);
    g_armed = false;
    *err = result;
    return true;
  }
  g_armed = false;
  // Reported after the guard is disarmed, so a fault while building the message wouldn't jump back
  // here again.
  Fail(what + ": the module crashed (" + FaultText() + ")");
  *err = result;
  return false;
}

// The bookkeeping every command must leave balanced, and the records it may
// not have touched.
void CheckCommandEnd(const std::string& what, const Block* in_before, const Block* in,
                     const Block* out_before, const Block* out,
                     const std::vector<std::string>& out_allowed) {
  std::vector<std::string> problems;
  std::string acquired;
  for (const auto& [key, count] : g_cmd.suites_acquired)
    acquired += Format("%s\"%s\" v%d x%d", acquired.empty() ? "" : ", ", key.first.c_str(),
                       key.second, count);
  // Entries stay in the map after release, so a count of 0 is the normal end state and has to be
  // skipped.
  for (const auto& [key, count] : g_cmd.suites_open)
    if (count != 0)
      problems.push_back(
          Format("\"%s\" v%d still held (%d) at the end", key.first.c_str(), key.second, count));
  if (!g_cmd.checkouts_open.empty())
    problems.push_back(Format("%d of %d check-outs not checked in",
                              static_cast<int>(g_cmd.checkouts_open.size()), g_cmd.checkouts));
  for (const auto& [text, count] : g_cmd.problems)
    problems.push_back(count == 1 ? text : Format("%s (%d times)", text.c_str(), count));
  CheckList(Format("%s: suites released as acquired (%s), %d check-outs all checked in, effect_ref "
                   "and times passed back",
                   what.c_str(), acquired.empty() ? "none" : acquired.c_str(), g_cmd.checkouts),
            problems);
  // The empty list means the effect may not change a single byte of its input. The block is null
  // for the About command sent without one, and the comparison is then left out.
  if (in) CheckOnlyWritten(what + ": in_data", *in_before, *in, kInDataFields, {});
  if (out) CheckOnlyWritten(what + ": out_data", *out_before, *out, kOutDataFields, out_allowed);
}

// ---- 1. registration --------------------------------------------------------

struct Registration {
  // The text fields keep the values from the latest call. A second registration would overwrite
  // them, which is why the number of calls is checked separately.
  int calls = 0;
  bool own_data = false;
  std::string name, match_name, category, entry_point, support_url;
  int32_t kind = 0, api_major = 0, api_minor = 0, reserved_info = 0;
} g_registration;

int32_t RegisterCallback(void* data, const uint8_t* name, const uint8_t* match_name,
                         const uint8_t* category, const uint8_t* entry_point, int32_t kind,
                         int32_t api_major, int32_t api_minor, int32_t reserved_info,
                         const uint8_t* support_url) {
  Registration& r = g_registration;
  ++r.calls;
  r.own_data = data == &g_plugin_data_token;
  // The strings are copied during the callback, since nothing here ensures that the effect's
  // pointers remain good after it returns.
  r.name = CString(name);
  r.match_name = CString(match_name);
  r.category = CString(category);
  r.entry_point = CString(entry_point);
  r.support_url = CString(support_url);
  r.kind = kind;
  r.api_major = api_major;
  r.api_minor = api_minor;
  r.reserved_info = reserved_info;
  return 0;
}

void RunRegistration() {
  // Volatile for the same reason as in Send. If the module crashes it keeps its -1, so the check
  // on the result below fails too.
  volatile int32_t result = -1;
  if (GUARD_POINT() == 0) {
    g_armed = true;
    result =
        g_entry(&g_plugin_data_token, &RegisterCallback, g_basic.data(), "After Effects", "13.29");
    g_armed = false;
  } else {
    g_armed = false;
    Fail("registration: the module crashed (" + FaultText() + ")");
  }
  const Registration& r = g_registration;
  Check(result == 0, Format("registration: PluginDataEntryFunction2 returned %d", result));
  CheckValue("registration: callback calls", std::to_string(r.calls), "1");
  Check(r.own_data, "registration: callback got back the host's plug-in data pointer");
  CheckValue("registration: name", '"' + r.name + '"', "\"Nerilune\"");
  CheckValue("registration: match name", '"' + r.match_name + '"', "\"Nerilune\"");
  CheckValue("registration: category", '"' + r.category + '"', "\"Tavoric\"");
  CheckValue("registration: entry point", '"' + r.entry_point + '"', "\"EffectMain\"");
  CheckValue("registration: kind", Hex(static_cast<uint32_t>(r.kind)), Hex(kEffectKind));
  CheckValue("registration: API version", Format("%d.%d", r.api_major, r.api_minor), "13.28");
  CheckValue("registration: reserved info", std::to_string(r.reserved_info), "8");
  // Any address is accepted, and it is printed for the reader. Just a null pointer, which CString
  // turned into "(null)", fails.
  Check(r.support_url != "(null)", "registration: support URL \"" + r.support_url + "\"");
}

// ---- 2. global set-up -------------------------------------------------------

void RunGlobalSetup() {
  const std::string what = "PF_Cmd_GLOBAL_SETUP";
  Block in = MakeInData(), in_before = in;
  // Starts as zeros instead of going through MakeOutData, since no earlier answers exist yet.
  Block out(OutData::kSize), out_before = out;
  int32_t err;
  const bool ran = Send(what, kCmdGlobalSetup, &in, &out, nullptr, &err);
  // Taken before the early return. All later output blocks are built from these three numbers,
  // even when they turn out to be wrong.
  g_my_version = out.Get<uint32_t>(OutData::kMyVersion);
  g_out_flags = out.Get<int32_t>(OutData::kOutFlags);
  g_out_flags2 = out.Get<int32_t>(OutData::kOutFlags2);
  if (!ran) return;
  const std::string message = out.Text(OutData::kReturnMsg, 256);
  Check(err == 0, Format("%s returned %d%s%s", what.c_str(), err, message.empty() ? "" : ": ",
                         message.c_str()));
  CheckValue(what + ": my_version", Hex(g_my_version), Hex(kExpectedVersion));
  CheckValue(what + ": out_flags", Hex(uint32_t(g_out_flags)), Hex(uint32_t(kExpectedOutFlags)));
  CheckValue(what + ": out_flags2", Hex(uint32_t(g_out_flags2)), Hex(uint32_t(kExpectedOutFlags2)));
  // These five fields are this command's answers. A change to any other byte, padding included, is
  // reported.
  CheckCommandEnd(what, &in_before, &in, &out_before, &out,
                  {"my_version", "name", "global_data", "out_flags", "out_flags2"});
}

// ---- 3. parameter set-up ----------------------------------------------------

// What the effect declares, index by index from 1 ("nerilune params").
struct ExpectedParam {
  // The zero defaults stand for "no such property", so rows for groups, points and angles can
  // leave them out. ParamProblems compares the members that apply to the row's type.
  int32_t id, type;
  const char* name;
  float valid_min = 0, valid_max = 0, slider_min = 0, slider_max = 0, dephault = 0;
  int16_t precision = 0;
  uint8_t red = 0, green = 0, blue = 0;
};
constexpr ExpectedParam Plain(int32_t id, int32_t type, const char* name) {
  return {id, type, name};
}
constexpr ExpectedParam FloatSlider(int32_t id, const char* name, float valid_min, float valid_max,
                                    float slider_min, float slider_max, float dephault,
                                    int16_t precision) {
  return {id, kParamFloatSlider, name, valid_min, valid_max, slider_min, slider_max, dephault,
          precision};
}
constexpr ExpectedParam Color(int32_t id, const char* name, uint8_t r, uint8_t g, uint8_t b) {
  // The six zeros fill the four limits, the default and the precision, which come before the
  // colour bytes in the struct. Inserting a member there means adding a zero here.
  return {id, kParamColor, name, 0, 0, 0, 0, 0, 0, r, g, b};
}

// The position in this table fixes the parameter's index, starting from 1, and is independent of
// the id. "Position" is the third row, so its index is 3, while its id is 25. Moving a row changes
// the expected index but not the id.
constexpr ExpectedParam kExpectedParams[] = {
    Plain(1, kParamNoData, "About"),
    FloatSlider(2, "Pattern Size", 10, 5000, 20, 1000, 400, 0),
    Plain(25, kParamPoint, "Position"),
    Plain(26, kParamAngle, "Rotation"),
    {27, kParamSlider, "Random Seed", 0, 10000, 0, 1000, 0},
    Plain(3, kParamGroupStart, "Cells"),
    FloatSlider(4, "Cell Size", 50, 300, 50, 300, 100, 1),
    FloatSlider(5, "Cell Size Random", 0, 200, 0, 200, 100, 0),
    FloatSlider(6, "Disperse", 0, 100, 0, 100, 100, 0),
    FloatSlider(7, "Edge Curve", 0, 100, 0, 100, 55, 0),
    Color(8, "Cell Color", 0x27, 0xC9, 0xC3),
    Plain(9, kParamGroupEnd, ""),
    Plain(15, kParamGroupStart, "Bubbles"),
    FloatSlider(16, "Bubble Amount", 0, 100, 0, 100, 50, 0),
    FloatSlider(17, "Bubble Size", 0, 200, 0, 200, 50, 0),
    Plain(18, kParamGroupEnd, ""),
    Plain(10, kParamGroupStart, "Lines"),
    FloatSlider(11, "Line Width", 0, 100, 0, 40, 5, 1),
    FloatSlider(12, "Line Width Random", 0, 100, 0, 100, 50, 0),
    Color(13, "Line Color", 0xFF, 0xFF, 0xFF),
    Plain(14, kParamGroupEnd, ""),
    Plain(19, kParamGroupStart, "Animation"),
    Plain(20, kParamAngle, "Evolution"),
    FloatSlider(100, "Evolution Speed", -200, 200, -20, 20, 1, 2),
    FloatSlider(101, "Wave Amount", 0, 400, 0, 200, 100, 0),
    FloatSlider(23, "Wave Size", 10, 300, 10, 300, 100, 0),
    Plain(24, kParamGroupEnd, ""),
    Plain(28, kParamPopup, "Output"),
};
// 28 rows. With the input layer in front of them, the effect has to report 29 parameters.
constexpr size_t kExpectedCount = sizeof kExpectedParams / sizeof kExpectedParams[0];
constexpr const char* kOutputChoices = "Full Pattern|Lines Only|Height Map";
// The banner row (the "About" parameter) is 240 x 60 and drawn by the effect.
constexpr int16_t kBannerWidth = 240, kBannerHeight = 60;
constexpr int32_t kBannerIndex = 1;

// The plus one accounts for the input layer at index 0. "Evolution Speed" is element 23 of the
// table, so its parameter index is 24.
int32_t IndexOf(const char* name) {
  for (size_t i = 0; i < kExpectedCount; ++i)
    if (std::strcmp(kExpectedParams[i].name, name) == 0) return static_cast<int32_t>(i + 1);
  return -1;
}

// The mismatches between a stored definition and what the effect declares.
std::vector<std::string> ParamProblems(const Block& d, const ExpectedParam& e, size_t index) {
  using namespace ParamDef;
  // Collects all mismatches of one parameter instead of stopping at the first, so a single run
  // shows everything wrong with it.
  std::vector<std::string> p;
  auto expect = [&p](bool ok, const std::string& text) {
    if (!ok) p.push_back(text);
  };
  auto expect_int = [&](const char* field, int64_t got, int64_t want) {
    expect(got == want, Format("%s %lld (expected %lld)", field, static_cast<long long>(got),
                               static_cast<long long>(want)));
  };
  auto expect_float = [&](const char* field, double got, double want) {
    // Exact equality is intended: the expected numbers are stored as floats too, and widening a
    // float to double loses nothing. The nine digits printed are enough to tell any two floats
    // apart.
    expect(got == want, Format("%s %.9g (expected %.9g)", field, got, want));
  };
  const int32_t type = d.Get<int32_t>(kType);
  expect_int("param_type", type, e.type);
  expect_int("id", d.Get<int32_t>(kId), e.id);
  const std::string name = d.Text(kName, kNameSize);
  expect(name == e.name, "name \"" + name + "\" (expected \"" + e.name + "\")");
  expect_int("flags", d.Get<int32_t>(kFlags), e.type == kParamAngle ? kParamFlagStartCollapsed : 0);
  const bool banner = e.type == kParamNoData;
  expect_int("ui_flags", d.Get<int32_t>(kUiFlags), banner ? kPuiControl : 0);
  expect_int("ui_width", d.Get<int16_t>(kUiWidth), banner ? kBannerWidth : 0);
  expect_int("ui_height", d.Get<int16_t>(kUiHeight), banner ? kBannerHeight : 0);
  // A different type means a different union layout, so reading on with the expected one would
  // yield meaningless values. The type mismatch itself is already in the list.
  if (type != e.type) return p;
  switch (e.type) {
    case kParamFloatSlider:
      expect_float("value", d.Get<double>(kFloatValue), e.dephault);
      expect_float("valid_min", d.Get<float>(kFloatValidMin), e.valid_min);
      expect_float("valid_max", d.Get<float>(kFloatValidMax), e.valid_max);
      expect_float("slider_min", d.Get<float>(kFloatSliderMin), e.slider_min);
      expect_float("slider_max", d.Get<float>(kFloatSliderMax), e.slider_max);
      expect_float("dephault", d.Get<float>(kFloatDefault), e.dephault);
      expect_int("precision", d.Get<int16_t>(kFloatPrecision), e.precision);
      break;
    case kParamSlider:
      expect_int("value", d.Get<int32_t>(kSliderValue), static_cast<int32_t>(e.dephault));
      expect_int("valid_min", d.Get<int32_t>(kSliderValidMin), static_cast<int32_t>(e.valid_min));
      expect_int("valid_max", d.Get<int32_t>(kSliderValidMax), static_cast<int32_t>(e.valid_max));
      expect_int("slider_min", d.Get<int32_t>(kSliderSliderMin),
                 static_cast<int32_t>(e.slider_min));
      expect_int("slider_max", d.Get<int32_t>(kSliderSliderMax),
                 static_cast<int32_t>(e.slider_max));
      expect_int("dephault", d.Get<int32_t>(kSliderDefault), static_cast<int32_t>(e.dephault));
      break;
    case kParamPoint:  // the layer's centre: 50 % in 16.16
      expect_int("x_dephault", d.Get<int32_t>(kPointXDefault), 50 << 16);
      expect_int("y_dephault", d.Get<int32_t>(kPointYDefault), 50 << 16);
      break;
    case kParamAngle:
      expect_int("value", d.Get<int32_t>(kAngleValue), 0);
      expect_int("dephault", d.Get<int32_t>(kAngleDefault), 0);
      break;
    case kParamColor: {
      // Compared byte by byte in memory order, so the check doesn't depend on how four bytes would
      // read as one integer.
      const uint8_t want[4] = {255, e.red, e.green, e.blue};  // alpha, red, green, blue
      expect(
          std::memcmp(d.data() + kColorDefault, want, 4) == 0,
          Format("dephault ARGB %02X%02X%02X%02X (expected %02X%02X%02X%02X)",
                 d.data()[kColorDefault], d.data()[kColorDefault + 1], d.data()[kColorDefault + 2],
                 d.data()[kColorDefault + 3], want[0], want[1], want[2], want[3]));
      expect(std::memcmp(d.data() + kColorValue, want, 4) == 0, "value is not the default");
      break;
    }
    case kParamPopup: {
      expect_int("value", d.Get<int32_t>(kPopupValue), 1);
      expect_int("num_choices", d.Get<int16_t>(kPopupChoices), 3);
      expect_int("dephault", d.Get<int16_t>(kPopupDefault), 1);
      // Uses the host's own copy of the names, since the pointer inside the stored definition may
      // no longer be good once the command has ended.
      auto it = g_popup_names.find(index);
      const std::string names = it == g_popup_names.end() ? "(none)" : it->second;
      expect(names == kOutputChoices, "choices \"" + names + "\"");
      break;
    }
    default:
      break;
  }
  return p;
}

void RunParamsSetup() {
  const std::string what = "PF_Cmd_PARAMS_SETUP";
  // Having the layer in place first makes the effect's first parameter index 1. The assignment
  // also clears whatever an earlier set-up stored.
  g_params.assign(1, Block(ParamDef::kSize));  // index 0: the input layer, supplied by the host
  g_params[0].Set<int32_t>(ParamDef::kType, kParamLayer);
  g_popup_names.clear();
  Block in = MakeInData(), in_before = in;
  Block out = MakeOutData(), out_before = out;
  int32_t err;
  const bool ran = Send(what, kCmdParamsSetup, &in, &out, nullptr, &err);
  if (ran) Check(err == 0, Format("%s returned %d", what.c_str(), err));

  const size_t added = g_cmd.add_param_indices.size();
  // An empty list passes this test as well, so the count is required alongside it below.
  const bool all_append =
      std::all_of(g_cmd.add_param_indices.begin(), g_cmd.add_param_indices.end(),
                  [](int32_t i) { return i == -1; });
  Check(added == kExpectedCount && all_append,
        Format("%s: add_param called %d times (expected %d), %s", what.c_str(),
               static_cast<int>(added), static_cast<int>(kExpectedCount),
               all_append ? "all with index -1" : "not all with index -1"));
  // Walks the expected rows and not the stored ones, so a missing parameter gets a line of its
  // own. A surplus parameter shows up in the count check above.
  for (size_t i = 1; i <= kExpectedCount; ++i) {
    const ExpectedParam& e = kExpectedParams[i - 1];
    const std::string label = Format("param %d \"%s\"", static_cast<int>(i), e.name);
    if (i >= g_params.size()) {
      Fail(label + ": never added");
      continue;
    }
    CheckList(label, ParamProblems(g_params[i], e, i));
  }

  const std::vector<Block>& ui = g_cmd.ui_infos;
  // The size test comes first and stops the evaluation before ui[0] is touched when nothing was
  // registered.
  Check(ui.size() == 1 && ui[0].Get<int32_t>(CustomUiInfo::kReserved) == 0 &&
            ui[0].Get<int32_t>(CustomUiInfo::kEvents) == kCustomEFlagEffect,
        Format("%s: register_ui called %d time(s), reserved %d, events %d (expected once, 0, %d)",
               what.c_str(), static_cast<int>(ui.size()),
               ui.empty() ? 0 : ui[0].Get<int32_t>(CustomUiInfo::kReserved),
               ui.empty() ? 0 : ui[0].Get<int32_t>(CustomUiInfo::kEvents), kCustomEFlagEffect));
  const std::vector<std::string>& names = g_cmd.options_button_names;
  Check(names.size() == 1 && names[0] == "About...",
        Format("%s: PF_SetOptionsButtonName called %d time(s) with \"%s\"", what.c_str(),
               static_cast<int>(names.size()), names.empty() ? "" : names[0].c_str()));
  CheckValue(what + ": out_data num_params", std::to_string(out.Get<int32_t>(OutData::kNumParams)),
             std::to_string(kExpectedCount + 1));
  if (ran) CheckCommandEnd(what, &in_before, &in, &out_before, &out, {"num_params"});
}

// ---- 4. dynamic flags and pre-render ----------------------------------------

void RunQueryDynamicFlags(bool still) {
  const int32_t speed_index = IndexOf("Evolution Speed");
  const std::string what = std::string("PF_Cmd_QUERY_DYNAMIC_FLAGS") +
                           (still ? " (Evolution Speed 0, no keyframes)" : "");
  // The declared default of 1 makes the image change with time, so the plain query expects the
  // flag to stay set. A delivered speed of 0, together with GetKeyframeCount answering 0, is the
  // case in which the effect should clear it.
  if (still) g_float_overrides[speed_index] = 0.0;
  Block in = MakeInData(), in_before = in;
  Block out = MakeOutData(), out_before = out;
  int32_t err;
  const bool ran = Send(what, kCmdQueryDynamicFlags, &in, &out, nullptr, &err);
  // Cleared before the early return, so that a crash here doesn't leave the changed speed in force
  // for the renders that follow.
  g_float_overrides.clear();
  if (!ran) return;
  Check(err == 0, Format("%s returned %d", what.c_str(), err));
  const int32_t flags = out.Get<int32_t>(OutData::kOutFlags);
  // Clearing bit 2 turns 0x02008024 into 0x02008020. The whole word is compared, so losing another
  // flag along the way also fails.
  const int32_t want = still ? (kExpectedOutFlags & ~kOutFlagNonParamVary) : kExpectedOutFlags;
  Check(flags == want, Format("%s: out_flags %s (expected %s: NON_PARAM_VARY %s)", what.c_str(),
                              Hex(uint32_t(flags)).c_str(), Hex(uint32_t(want)).c_str(),
                              still ? "cleared" : "set"));
  if (still) {
    const std::vector<int32_t>& asked = g_cmd.keyframe_count_indices;
    // The keyframe question matters when the speed is 0, because keyframes could still change it
    // later. Exactly one question about that one parameter is accepted.
    Check(asked.size() == 1 && asked[0] == speed_index,
          Format("%s: PF_GetKeyframeCount asked %d time(s), index %d (expected once, %d)",
                 what.c_str(), static_cast<int>(asked.size()), asked.empty() ? -1 : asked[0],
                 speed_index));
  }
  CheckCommandEnd(what, &in_before, &in, &out_before, &out, {"out_flags"});
}

struct PreRenderAnswer {
  // Belongs to the effect. The host passes it back in the smart render and then hands it to
  // delete_data, if the effect supplied one.
  void* data = nullptr;
  void (*delete_data)(void*) = nullptr;
};

PreRenderAnswer RunPreRender(int depth) {
  const std::string what = Format("PF_Cmd_SMART_PRE_RENDER %d-bit", depth);
  Block input(PreRender::kInputSize), output(PreRender::kOutputSize), extra(PreRender::kExtraSize);
  input.SetRect(Request::kRect, 0, 0, kLayerWidth, kLayerHeight);
  input.Set<int32_t>(Request::kChannelMask, 0xF);
  input.Set<int16_t>(PreRender::kBitdepth, static_cast<int16_t>(depth));
  // The extra record holds just three pointers. The blocks they refer to are locals of this
  // function, so the effect must not keep those addresses beyond this command.
  extra.SetPtr(PreRender::kExtraInput, input.data());
  extra.SetPtr(PreRender::kExtraOutput, output.data());
  extra.SetPtr(PreRender::kExtraCb, g_pre_render_cbs.data());
  Block in = MakeInData(), in_before = in;
  Block out = MakeOutData(), out_before = out;
  int32_t err;
  PreRenderAnswer answer;
  // After a crash the empty answer is returned. The render still runs, with null as its pre-render
  // data and nothing to delete.
  if (!Send(what, kCmdSmartPreRender, &in, &out, extra.data(), &err)) return answer;
  Check(err == 0, Format("%s returned %d", what.c_str(), err));
  using namespace PreRender;
  const std::string full = Format("{0,0,%d,%d}", kLayerWidth, kLayerHeight);
  const std::string result = output.Rect(kResultRect), max_result = output.Rect(kMaxResultRect);
  Check(result == full && max_result == full, what + ": result_rect " + result +
                                                  ", max_result_rect " + max_result +
                                                  " (expected " + full + ")");
  Check(output.Get<uint8_t>(kSolid) == 1 && output.Get<uint8_t>(kReserved) == 0,
        Format("%s: solid %d (expected 1: every output covers the layer)", what.c_str(),
               output.Get<uint8_t>(kSolid)));
  Check(output.Get<int16_t>(kFlags) == 0, Format("%s: flags (int16 at 34) %d (expected 0)",
                                                 what.c_str(), output.Get<int16_t>(kFlags)));
  // These three records have guards of their own, which CheckCommandEnd doesn't look at, since it
  // covers just the input and output blocks.
  Check(output.GuardIntact() && input.GuardIntact() && extra.GuardIntact(),
        what + ": nothing written past the pre-render records");
  answer.data = output.Ptr(kPreRenderData);
  void* fn = output.Ptr(kDeleteData);
  // Copies the address as bytes, because the record delivers a data pointer and a function pointer
  // is needed.
  std::memcpy(&answer.delete_data, &fn, sizeof fn);
  CheckCommandEnd(what, &in_before, &in, &out_before, &out, {});
  return answer;
}

// ---- 5. smart render --------------------------------------------------------

void WriteDump(const std::string& path, int depth) {
  // 1, 2 or 4 bytes per channel. At 8 bits a row is 1920 * 4 = 7680 bytes of pixels and 7712 bytes
  // with its padding. RunSmartRender computes the same numbers, and both must agree for the rows
  // to line up.
  const size_t channel = static_cast<size_t>(depth / 8);
  const size_t row = size_t{kLayerWidth} * 4 * channel;
  const size_t rowbytes = row + kRowPadding;
  std::string bytes = "NLFRAME1";
  // Written one byte at a time, lowest first, so the header doesn't depend on the machine's byte
  // order: 1920 is 0x780 and becomes 80 07 00 00.
  for (uint32_t v : {uint32_t(kLayerWidth), uint32_t(kLayerHeight), uint32_t(depth)})
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
  for (int32_t y = 0; y < kLayerHeight; ++y)
    bytes.append(reinterpret_cast<const char*>(&g_pixels[size_t(y) * rowbytes]), row);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the last buffered bytes. The stream is tested afterwards, so a failure at that
  // late point, such as a full disk, is noticed.
  file.close();
  Check(static_cast<bool>(file), "wrote " + path);
}

void RunSmartRender(int depth, const PreRenderAnswer& pre, const std::string& dump_dir) {
  const std::string what = Format("PF_Cmd_SMART_RENDER %d-bit", depth);
  // The output world: the host's pixels, rows padded with a marker.
  const size_t channel = static_cast<size_t>(depth / 8);
  const size_t row = size_t{kLayerWidth} * 4 * channel;
  const size_t rowbytes = row + kRowPadding;
  // All pixels start at zero, which includes alpha, so a pixel the effect never writes is found by
  // the opacity check below. At 8 bits the buffer is 7712 * 1080 = 8328960 bytes.
  g_pixels.assign(rowbytes * kLayerHeight, 0);
  for (int32_t y = 0; y < kLayerHeight; ++y)
    std::memset(&g_pixels[size_t(y) * rowbytes + row], kPaddingByte, kRowPadding);
  // A new record for each depth, so nothing from the previous render remains. CheckoutOutput and
  // GetPixelFormat ask for its address at call time and therefore see the current one.
  g_world = Block(World::kSize);
  g_depth = depth;
  // The deep flag marks the 16-bit format alone. For 32-bit the effect has to learn the format
  // from GetPixelFormat.
  g_world.Set<int32_t>(World::kWorldFlags,
                       kWorldFlagWriteable | (depth == 16 ? kWorldFlagDeep : 0));
  g_world.SetPtr(World::kData, g_pixels.data());
  g_world.Set<int32_t>(World::kRowbytes, static_cast<int32_t>(rowbytes));
  g_world.Set<int32_t>(World::kWidth, kLayerWidth);
  g_world.Set<int32_t>(World::kHeight, kLayerHeight);
  g_world.SetRect(World::kExtentHint, 0, 0, kLayerWidth, kLayerHeight);
  g_world.Set<int32_t>(World::kPixAspectRatio, 1);
  g_world.Set<uint32_t>(World::kPixAspectRatio + 4, 1);
  g_world.Set<int32_t>(World::kOriginX, 0);  // the result rectangle's corner
  g_world.Set<int32_t>(World::kOriginY, 0);
  // Taken after the last field is set, so any later difference comes from the effect.
  const Block world_before = g_world;

  Block input(SmartRender::kInputSize), extra(SmartRender::kExtraSize);
  input.SetRect(Request::kRect, 0, 0, kLayerWidth, kLayerHeight);
  input.Set<int32_t>(Request::kChannelMask, 0xF);
  input.Set<int16_t>(SmartRender::kBitdepth, static_cast<int16_t>(depth));
  input.SetPtr(SmartRender::kPreRenderData, pre.data);
  extra.SetPtr(SmartRender::kExtraInput, input.data());
  extra.SetPtr(SmartRender::kExtraCb, g_smart_render_cbs.data());
  Block in = MakeInData(), in_before = in;
  Block out = MakeOutData(), out_before = out;
  int32_t err;
  const bool ran = Send(what, kCmdSmartRender, &in, &out, extra.data(), &err);
  // Before the early return, so the effect's data is released after a crashed render too. It
  // follows the render because the effect still needs the data there.
  if (pre.delete_data) pre.delete_data(pre.data);
  if (!ran) return;
  Check(err == 0, Format("%s returned %d", what.c_str(), err));
  Check(g_cmd.output_checkouts == 1,
        Format("%s: checkout_output called %d time(s)", what.c_str(), g_cmd.output_checkouts));
  // At least one question is required, and none about any other world; asking repeatedly about the
  // right one is allowed.
  Check(
      g_cmd.pixel_format_calls >= 1 && g_cmd.pixel_format_foreign == 0,
      Format(
          "%s: PF_GetPixelFormat asked %d time(s) about the output world, %d time(s) about another",
          what.c_str(), g_cmd.pixel_format_calls - g_cmd.pixel_format_foreign,
          g_cmd.pixel_format_foreign));
  // At least one fan-out has to occur, which shows that the rendering goes through the host's
  // threads. The other counts are information for the reader.
  Check(g_cmd.iterate_calls > 0,
        Format("%s: iterate_generic ran %d fan-outs of %d iterations; abort polled %d time(s)",
               what.c_str(), g_cmd.iterate_calls, g_cmd.iterations, g_cmd.abort_calls));
  Check(
      std::memcmp(world_before.data(), g_world.data(), World::kSize) == 0 && g_world.GuardIntact(),
      what + ": the output world record left as the host made it");

  // The padding after each row stays untouched, and since pre-render said
  // "solid", every pixel is opaque.
  size_t padding_touched = 0, not_opaque = 0;
  // Problems are counted over the whole frame rather than reported one by one. A frame has more
  // than two million pixels, and one line for each would be useless.
  for (int32_t y = 0; y < kLayerHeight; ++y) {
    const uint8_t* p = &g_pixels[size_t(y) * rowbytes];
    for (size_t i = 0; i < kRowPadding; ++i) padding_touched += p[row + i] != kPaddingByte;
    for (int32_t x = 0; x < kLayerWidth; ++x) {
      const uint8_t* a = p + size_t(x) * 4 * channel;
      bool opaque;
      if (depth == 8) {
        opaque = a[0] == 255;
      } else if (depth == 16) {
        // Full intensity at this depth is 32768 and not 65535. The low byte comes first: bytes
        // 0x00 and 0x80 give 0 | 128 << 8, which is 32768.
        opaque = (a[0] | a[1] << 8) == 32768;
      } else {
        float f;
        // Copied into a float because the buffer is an array of bytes, which must not be read
        // through a float pointer.
        std::memcpy(&f, a, 4);
        opaque = f == 1.0f;
      }
      not_opaque += !opaque;
    }
  }
  Check(padding_touched == 0, Format("%s: row padding untouched (%u bytes written)", what.c_str(),
                                     static_cast<unsigned>(padding_touched)));
  Check(not_opaque == 0, Format("%s: every pixel opaque (%u are not)", what.c_str(),
                                static_cast<unsigned>(not_opaque)));
  CheckCommandEnd(what, &in_before, &in, &out_before, &out, {});
  // A frame is written when the render returned 0, even if some of the checks above failed, so it
  // can be looked at.
  if (!dump_dir.empty() && err == 0) WriteDump(dump_dir + Format("/raw_%d.nlf", depth), depth);
}

// ---- 6. drawing the banner row ----------------------------------------------

void RunDrawEvent() {
  const std::string what = "PF_Cmd_EVENT draw";
  // The banner row of the effect controls, its full 240 x 60 at (16, 40).
  const int32_t left = 16, top = 40, right = left + kBannerWidth, bottom = top + kBannerHeight;
  using namespace EventExtra;
  // One record describes both the event and the window row it belongs to. The update rectangle and
  // the row's frame are the same here, which asks for the full banner to be drawn.
  Block extra(kSize);
  extra.SetPtr(kContext, &g_context_token);
  extra.Set<int32_t>(kType, kEventDraw);
  extra.SetRect(kDrawUpdateRect, left, top, right, bottom);
  extra.Set<int32_t>(kDrawDepth, 32);
  extra.Set<int32_t>(kWinIndex, kBannerIndex);
  extra.Set<int32_t>(kWinArea, kEaControl);
  extra.SetRect(kWinCurrentFrame, left, top, right, bottom);
  extra.SetRect(kWinTitleFrame, 0, top, left, bottom);
  extra.Set<int32_t>(kWinHorizOffset, 0);
  // The callbacks are part of the event record by value, like the interaction table in the input
  // block.
  extra.CopyIn(kCbs, g_event_cbs);
  const Block extra_before = extra;
  Block in = MakeInData(), in_before = in;
  Block out = MakeOutData(), out_before = out;
  int32_t err;
  if (!Send(what, kCmdEvent, &in, &out, extra.data(), &err)) return;
  Check(err == 0, Format("%s returned %d", what.c_str(), err));
  const int32_t flags = extra.Get<int32_t>(kOutFlags);
  // Tests the one bit and permits others. Without it, the host would take the event as not handled
  // by the effect.
  Check((flags & kEoHandledEvent) != 0,
        Format("%s: evt_out_flags %d has HANDLED_EVENT", what.c_str(), flags));
  CheckOnlyWritten(what + ": event record", extra_before, extra, kEventFields, {"evt_out_flags"});

  const auto& images = g_cmd.images;
  // A copy, to which the findings below are added, so that misuse seen during the calls and images
  // left over at the end appear in one list.
  std::vector<std::string> p = g_cmd.draw_problems;
  if (images.size() != 1)
    p.push_back(Format("%d images made (expected 1)", static_cast<int>(images.size())));
  for (const auto& image : images)
    if (image.refs != 0) p.push_back(Format("an image still held %d time(s)", image.refs));
  std::string made = images.empty()
                         ? "no image"
                         : Format("%d x %d image, rowbytes %d, layout %d", images[0].width,
                                  images[0].height, images[0].rowbytes, images[0].layout);
  CheckList(what + ": one image made (" + made + ") and every object released", p);

  const float* box = g_cmd.drawn_box;
  // Half a unit of tolerance on each side absorbs rounding in the matrix products. The last two
  // comparisons demand a real area, so the initial box of zeros fails even when no draw took
  // place.
  const bool inside = box[0] >= left - 0.5f && box[1] >= top - 0.5f && box[2] <= right + 0.5f &&
                      box[3] <= bottom + 0.5f && box[2] > box[0] && box[3] > box[1];
  // With exactly one image made and one draw, the drawn image has to be number 0.
  Check(g_cmd.draw_image_calls == 1 && g_cmd.drawn_image == 0 && inside,
        Format("%s: DrawImage called %d time(s), the image lands at {%g,%g,%g,%g} inside the row "
               "{%d,%d,%d,%d}",
               what.c_str(), g_cmd.draw_image_calls, box[0], box[1], box[2], box[3], left, top,
               right, bottom));
  Check(g_cmd.state_depth == 0 && g_cmd.state_depth_low >= 0,
        what + ": PushStateStack and PopStateStack balanced");
  CheckCommandEnd(what, &in_before, &in, &out_before, &out, {});
}

// ---- 7. About ---------------------------------------------------------------

void RunAbout(bool with_in_data) {
  const std::string what = std::string("PF_Cmd_ABOUT") + (with_in_data ? "" : " with no in_data");
  Block in = MakeInData(), in_before = in;
  Block out = MakeOutData(), out_before = out;
  int32_t err;
  // The variant without input data checks that the effect can answer before it has any host
  // callbacks, which it would otherwise get from that block.
  if (!Send(what, kCmdAbout, with_in_data ? &in : nullptr, &out, nullptr, &err)) return;
  Check(err == 0, Format("%s returned %d", what.c_str(), err));
  std::string message = out.Text(OutData::kReturnMsg, 256);
  // A search that may match at position 0 alone is a prefix test. It is done before the next line
  // changes the message for printing.
  const bool starts = message.rfind("Nerilune\r", 0) == 0;
  // Makes carriage returns visible, since a raw one would send the terminal back to the line's
  // start. The replacement is a backslash and the letter r, which contains no carriage return, so
  // the loop ends.
  for (size_t at; (at = message.find('\r')) != std::string::npos;) message.replace(at, 1, "\\r");
  Check(starts, what + ": return_msg starts with \"Nerilune\\r\" (\"" + message + "\")");
  if (with_in_data) {
    const std::vector<int32_t>& ids = g_cmd.platform_data_ids;
    // Passes as well when no question was asked; what it rules out is asking for anything other
    // than the main window.
    Check(std::all_of(ids.begin(), ids.end(), [](int32_t id) { return id == kPlatDataMainWnd; }),
          Format("%s: get_platform_data asked %d time(s), only for the main window", what.c_str(),
                 static_cast<int>(ids.size())));
  }
  CheckCommandEnd(what, with_in_data ? &in_before : nullptr, with_in_data ? &in : nullptr,
                  &out_before, &out, {"return_msg"});
}

void RunGlobalSetdown() {
  const std::string what = "PF_Cmd_GLOBAL_SETDOWN";
  Block in = MakeInData(), in_before = in;
  Block out = MakeOutData(), out_before = out;
  int32_t err;
  if (!Send(what, kCmdGlobalSetdown, &in, &out, nullptr, &err)) return;
  Check(err == 0, Format("%s returned %d", what.c_str(), err));
  // The effect may change its global data pointer here, and no other output field.
  CheckCommandEnd(what, &in_before, &in, &out_before, &out, {"global_data"});
}

int Usage() {
  std::fprintf(stderr, "usage: raw_host [--module PATH] [--dump-dir DIR] [--threads N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  std::string module = "Nerilune.aex";
#else
  std::string module = "./Nerilune.so";
#endif
  std::string dump_dir;
  // hardware_concurrency may return 0 when the number is unknown, and the outer max then makes it
  // 1. A machine with 8 threads is limited to 4.
  g_threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Each option takes a value, so an option in last place, known or not, leads to the usage
    // text.
    if (i + 1 >= argc) return Usage();
    if (arg == "--module")
      module = argv[++i];
    else if (arg == "--dump-dir")
      dump_dir = argv[++i];
    else if (arg == "--threads")
      g_threads = std::max(1, std::atoi(argv[++i]));
    else
      return Usage();
  }

  // Installed on this thread because it sends all commands, and before the module is loaded. The
  // tables follow, since registration already passes g_basic to the effect.
  InstallFaultGuard();
  BuildTables();
  if (LoadModule(module)) {
    // The order matters: global set-up supplies the flags for later output blocks, and parameter
    // set-up fills the list from which Send builds the parameter array. Set-down comes last.
    RunRegistration();
    RunGlobalSetup();
    RunParamsSetup();
    RunQueryDynamicFlags(false);
    RunQueryDynamicFlags(true);
    // The pre-render is an argument of the render, so it finishes first and its answer goes
    // directly to the render of the same depth.
    for (int depth : {8, 16, 32}) RunSmartRender(depth, RunPreRender(depth), dump_dir);
    RunDrawEvent();
    RunAbout(false);
    RunAbout(true);
    RunGlobalSetdown();
  }
  std::printf("raw host: %d passed, %d failed\n", g_passed, g_failed);
  // A module that fails to load has already recorded a failed check, so skipping all the commands
  // can't end in exit code 0.
  return g_failed == 0 ? 0 : 1;
}
