// The effect-interface records, constants, callbacks and suites that Nerilune
// and its emulated host exchange: our own declarations, under the names of
// the compositing host's published interface, laid out exactly as the host
// lays them out on 64-bit Windows. Both the effect and our emulated host
// compile this header, so they would agree with each other even if a layout
// were wrong; ae_layout_checks.h pins every size and offset to the host's
// numbers at compile time, and a byte-level test host that does not include
// this header (tests/abi) proves the boundary at run time.
//
// Fields and callbacks the effect never touches are still declared, reserved
// and unused ones included, because every later offset depends on them.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- scalar types -------------------------------------------------------
// The interface's "long" is 32 bits on Windows; fixed-width types keep the
// Linux build's records byte for byte the same as the Windows ones.
typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef char A_char;
// One unsigned byte, while PF_Boolean below is a plain char: the two are distinct types, so their
// pointers do not convert to each other. The parameter suite uses both, A_Boolean in
// PF_AreStatesIdentical and PF_Boolean in PF_IsIdenticalCheckout, so the result variable must
// match the call.
typedef uint8_t A_Boolean;
typedef uint8_t A_u_char;
typedef int64_t A_intptr_t;
typedef int32_t PF_Err;
typedef char PF_Boolean;  // a plain char on the host's platform, not uint8
// The real value times 65536: 1.0 is 65536, 1.5 is 98304 and -0.5 is -32768. The range ends just
// below 32768, and a product of two such values needs a 64-bit intermediate before it is shifted
// back down by 16.
typedef int32_t PF_Fixed;  // 16.16 fixed point
typedef double PF_FpLong;
typedef float PF_FpShort;
typedef int32_t PF_ParamIndex;
typedef int32_t PF_ParamType;
typedef int32_t PF_ParamFlags;
typedef int32_t PF_ParamUIFlags;
typedef int32_t PF_ChangeFlags;
typedef int32_t PF_KeyIndex;
typedef int32_t PF_PixelFormat;
typedef int32_t PF_WorldFlags;
typedef int32_t PF_OutFlags;
typedef int32_t PF_OutFlags2;
typedef int32_t PF_InFlags;
typedef int32_t PF_Quality;
typedef int32_t PF_Field;
typedef int32_t SPErr;
// A pointer to a pointer to the data. Reaching a record takes two dereferences, and both levels
// need a null test where the handle may not have been set.
typedef void** PF_Handle;

// Declared without a body, so the effect can hold and pass on a pointer to it but cannot read it,
// copy it or take its size. The other opaque records below work the same way.
struct PF_ProgressInfo;  // opaque host state behind effect_ref
typedef PF_ProgressInfo* PF_ProgPtr;
struct PF_ContextRecord;  // opaque drawing context of an event
typedef PF_ContextRecord* PF_ContextH;
struct PF_LayerAudioOpaque;  // opaque audio handle (never used by this effect)
typedef PF_LayerAudioOpaque* PF_LayerAudio;
typedef void* PF_SndSamplePtr;
struct PF_AsyncManagerOpaque;
typedef PF_AsyncManagerOpaque* PF_AsyncManagerP;

// Counts characters without the terminator: PF_OutData::return_msg adds one and is 256 bytes long.
#define PF_MAX_EFFECT_MSG_LEN 255
// The name field of PF_ParamDef is written as a literal 32, which is this limit plus the
// terminator. Changing the macro alone would leave the record as it is.
#define PF_MAX_EFFECT_PARAM_NAME_LEN 31
#define PF_MAX_EFFECT_NAME_LEN 31
#define PF_PLUG_IN_VERSION 13
#define PF_PLUG_IN_SUBVERS 29

// ---- commands -----------------------------------------------------------
enum {
  // The values are part of the binary interface: the host passes one of them as the first argument
  // of the effect's entry point. They are written out so that inserting or reordering a line
  // cannot renumber the rest.
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  PF_Cmd_UNUSED_0 = 2,
  PF_Cmd_GLOBAL_SETDOWN = 3,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_SEQUENCE_SETUP = 5,
  PF_Cmd_SEQUENCE_RESETUP = 6,
  PF_Cmd_SEQUENCE_FLATTEN = 7,
  PF_Cmd_SEQUENCE_SETDOWN = 8,
  PF_Cmd_DO_DIALOG = 9,
  PF_Cmd_FRAME_SETUP = 10,
  PF_Cmd_RENDER = 11,
  PF_Cmd_FRAME_SETDOWN = 12,
  PF_Cmd_USER_CHANGED_PARAM = 13,
  PF_Cmd_UPDATE_PARAMS_UI = 14,
  PF_Cmd_EVENT = 15,
  PF_Cmd_GET_EXTERNAL_DEPENDENCIES = 16,
  PF_Cmd_COMPLETELY_GENERAL = 17,
  PF_Cmd_QUERY_DYNAMIC_FLAGS = 18,
  PF_Cmd_AUDIO_RENDER = 19,
  PF_Cmd_AUDIO_SETUP = 20,
  PF_Cmd_AUDIO_SETDOWN = 21,
  PF_Cmd_ARBITRARY_CALLBACK = 22,
  PF_Cmd_SMART_PRE_RENDER = 23,
  PF_Cmd_SMART_RENDER = 24,
  PF_Cmd_RESERVED1 = 25,
  PF_Cmd_RESERVED2 = 26,
  PF_Cmd_RESERVED3 = 27,
  PF_Cmd_GET_FLATTENED_SEQUENCE_DATA = 28,
  PF_Cmd_TRANSLATE_PARAMS_TO_PREFS = 29,
  PF_Cmd_RESERVED4 = 30,
  PF_Cmd_SMART_RENDER_GPU = 31,
  PF_Cmd_GPU_DEVICE_SETUP = 32,
  PF_Cmd_GPU_DEVICE_SETDOWN = 33,
  // One past the last command, so a valid command lies in 0 to 33. It is a bound and not a command
  // itself.
  PF_Cmd_NUM_CMDS = 34,
};
typedef A_long PF_Cmd;

// ---- error codes --------------------------------------------------------
enum {
  PF_Err_NONE = 0,
  PF_Err_OUT_OF_MEMORY = 4,
  PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
  PF_Err_INVALID_INDEX = 513,
  PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
  PF_Err_INVALID_CALLBACK = 515,
  PF_Err_BAD_CALLBACK_PARAM = 516,
  // A cancelled render travels as a non-zero PF_Err like a failure does, so the usual test for a
  // non-zero code unwinds it too. Code that reports errors to the user has to tell it apart, since
  // nothing went wrong.
  PF_Interrupt_CANCEL = 517,
  PF_Err_CANNOT_PARSE_KEYFRAME_TEXT = 518,
};

// ---- output and input flags ---------------------------------------------
enum : A_long {
  // The enum has a fixed signed 32-bit type so that the flags have the width and sign of
  // PF_OutFlags. These bits belong in PF_OutData::out_flags; the PF_OutFlag2 set overlaps them
  // numerically and goes in out_flags2, and the compiler does not notice a mix-up.
  PF_OutFlag_NONE = 0,
  PF_OutFlag_KEEP_RESOURCE_OPEN = 1 << 0,
  PF_OutFlag_WIDE_TIME_INPUT = 1 << 1,
  PF_OutFlag_NON_PARAM_VARY = 1 << 2,
  PF_OutFlag_RESERVED6 = 1 << 3,
  PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING = 1 << 4,
  PF_OutFlag_I_DO_DIALOG = 1 << 5,
  PF_OutFlag_USE_OUTPUT_EXTENT = 1 << 6,
  PF_OutFlag_SEND_DO_DIALOG = 1 << 7,
  PF_OutFlag_DISPLAY_ERROR_MESSAGE = 1 << 8,
  PF_OutFlag_I_EXPAND_BUFFER = 1 << 9,
  PF_OutFlag_PIX_INDEPENDENT = 1 << 10,
  PF_OutFlag_I_WRITE_INPUT_BUFFER = 1 << 11,
  PF_OutFlag_I_SHRINK_BUFFER = 1 << 12,
  PF_OutFlag_WORKS_IN_PLACE = 1 << 13,
  PF_OutFlag_RESERVED8 = 1 << 14,
  PF_OutFlag_CUSTOM_UI = 1 << 15,
  PF_OutFlag_RESERVED7 = 1 << 16,
  PF_OutFlag_REFRESH_UI = 1 << 17,
  PF_OutFlag_NOP_RENDER = 1 << 18,
  PF_OutFlag_I_USE_SHUTTER_ANGLE = 1 << 19,
  PF_OutFlag_I_USE_AUDIO = 1 << 20,
  PF_OutFlag_I_AM_OBSOLETE = 1 << 21,
  PF_OutFlag_FORCE_RERENDER = 1 << 22,
  PF_OutFlag_PiPL_OVERRIDES_OUTDATA_OUTFLAGS = 1 << 23,
  PF_OutFlag_I_HAVE_EXTERNAL_DEPENDENCIES = 1 << 24,
  PF_OutFlag_DEEP_COLOR_AWARE = 1 << 25,
  PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1 << 26,
  PF_OutFlag_AUDIO_FLOAT_ONLY = 1 << 27,
  PF_OutFlag_AUDIO_IIR = 1 << 28,
  PF_OutFlag_I_SYNTHESIZE_AUDIO = 1 << 29,
  PF_OutFlag_AUDIO_EFFECT_TOO = 1 << 30,
  // Bit 31 is the sign bit of A_long. The shift is done unsigned, giving 2147483648, which does
  // not fit the enum's type; the cast turns it into -2147483648 with the same bits. Without the
  // cast the enumerator would not compile.
  PF_OutFlag_AUDIO_EFFECT_ONLY = static_cast<A_long>(1u << 31),
};
enum : A_long {
  PF_OutFlag2_NONE = 0,
  PF_OutFlag2_SUPPORTS_QUERY_DYNAMIC_FLAGS = 1 << 0,
  PF_OutFlag2_I_USE_3D_CAMERA = 1 << 1,
  PF_OutFlag2_I_USE_3D_LIGHTS = 1 << 2,
  PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG = 1 << 3,
  PF_OutFlag2_I_AM_THREADSAFE = 1 << 4,
  PF_OutFlag2_CAN_COMBINE_WITH_DESTINATION = 1 << 5,
  PF_OutFlag2_DOESNT_NEED_EMPTY_PIXELS = 1 << 6,
  PF_OutFlag2_REVEALS_ZERO_ALPHA = 1 << 7,
  PF_OutFlag2_PRESERVES_FULLY_OPAQUE_PIXELS = 1 << 8,
  // Bit 9 has no name here: the list steps from 1 << 8 to 1 << 10. The gap is part of the
  // numbering, so the later flags must not be moved down to close it.
  PF_OutFlag2_SUPPORTS_SMART_RENDER = 1 << 10,
  PF_OutFlag2_RESERVED9 = 1 << 11,
  PF_OutFlag2_FLOAT_COLOR_AWARE = 1 << 12,
  PF_OutFlag2_I_USE_COLORSPACE_ENUMERATION = 1 << 13,
  PF_OutFlag2_I_AM_DEPRECATED = 1 << 14,
  PF_OutFlag2_PPRO_DO_NOT_CLONE_SEQUENCE_DATA_FOR_RENDER = 1 << 15,
  PF_OutFlag2_RESERVED10 = 1 << 16,
  PF_OutFlag2_AUTOMATIC_WIDE_TIME_INPUT = 1 << 17,
  PF_OutFlag2_I_USE_TIMECODE = 1 << 18,
  PF_OutFlag2_DEPENDS_ON_UNREFERENCED_MASKS = 1 << 19,
  PF_OutFlag2_OUTPUT_IS_WATERMARKED = 1 << 20,
  PF_OutFlag2_I_MIX_GUID_DEPENDENCIES = 1 << 21,
  PF_OutFlag2_AE13_5_THREADSAFE = 1 << 22,
  PF_OutFlag2_SUPPORTS_GET_FLATTENED_SEQUENCE_DATA = 1 << 23,
  PF_OutFlag2_CUSTOM_UI_ASYNC_MANAGER = 1 << 24,
  PF_OutFlag2_SUPPORTS_GPU_RENDER_F32 = 1 << 25,
  PF_OutFlag2_RESERVED12 = 1 << 26,
  PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 1 << 27,
  PF_OutFlag2_MUTABLE_RENDER_SEQUENCE_DATA_SLOWER = 1 << 28,
  PF_OutFlag2_SUPPORTS_DIRECTX_RENDERING = 1 << 29,
};
enum {
  PF_InFlag_NONE = 0,
  PF_InFlag_PROJECT_IS_RENDER_ONLY = 1,
};

// ---- parameter types and flags -------------------------------------------
enum {
  // The type stored in PF_ParamDef::param_type decides which member of PF_ParamDefUnion holds the
  // data: PF_Param_FLOAT_SLIDER goes with PF_FloatSliderDef, PF_Param_POPUP with PF_PopupDef.
  // Group starts and group ends have no member of their own.
  PF_Param_RESERVED = -1,
  PF_Param_LAYER = 0,
  PF_Param_SLIDER = 1,
  PF_Param_FIX_SLIDER = 2,
  PF_Param_ANGLE = 3,
  PF_Param_CHECKBOX = 4,
  PF_Param_COLOR = 5,
  PF_Param_POINT = 6,
  PF_Param_POPUP = 7,
  PF_Param_CUSTOM = 8,
  PF_Param_NO_DATA = 9,
  PF_Param_FLOAT_SLIDER = 10,
  PF_Param_ARBITRARY_DATA = 11,
  PF_Param_PATH = 12,
  PF_Param_GROUP_START = 13,
  PF_Param_GROUP_END = 14,
  PF_Param_BUTTON = 15,
  PF_Param_RESERVED2 = 16,
  PF_Param_RESERVED3 = 17,
  PF_Param_POINT_3D = 18,
};
enum {
  PF_ParamFlag_NONE = 0,
  PF_ParamFlag_RESERVED1 = 1 << 0,
  PF_ParamFlag_CANNOT_TIME_VARY = 1 << 1,
  PF_ParamFlag_CANNOT_INTERP = 1 << 2,
  PF_ParamFlag_RESERVED2 = 1 << 3,
  PF_ParamFlag_RESERVED3 = 1 << 4,
  PF_ParamFlag_COLLAPSE_TWIRLY = 1 << 5,
  PF_ParamFlag_SUPERVISE = 1 << 6,
  PF_ParamFlag_START_COLLAPSED = 1 << 5,  // the same bit as COLLAPSE_TWIRLY
  PF_ParamFlag_USE_VALUE_FOR_OLD_PROJECTS = 1 << 7,
  // Shares bit 7 with USE_VALUE_FOR_OLD_PROJECTS, so the bit cannot be read by itself: its meaning
  // depends on whether the parameter is a layer.
  PF_ParamFlag_LAYER_PARAM_IS_TRACKMATTE = 1 << 7,
  PF_ParamFlag_EXCLUDE_FROM_HAVE_INPUTS_CHANGED = 1 << 8,
  PF_ParamFlag_SKIP_REVEAL_WHEN_UNHIDDEN = 1 << 9,
  PF_ParamFlag_unused1 = 1 << 10,
  PF_ParamFlag_RESERVED4 = 1 << 11,
};
enum {
  PF_PUI_NONE = 0,
  PF_PUI_TOPIC = 1 << 0,
  PF_PUI_CONTROL = 1 << 1,
  PF_PUI_STD_CONTROL_ONLY = 1 << 2,
  PF_PUI_NO_ECW_UI = 1 << 3,
  PF_PUI_ECW_SEPARATOR = 1 << 4,
  PF_PUI_DISABLED = 1 << 5,
  PF_PUI_DONT_ERASE_TOPIC = 1 << 6,
  PF_PUI_DONT_ERASE_CONTROL = 1 << 7,
  PF_PUI_RADIO_BUTTON = 1 << 8,
  PF_PUI_INVISIBLE = 1 << 9,
  PF_PUI_RESERVED = 1 << 10,
};
// What the host or the effect did to a parameter, kept in PF_ParamDef's first field, where it
// shares its four bytes with the parameter's id.
enum {
  PF_ChangeFlag_NONE = 0,
  PF_ChangeFlag_CHANGED_VALUE = 1 << 0,
  PF_ChangeFlag_RESERVED = 1 << 1,
  PF_ChangeFlag_SET_TO_VARY = 1 << 2,
  PF_ChangeFlag_SET_TO_CONSTANT = 1 << 3,
};
enum {
  PF_FSliderFlag_NONE = 0,
  PF_FSliderFlag_WANT_PHASE = 1,
};
enum {
  PF_ValueDisplayFlag_NONE = 0,
  PF_ValueDisplayFlag_PERCENT = 1,
  PF_ValueDisplayFlag_PIXEL = 2,
  PF_ValueDisplayFlag_RESERVED1 = 4,
  PF_ValueDisplayFlag_REVERSE = 8,
};
enum {
  PF_Precision_INTEGER = 0,
  PF_Precision_TENTHS = 1,
  PF_Precision_HUNDREDTHS = 2,
  PF_Precision_THOUSANDTHS = 3,
  PF_Precision_TEN_THOUSANDTHS = 4,
};
// The lowest quality value is negative, so testing the field for non-zero does not separate high
// from low: -1 would pass as high. Compare with the named values.
enum {
  PF_Quality_DRAWING_AUDIO = -1,
  PF_Quality_LO = 0,
  PF_Quality_HI = 1,
};
enum {
  PF_Field_FRAME = 0,
  PF_Field_UPPER = 1,
  PF_Field_LOWER = 2,
};

// ---- pixels, rectangles, worlds ------------------------------------------
struct PF_Pixel {
  // Alpha comes first in memory, so byte 0 of a pixel is alpha and byte 3 is blue. The 16-bit and
  // float pixels below keep the same channel order at 8 and 16 bytes a pixel.
  A_u_char alpha, red, green, blue;
};
typedef PF_Pixel PF_Pixel8;
// After Effects runs these channels from 0 to 32768, not to 65535, so full white is 32768 and
// conversion to float divides by 32768.
struct PF_Pixel16 {
  A_u_short alpha, red, green, blue;
};
// Nominal white is 1.0, but float frames may carry values above 1 or below 0, so conversion to an
// integer depth has to clamp.
struct PF_PixelFloat {
  PF_FpShort alpha, red, green, blue;
};
// The right and bottom edges are exclusive: width is right minus left, so a rectangle from -10 to
// 110 is 120 wide. Edges may be negative, and a rectangle whose right is not greater than its left
// is empty.
struct PF_LRect {
  A_long left, top, right, bottom;
};
typedef PF_LRect PF_Rect;
struct PF_Point {
  A_long h, v;
};
// The numerator is signed and the denominator unsigned, so mixed integer arithmetic turns
// unsigned: -100 * 1 / 2 with these types gives 2147483598 instead of -50. Convert both to double
// or to a 64-bit signed type first, and make sure the denominator is not zero.
struct PF_RationalScale {
  A_long num;
  A_u_long den;
};
struct PF_SpecVersion {
  A_short major;
  A_short minor;
};

// Sound records: the effect makes no sound, but they sit inside the input
// and output blocks.
struct PF_SoundFormatInfo {
  PF_FpLong rateF;
  A_short num_channels;
  A_short format;
  A_short sample_size;
};
// The format record holds 14 bytes of fields and is padded to 16 by its double; with the sample
// count, four more bytes of padding and the pointer, this record takes 32 bytes.
struct PF_SoundWorld {
  PF_SoundFormatInfo fi;
  A_long num_samples;
  void* dataP;
};

enum : A_long {
  // One bit cannot tell three pixel depths apart: it marks 16-bit channels. Where float frames are
  // possible, PF_WorldSuite2::PF_GetPixelFormat gives the full answer.
  PF_WorldFlag_DEEP = 1 << 0,
  PF_WorldFlag_WRITEABLE = 1 << 1,
  PF_WorldFlag_RESERVED0 = 1 << 24,
  PF_WorldFlag_RESERVED1 = 1 << 25,
  PF_WorldFlag_RESERVED2 = 1 << 26,
  PF_WorldFlag_RESERVED3 = 1 << 27,
  PF_WorldFlag_RESERVED4 = 1 << 28,
  PF_WorldFlag_RESERVED5 = 1 << 29,
  PF_WorldFlag_RESERVED6 = 1 << 30,
  PF_WorldFlag_RESERVED = static_cast<A_long>(1u << 31),
};
// PF_WorldSuite2::PF_NewWorld does not take these bits: its boolean argument asks for cleared
// pixels and its pixel-format argument chooses the depth.
enum {
  PF_NewWorldFlag_NONE = 0,
  PF_NewWorldFlag_CLEAR_PIXELS = 1 << 0,
  PF_NewWorldFlag_DEEP_PIXELS = 1 << 1,
  PF_NewWorldFlag_RESERVED0 = 1 << 2,
  PF_NewWorldFlag_RESERVED1 = 1 << 3,
};

// Pixel-format words as the World suite reports them (the four characters
// appear in memory in the order of the name).
enum : A_long {
  // On a little-endian machine the lowest byte is stored first: 0x62677261 lies in memory as 61 72
  // 67 62, which reads "argb". Spelling the word from its highest byte would give the reverse.
  PF_PixelFormat_ARGB32 = 0x62677261,       // "argb"
  PF_PixelFormat_ARGB64 = 0x36316561,       // "ae16"
  PF_PixelFormat_ARGB128 = 0x32336561,      // "ae32"
  PF_PixelFormat_GPU_BGRA128 = 0x41444340,  // "@CDA"
  PF_PixelFormat_RESERVED = 0x61444340,     // "@CDa"
  PF_PixelFormat_BGRA32 = 0x61726762,       // "bgra"
  PF_PixelFormat_VUYA32 = 0x61797576,       // "vuya"
  PF_PixelFormat_NTSCDV25 = 0x326e7664,     // "dvn2"
  PF_PixelFormat_PALDV25 = 0x32707664,      // "dvp2"
  PF_PixelFormat_INVALID = 0x66646162,      // "badf"
  // All 32 bits set; it marks no pixel layout, so a switch over the formats should treat it like
  // an unknown one.
  PF_PixelFormat_FORCE_LONG_INT = -1,  // 0xffffffff
};

// The layer parameter, the output world and every world a suite hands out.
struct PF_EffectWorld {
  // The pointers need 8-byte alignment, which leaves four bytes of padding after world_flags,
  // after extent_hint and after reserved_long1. The record is 120 bytes long, with the pixel
  // pointer at offset 24.
  void* reserved0;
  void* reserved1;
  PF_WorldFlags world_flags;
  void* data;  // first pixel of the top row
  // Bytes from one row to the next, which can exceed width times the pixel size, so rows must be
  // stepped by this value. Widen before multiplying: at 30000 float pixels a row takes 480000
  // bytes, and row 4474 starts at 2147520000, past the end of a 32-bit integer.
  A_long rowbytes;
  A_long width;
  A_long height;
  PF_Rect extent_hint;
  void* platform_ref;
  A_long reserved_long1;
  void* reserved_long4;
  PF_RationalScale pix_aspect_ratio;
  void* reserved_long2;
  A_long origin_x;
  A_long origin_y;
  A_long reserved_long3;
  // The odd spelling, used throughout these records, avoids the C++ keyword, which cannot name a
  // field.
  A_long dephault;
};
typedef PF_EffectWorld PF_LayerDef;

// ---- parameter definitions ----------------------------------------------
struct PF_SliderDef {
  A_long value;
  A_char value_str[32];
  A_char value_desc[32];
  // Two nested ranges: the valid pair limits what may be typed or keyframed, and the slider pair
  // is the part the on-screen track spans. The slider range should lie within the valid one, and
  // the default within the valid one too.
  A_long valid_min, valid_max;
  A_long slider_min, slider_max;
  A_long dephault;
};
// Parameter kinds this effect never declares: only their sizes matter here,
// since they share the definition's union.
struct PF_FixedSliderDef {
  // 23 four-byte words, 92 bytes. The array stands in for the named fields, since this kind's
  // contents are not read.
  A_long fields_not_used_here[23];
};
struct PF_FloatSliderDef {
  // The value is a double, while the limits and the default below are floats. A default of 0.1 is
  // therefore stored as about 0.100000001, so comparing the value with it for exact equality can
  // fail.
  PF_FpLong value;
  PF_FpLong phase;
  A_char value_desc[32];
  PF_FpShort valid_min, valid_max;
  PF_FpShort slider_min, slider_max;
  PF_FpShort dephault;
  // Takes a PF_Precision value, and the next field a combination of PF_ValueDisplayFlag bits. Both
  // are 16-bit, and together they fill the four bytes before fs_flags.
  A_short precision;
  A_short display_flags;
  A_u_long fs_flags;
  PF_FpShort curve_tolerance;
  PF_Boolean useExponent;
  PF_FpShort exponent;
};
// Angles are in degrees as 16.16 fixed point: 45 degrees is 2949120. A value is not wrapped at
// 360, since whole turns count, and the format has room for about 91 turns either way.
struct PF_AngleDef {
  PF_Fixed value;
  PF_Fixed dephault;
  PF_Fixed valid_min, valid_max;
};
struct PF_CheckBoxDef {
  // The current state is a 32-bit integer, but the default beside it is a single byte. The two
  // reserved fields fill the gap up to the pointer at offset 8.
  A_long value;
  PF_Boolean dephault;
  A_char reserved;
  A_short reserved1;
  union {
    const A_char* nameptr;
  } u;
};
// Colours chosen in this control have 8 bits a channel, whatever depth the frame is rendered at,
// so they must be scaled to the frame's own range: 255 becomes 32768 in a 16-bit frame.
struct PF_ColorDef {
  PF_Pixel value;
  PF_Pixel dephault;
};
struct PF_PointDef {
  PF_Fixed x_value;
  PF_Fixed y_value;
  A_char reserved[3];
  // Sits in the last byte of a four-byte group, at offset 11, behind the three reserved bytes.
  PF_Boolean restrict_bounds;
  // The defaults are percentages of the layer's size in 16.16 fixed point, unlike the values
  // above, which are positions in pixels. The centre is 50 percent, stored as 3276800, on a layer
  // of whatever size.
  PF_Fixed x_dephault;
  PF_Fixed y_dephault;
};
struct PF_PopupDef {
  // Choices count from 1, so the first entry is 1 and the last equals num_choices. Subtract 1
  // before using it as an array index.
  A_long value;
  A_short num_choices;
  A_short dephault;
  union {
    // One string with the entries separated by a vertical bar, as in "Low|High", which goes with
    // num_choices 2. Count and string have to be changed together.
    const A_char* namesptr;
  } u;
};
struct PF_ArbitraryDef {
  void* fields_not_used_here[4];
};
struct PF_PathDef {
  A_long fields_not_used_here[3];
};
struct PF_ButtonDef {
  void* fields_not_used_here[2];
};
struct PF_Point3DDef {
  PF_FpLong fields_not_used_here[8];
};

// One storage area shared by the kinds, of which a single one is in use at a time. PF_LayerDef is
// the largest member at 120 bytes and sets the size; the slider kinds take at most 92, so a
// mistake in a small member's size would not show in the size of the union.
union PF_ParamDefUnion {
  PF_LayerDef ld;
  PF_SliderDef sd;
  PF_FixedSliderDef fd;
  PF_AngleDef ad;
  PF_CheckBoxDef bd;
  PF_ColorDef cd;
  PF_PointDef td;
  PF_PopupDef pd;
  PF_FloatSliderDef fs_d;
  PF_ArbitraryDef arb_d;
  PF_PathDef path_d;
  PF_ButtonDef button_d;
  PF_Point3DDef point3d_d;
};

// The fields before the union take 56 bytes, so its data starts at offset 56 and the whole record
// is 176 bytes. Clear a record before filling it in: otherwise the fields left alone hold whatever
// was on the stack when the host reads them.
struct PF_ParamDef {
  // The id and the change flags occupy the same four bytes, so writing one destroys the other. The
  // id matters when the parameter is declared, the flags when a parameter's value is handed back
  // changed.
  union {
    A_long id;
    PF_ChangeFlags change_flags;
  } uu;
  PF_ParamUIFlags ui_flags;
  A_short ui_width;
  A_short ui_height;
  PF_ParamType param_type;
  A_char name_do_not_use_directly[32];
  PF_ParamFlags flags;
  A_long unused;
  PF_ParamDefUnion u;
};
typedef PF_ParamDef* PF_ParamDefPtr;
// An array of pointers to definitions, not an array of definitions. Entry 0 is the effect's input
// layer, so the first parameter the effect declares itself is entry 1.
typedef PF_ParamDef** PF_ParamList;

// ---- custom UI -------------------------------------------------------------
enum {
  // Bits for PF_CustomUIInfo::events, naming the windows whose events the effect wants. Each bit
  // is 1 shifted left by the matching PF_Window value: PF_Window_EFFECT is 2 and its bit here is
  // 4. PF_Window_NONE is -1 and must not be shifted.
  PF_CustomEFlag_NONE = 0,
  PF_CustomEFlag_COMP = 1 << 0,
  PF_CustomEFlag_LAYER = 1 << 1,
  PF_CustomEFlag_EFFECT = 1 << 2,
  PF_CustomEFlag_PREVIEW = 1 << 3,
};
enum {
  PF_UIAlignment_NONE = 0,
  PF_UIAlignment_TOP = 1 << 0,
  PF_UIAlignment_LEFT = 1 << 1,
  PF_UIAlignment_BOTTOM = 1 << 2,
  PF_UIAlignment_RIGHT = 1 << 3,
};
// Eleven 32-bit fields, 44 bytes without padding, handed to the host through
// PF_InteractCallbacks::register_ui. An effect that draws its own controls also has to set
// PF_OutFlag_CUSTOM_UI.
struct PF_CustomUIInfo {
  A_long reserved;
  A_long events;
  A_long comp_ui_width;
  A_long comp_ui_height;
  A_long comp_ui_alignment;
  A_long layer_ui_width;
  A_long layer_ui_height;
  A_long layer_ui_alignment;
  A_long preview_ui_width;
  A_long preview_ui_height;
  A_long preview_ui_alignment;
};

enum {
  PF_Event_NONE = -1,
  PF_Event_NEW_CONTEXT = 0,
  PF_Event_ACTIVATE = 1,
  PF_Event_DO_CLICK = 2,
  PF_Event_DRAG = 3,
  PF_Event_DRAW = 4,
  PF_Event_DEACTIVATE = 5,
  PF_Event_CLOSE_CONTEXT = 6,
  PF_Event_IDLE = 7,
  PF_Event_KEYDOWN_OBSOLETE = 8,
  PF_Event_ADJUST_CURSOR = 9,
  PF_Event_KEYDOWN = 10,
  PF_Event_MOUSE_EXITED = 11,
  PF_Event_NUM_EVENTS = 12,
};
typedef A_long PF_EventType;
enum {
  PF_EA_NONE = 0,
  PF_EA_PARAM_TITLE = 1,
  PF_EA_CONTROL = 2,
};
enum {
  PF_Window_NONE = -1,
  PF_Window_COMP = 0,
  PF_Window_LAYER = 1,
  PF_Window_EFFECT = 2,
  PF_Window_PREVIEW = 3,
};
// Answers the effect puts in PF_EventExtra::evt_out_flags, and they combine: handled plus update
// now is 1 | 8, or 9. An event left without the handled bit is treated as not consumed.
enum {
  PF_EO_NONE = 0,
  PF_EO_HANDLED_EVENT = 1 << 0,
  PF_EO_ALWAYS_UPDATE = 1 << 1,
  PF_EO_NEVER_UPDATE = 1 << 2,
  PF_EO_UPDATE_NOW = 1 << 3,
};
enum {
  PF_EI_NONE = 0,
  PF_EI_DONT_DRAW = 1,
};

struct PF_DoClickEventInfo {
  A_u_long when;
  PF_Point screen_point;
  A_long num_clicks;
  A_long modifiers;
  // Four pointer-sized slots that carry the effect's own state from a click to the drags that
  // follow it. The 8-byte alignment puts them at offset 24, after four bytes of padding.
  A_intptr_t continue_refcon[4];
  // Set by the effect while handling a click to ask for drag events; last_time then marks the drag
  // that ends the gesture, which is the moment to finish and drop any state kept in
  // continue_refcon.
  PF_Boolean send_drag;
  PF_Boolean last_time;
};
struct PF_DrawEventInfo {
  PF_Rect update_rect;
  A_long depth;
};
struct PF_KeyDownEvent {
  A_u_long when;
  PF_Point screen_point;
  A_u_long keycode;
  A_long modifiers;
};
struct PF_AdjustCursorEventInfo {
  PF_Point screen_point;
  A_long modifiers;
  A_long set_cursor;
};
// The event type says which member to read: clicks and drags both use do_click, and the drawing,
// key and cursor events have their own. An event without a member, such as idle, leaves nothing
// here to read.
union PF_EventUnion {
  PF_DoClickEventInfo do_click;
  PF_DrawEventInfo draw;
  PF_KeyDownEvent key_down;
  PF_AdjustCursorEventInfo adjust_cursor;
};

struct PF_EffectWindowInfo {
  PF_ParamIndex index;
  A_long area;
  PF_Rect current_frame;
  PF_Rect param_title_frame;
  A_long horiz_offset;
};

// Coordinate conversions and info-palette drawing offered with an event.
struct PF_EventCallbacks {
  // The host's own pointer: it has to be passed back unchanged as the first argument of the
  // callbacks below.
  void* refcon;
  // The point is converted in place, so keep a copy if the original coordinates are needed
  // afterwards. The time arguments matter because an animated layer maps differently from one
  // moment to the next.
  PF_Err (*layer_to_comp)(void* refcon, PF_ContextH context, A_long curr_time, A_long time_scale,
                          PF_Point* pt);
  PF_Err (*comp_to_layer)(void* refcon, PF_ContextH context, A_long curr_time, A_long time_scale,
                          PF_Point* pt);
  // The matrix argument points to rows of three doubles, so a local double m[3][3] can be passed
  // as it is. This direction is an inverse, and a layer scaled to zero has none: test exists
  // before using the matrix.
  PF_Err (*get_comp2layer_xform)(void* refcon, PF_ContextH context, A_long curr_time,
                                 A_long time_scale, A_long* exists, PF_FpLong (*c2l)[3]);
  PF_Err (*get_layer2comp_xform)(void* refcon, PF_ContextH context, A_long curr_time,
                                 A_long time_scale, PF_FpLong (*l2c)[3]);
  PF_Err (*source_to_frame)(void* refcon, PF_ContextH context, PF_Point* pt);
  PF_Err (*frame_to_source)(void* refcon, PF_ContextH context, PF_Point* pt);
  PF_Err (*info_draw_color)(void* refcon, PF_Pixel color);
  PF_Err (*info_draw_text)(void* refcon, const A_char* text1, const A_char* text2);
};

// What the entry point's extra argument points to for PF_Cmd_EVENT. The union starts at offset 16
// and takes 64 bytes, the window record follows at 80 and the callbacks at 128, so growth in an
// event record would shift the rest.
struct PF_EventExtra {
  PF_ContextH contextH;
  PF_EventType e_type;
  PF_EventUnion u;
  PF_EffectWindowInfo effect_win;
  PF_EventCallbacks cbs;
  A_long evt_in_flags;
  A_long evt_out_flags;
};

// ---- callbacks -------------------------------------------------------------
typedef PF_Err (*PF_IterateGenericFunc)(void* refconPV, A_long thread_indexL,
                                        A_long i, A_long iterationsL);
// Given to iterate_generic in place of a count, it asks for one call per processor. The worker
// must then take the real count from its iterationsL argument, not from the -1 the caller passed.
enum { PF_Iterations_ONCE_PER_PROCESSOR = -1 };

struct PF_InteractCallbacks {
  // The time is what_time divided by time_scale, in seconds: 50 at a scale of 25 is 2 seconds. A
  // successful checkout needs a matching checkin_param with the same record, on error paths as
  // well.
  PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index,
                           A_long what_time, A_long time_step,
                           A_u_long time_scale, PF_ParamDef* param);
  PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
  PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index,
                      PF_ParamDefPtr def);
  // Poll this in long loops and return its non-zero result unchanged, so the host sees a cancel
  // and not a failure. progress reports back in the same way.
  PF_Err (*abort)(PF_ProgPtr effect_ref);
  PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
  PF_Err (*register_ui)(PF_ProgPtr effect_ref, PF_CustomUIInfo* cust_info);
  PF_Err (*checkout_layer_audio)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long start_time,
                                 A_long duration, A_u_long time_scale, PF_Fixed rate,
                                 A_long bytes_per_sample, A_long num_channels, A_long fmt_signed,
                                 PF_LayerAudio* audio);
  PF_Err (*checkin_layer_audio)(PF_ProgPtr effect_ref, PF_LayerAudio audio);
  PF_Err (*get_audio_data)(PF_ProgPtr effect_ref, PF_LayerAudio audio, PF_SndSamplePtr* data,
                           A_long* num_samples, PF_Fixed* rate, A_long* bytes_per_sample,
                           A_long* num_channels, A_long* fmt_signed);
  // Thirteen pointers held open at the end of the table. PF_InData embeds the table by value, so
  // dropping them would move the rest of that record by 104 bytes.
  void* reserved_str[3];
  void* reserved[10];
};

enum {
  // The id also decides what the untyped data argument of get_platform_data must point to: a
  // buffer of wide characters for the paths ending in _W, a handle variable for the module
  // instance. The compiler cannot check the match.
  PF_PlatData_MAIN_WND = 0,
  PF_PlatData_EXE_FILE_PATH_DEPRECATED = 1,
  PF_PlatData_RES_FILE_PATH_DEPRECATED = 2,
  PF_PlatData_RES_REFNUM = 3,
  PF_PlatData_RES_DLLINSTANCE = 4,
  PF_PlatData_SP_PLUG_REF = 5,
  PF_PlatData_BUNDLE_REF = 6,
  PF_PlatData_EXE_FILE_PATH_W = 7,
  PF_PlatData_RES_FILE_PATH_W = 8,
};
typedef A_long PF_PlatDataID;

// A slot of a table whose entries this effect never calls: its arguments are
// not declared, so nothing can call it by mistake without a cast.
typedef void (*PF_UnusedCallback)(void);

// The C library the host offers to old effects, embedded in the utility
// callbacks.
struct PF_ANSICallbacks {
  PF_UnusedCallback atan, atan2, ceil, cos, exp, fabs, floor, fmod, hypot, log, log10, pow, sin,
      sqrt, tan, sprintf, strcpy, asin, acos;
  // Four bytes after nineteen pointers, so the record is padded from 156 to 160 bytes. That
  // padding counts, because the colour callbacks follow directly in PF_UtilCallbacks.
  A_long ansi_procs[1];
};
struct PF_ColorCallbacks {
  PF_UnusedCallback RGBtoHLS, HLStoRGB, RGBtoYIQ, YIQtoRGB, Luminance, Hue, Lightness, Saturation;
};

// Two entries have real signatures, get_platform_data and iterate_generic. The 26 pointers at the
// top and the two embedded tables put the first at offset 432 and the second at 456, so a slot
// lost above would make the effect call the wrong function.
struct PF_UtilCallbacks {
  PF_UnusedCallback begin_sampling;
  PF_UnusedCallback subpixel_sample;
  PF_UnusedCallback area_sample;
  void* get_batch_func_is_deprecated;
  PF_UnusedCallback end_sampling;
  PF_UnusedCallback composite_rect;
  PF_UnusedCallback blend;
  PF_UnusedCallback convolve;
  PF_UnusedCallback copy;
  PF_UnusedCallback fill;
  PF_UnusedCallback gaussian_kernel;
  PF_UnusedCallback iterate;
  PF_UnusedCallback premultiply;
  PF_UnusedCallback premultiply_color;
  PF_UnusedCallback new_world;
  PF_UnusedCallback dispose_world;
  PF_UnusedCallback iterate_origin;
  PF_UnusedCallback iterate_lut;
  PF_UnusedCallback transfer_rect;
  PF_UnusedCallback transform_world;
  PF_UnusedCallback host_new_handle;
  PF_UnusedCallback host_lock_handle;
  PF_UnusedCallback host_unlock_handle;
  PF_UnusedCallback host_dispose_handle;
  PF_UnusedCallback get_callback_addr;
  PF_UnusedCallback app;
  PF_ANSICallbacks ansi;
  PF_ColorCallbacks colorCB;
  PF_Err (*get_platform_data)(PF_ProgPtr effect_ref, PF_PlatDataID which, void* data);
  PF_UnusedCallback host_get_handle_size;
  PF_UnusedCallback iterate_origin_non_clip_src;
  // Runs fn_func for the indices 0 to iterationsL - 1, possibly on several threads at once. The
  // refcon is shared by those calls, so a worker may write just to data that belongs to its own
  // index or thread.
  PF_Err (*iterate_generic)(A_long iterationsL, void* refconPV, PF_IterateGenericFunc fn_func);
  PF_UnusedCallback host_resize_handle;
  PF_UnusedCallback subpixel_sample16;
  PF_UnusedCallback area_sample16;
  PF_UnusedCallback fill16;
  PF_UnusedCallback premultiply_color16;
  PF_UnusedCallback iterate16;
  PF_UnusedCallback iterate_origin16;
  PF_UnusedCallback iterate_origin_non_clip_src16;
  PF_UnusedCallback get_pixel_data8;
  PF_UnusedCallback get_pixel_data16;
  A_long reserved[1];
};

// ---- the basic suite -------------------------------------------------------
struct SPBasicSuite {
  // Finds a table of functions by name and version and stores its address; zero means success, and
  // on another result the pointer must not be used. Each successful acquire needs one ReleaseSuite
  // with the same name and version, and the table should not be called after that.
  SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  SPErr (*ReleaseSuite)(const char* name, int32_t version);
  int32_t (*IsEqual)(const char* token1, const char* token2);
  // Memory from here goes back through FreeBlock or ReallocateBlock of the same suite, not through
  // free or delete, since the host's allocator owns it.
  SPErr (*AllocateBlock)(size_t size, void** block);
  SPErr (*FreeBlock)(void* block);
  SPErr (*ReallocateBlock)(void* block, size_t newSize, void** newblock);
  SPErr (*Undefined)(void);
};

// ---- in_data / out_data -----------------------------------------------------
struct PF_InData {
  // Embedded by value, so the callbacks are called as in_data->inter.abort(...) while the utility
  // table next to it is reached through a pointer. This table takes the first 176 bytes of the
  // record.
  PF_InteractCallbacks inter;
  PF_UtilCallbacks* utils;
  PF_ProgPtr effect_ref;
  PF_Quality quality;
  PF_SpecVersion version;
  A_long serial_num;
  // Identifies the program that loaded the effect, for comparison with PF_APPL_ID_AFTER_EFFECTS.
  A_long appl_id;
  A_long num_params;
  A_long reserved;
  A_long what_cpu;
  A_long what_fpu;
  // Time in units of 1/time_scale second: at a time_step of 1001 and a scale of 30000, frame 30 is
  // 30030, or 1.001 seconds. The scale is unsigned, so dividing a negative time by it as an
  // integer wraps: -1 / 30 gives 143165576. Convert to double first.
  A_long current_time;
  A_long time_step;
  A_long total_time;
  A_long local_time_step;
  A_u_long time_scale;
  PF_Field field;
  PF_Fixed shutter_angle;
  // The layer's size at full resolution, not that of the buffer being rendered. At half resolution
  // a 1920-wide layer still reports 1920 here with downsample_x at 1/2, while its pixels span 960.
  // Lengths set in layer pixels need the same factor.
  A_long width;
  A_long height;
  PF_Rect extent_hint;
  A_long output_origin_x;
  A_long output_origin_y;
  PF_RationalScale downsample_x;
  PF_RationalScale downsample_y;
  PF_RationalScale pixel_aspect_ratio;
  PF_InFlags in_flags;
  // What the effect stored in the field of the same name in PF_OutData comes back here on later
  // commands. The three differ in lifetime: global for the loaded effect, sequence for one applied
  // instance, frame for one frame.
  PF_Handle global_data;
  PF_Handle sequence_data;
  PF_Handle frame_data;
  A_long start_sampL;
  A_long dur_sampL;
  A_long total_sampL;
  PF_SoundWorld src_snd;
  // The way to the other suites: acquire them through this table. It is valid from the host's
  // side, so the effect neither allocates nor frees it.
  SPBasicSuite* pica_basicP;
  A_long pre_effect_source_origin_x;
  A_long pre_effect_source_origin_y;
  PF_Fixed shutter_phase;
};

// Filled in by the effect and read by the host after the call returns. The handles force padding
// after name, num_params and flat_sdata_size; the record is 408 bytes, the same length as
// PF_InData.
struct PF_OutData {
  A_u_long my_version;
  A_char name[PF_MAX_EFFECT_NAME_LEN + 1];
  PF_Handle global_data;
  A_long num_params;
  PF_Handle sequence_data;
  A_long flat_sdata_size;
  PF_Handle frame_data;
  A_long width;
  A_long height;
  PF_Point origin;
  // Set during global setup. After Effects also reads the flags from the plug-in's PiPL resource
  // and complains when the two disagree, so a flag is changed in both places; the same goes for
  // out_flags2.
  PF_OutFlags out_flags;
  // At most 255 characters and the terminator. start_sampL follows directly, so a longer write
  // would run into it; format with a bounded function.
  A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
  A_long start_sampL;
  A_long dur_sampL;
  PF_SoundWorld dest_snd;
  PF_OutFlags2 out_flags2;
};

// ---- smart render ------------------------------------------------------------
enum {
  PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS = 1 << 0,
  PF_RenderOutputFlag_GPU_RENDER_POSSIBLE = 1 << 1,
  PF_RenderOutputFlag_RESERVED1 = 1 << 2,
};
typedef A_short PF_RenderOutputFlags;

// The region and channels wanted, 44 bytes long. The effect receives one from the host and passes
// one on when it checks out its input, usually with a widened rectangle if it reads neighbouring
// pixels.
struct PF_RenderRequest {
  PF_LRect rect;
  PF_Field field;
  A_long channel_mask;
  PF_Boolean preserve_rgb_of_zero_alpha;
  char unused[3];
  A_long reserved[4];
};
struct PF_PreRenderInput {
  PF_RenderRequest output_request;
  // Bits per channel: 8, 16 or 32, matching PF_Pixel8, PF_Pixel16 and PF_PixelFloat.
  A_short bitdepth;
  const void* gpu_data;
  A_long what_gpu;
  A_u_long device_index;
};
typedef void (*PF_DeletePreRenderDataFunc)(void* pre_render_data);
struct PF_PreRenderOutput {
  // The area the effect will really produce for this request, which must lie inside
  // max_result_rect. The latter is the largest area it could produce, and it must not depend on
  // the rectangle requested.
  PF_LRect result_rect;
  PF_LRect max_result_rect;
  PF_Boolean solid;
  PF_Boolean reserved;
  PF_RenderOutputFlags flags;
  // Belongs to the effect but is held by the host between the two stages, and it comes back as
  // PF_SmartRenderInput::pre_render_data. The host disposes of it through the function below, so
  // the render stage must not free it.
  void* pre_render_data;
  PF_DeletePreRenderDataFunc delete_pre_render_data_func;
};
struct PF_CheckoutResult {
  PF_LRect result_rect;
  PF_LRect max_result_rect;
  PF_RationalScale par;
  PF_Boolean solid;
  PF_Boolean reservedB[3];
  A_long ref_width;
  A_long ref_height;
  A_long reserved[6];
};
struct PF_PreRenderCallbacks {
  // Called in the pre-render stage; it gives the input's extent, not its pixels. The effect picks
  // checkout_id itself, and the render stage uses the same number to fetch the pixels, so two
  // inputs, or one input at two times, need different ids.
  PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                           const PF_RenderRequest* req, A_long what_time, A_long time_step,
                           A_u_long time_scale, PF_CheckoutResult* checkout_result);
  // Adds bytes to the identity under which the host caches the frame, for state that no parameter
  // shows. The bytes are taken as they are, so padding inside a struct must be cleared: otherwise
  // equal settings could give different identities and needless renders. It goes with
  // PF_OutFlag2_I_MIX_GUID_DEPENDENCIES.
  PF_Err (*GuidMixInPtr)(PF_ProgPtr effect_ref, A_u_long buf_sizeLu, const void* buf);
};
struct PF_PreRenderExtra {
  PF_PreRenderInput* input;
  PF_PreRenderOutput* output;
  PF_PreRenderCallbacks* cb;
};

// Starts like PF_PreRenderInput but has pre_render_data at offset 48, where the other record keeps
// gpu_data. The two cannot be cast to one another.
struct PF_SmartRenderInput {
  PF_RenderRequest output_request;
  A_short bitdepth;
  void* pre_render_data;
  const void* gpu_data;
  A_long what_gpu;
  A_u_long device_index;
};
struct PF_SmartRenderCallbacks {
  // Works for ids checked out during pre-render. The world belongs to the host and is valid until
  // checkin_layer_pixels is called with the same id; no checkin exists for the output world.
  PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_id,
                                  PF_EffectWorld** pixels);
  PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_id);
  PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
};
struct PF_SmartRenderExtra {
  PF_SmartRenderInput* input;
  PF_SmartRenderCallbacks* cb;
};

// ---- suites -----------------------------------------------------------------
#define kPFAppSuite "PF AE App Suite"
#define kPFAppSuiteVersion1 1  // the newest record, despite its number
// The name and version together choose the record the returned pointer is cast to: version 1 here
// is PF_EffectUISuite1, version 3 of the parameter suite is PF_ParamUtilsSuite3. The acquire call
// returns an untyped pointer, so a wrong pairing compiles and then calls through the wrong slots.
#define kPFEffectUISuite "PF Effect UI Suite"
#define kPFEffectUISuiteVersion1 1
#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kPFParamUtilsSuiteVersion3 3
#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2
#define kPFEffectCustomUISuite "PF Effect Custom UI Suite"
#define kPFEffectCustomUISuiteVersion2 2
// The record for this name is DRAWBOT_DrawbotSuite1, whose name differs slightly from the suite's.
#define kDRAWBOT_DrawSuite "DRAWBOT Draw Suite"
#define kDRAWBOT_DrawSuite_Version1 1
#define kDRAWBOT_SupplierSuite "DRAWBOT Supplier Suite"
#define kDRAWBOT_SupplierSuite_Version1 1
#define kDRAWBOT_SurfaceSuite "DRAWBOT Surface Suite"
#define kDRAWBOT_SurfaceSuite_Version2 2

enum {
  PF_App_Color_NONE = -1,
  PF_App_Color_FRAME = 0,
  PF_App_Color_FILL = 1,
  PF_App_Color_TEXT = 2,
  PF_App_Color_PURE_WHITE = 80,
  PF_App_Color_PANEL_BACKGROUND = 1000,
  PF_App_Color_LIST_BOX_FILL = 1001,
  PF_App_Color_DARK_CAPTION_FILL = 1002,
  PF_App_Color_DARK_CAPTION_TEXT = 1003,
  PF_App_Color_TEXT_ON_LIGHTER_BG = 1004,
  // One past the highest value, not the number of colours: the numbering has gaps, with 80 and
  // then 1000 following 2. It cannot size a lookup table sensibly.
  PF_App_Color_NUMTYPES = 1005,
};
typedef A_short PF_App_ColorType;
// Three 16-bit channels and no alpha.
struct PF_App_Color {
  A_u_short red, green, blue;
};

struct PF_AppSuite1 {
  PF_Err (*PF_AppGetBgColor)(PF_App_Color* bg_colorP);
  PF_Err (*PF_AppGetColor)(PF_App_ColorType color_type, PF_App_Color* app_colorP);
  // There is no length argument, so the caller's buffer has to be large enough for the tag and its
  // terminator; "en_US" takes 6 bytes.
  PF_Err (*PF_AppGetLanguage)(A_char* lang_tagZ);
  PF_UnusedCallback PF_GetPersonalInfo;
  PF_UnusedCallback PF_GetFontStyleSheet;
  PF_UnusedCallback PF_SetCursor;
  // Tells whether the host runs as a render engine without its interface, where asking for colours
  // or drawing a banner serves no purpose. Three unused slots before it keep it at offset 48.
  PF_Err (*PF_IsRenderEngine)(PF_Boolean* render_enginePB);
  PF_UnusedCallback PF_AppColorPickerDialog;
  PF_UnusedCallback PF_GetMouse;
  PF_UnusedCallback PF_InvalidateRect;
  PF_UnusedCallback PF_ConvertLocalToGlobal;
  PF_UnusedCallback PF_GetColorAtGlobalPoint;
  PF_UnusedCallback PF_CreateNewAppProgressDialog;
  PF_UnusedCallback PF_AppProgressDialogUpdate;
  PF_UnusedCallback PF_DisposeAppProgressDialog;
};

struct PF_EffectUISuite1 {
  PF_Err (*PF_SetOptionsButtonName)(PF_ProgPtr effect_ref, const A_char* nameZ);
};

// A time in seconds as value over scale. Two times with different scales are compared by
// cross-multiplying in 64 bits: 1/2 and 15/30 are equal because 1 * 30 is 2 * 15.
struct A_Time {
  A_long value;
  A_u_long scale;
};
struct PF_State;  // opaque parameter state, never read by this effect

struct PF_ParamUtilsSuite3 {
  // Changes how a control looks, such as its name or its disabled state, and not its value. The
  // usual way is to copy the definition, change the copy and pass that, since defP is read-only
  // here.
  PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                             const PF_ParamDef* defP);
  PF_Err (*PF_GetCurrentState)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                               const A_Time* startPT, const A_Time* durationPT,
                               PF_State* stateP);
  PF_Err (*PF_AreStatesIdentical)(PF_ProgPtr effect_ref, const PF_State* state1P,
                                  const PF_State* state2P, A_Boolean* samePB);
  PF_Err (*PF_IsIdenticalCheckout)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                                   A_long what_time1, A_long time_step1,
                                   A_u_long time_scale1, A_long what_time2,
                                   A_long time_step2, A_u_long time_scale2,
                                   PF_Boolean* identicalPB);
  // When foundPB comes back false there is no keyframe in that direction, and the index and time
  // outputs must not be used. The key's time has its own scale, which need not equal the one
  // passed in.
  PF_Err (*PF_FindKeyframeTime)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                                A_long what_time, A_u_long time_scale,
                                A_long time_dir, PF_Boolean* foundPB,
                                PF_KeyIndex* key_indexP, A_long* key_timeP,
                                A_u_long* key_timescaleP);
  PF_Err (*PF_GetKeyframeCount)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                                PF_KeyIndex* key_countP);
  // Pairs with PF_CheckinKeyframe, which has to receive the same record once the value has been
  // read.
  PF_Err (*PF_CheckoutKeyframe)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                                PF_KeyIndex key_index, A_long* key_timeP,
                                A_u_long* key_timescaleP, PF_ParamDef* paramP);
  PF_Err (*PF_CheckinKeyframe)(PF_ProgPtr effect_ref, PF_ParamDef* paramP);
  PF_Err (*PF_KeyIndexToTime)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                              PF_KeyIndex key_index, A_long* key_timeP,
                              A_u_long* key_timescaleP);
};

struct PF_WorldSuite2 {
  // Fills in a record that the caller provides; the pixels behind it belong to the host and are
  // returned with PF_DisposeWorld. Without clear_pixB the contents are undefined, so the effect
  // must write the whole buffer before reading it.
  PF_Err (*PF_NewWorld)(PF_ProgPtr effect_ref, A_long widthL, A_long heightL,
                        PF_Boolean clear_pixB, PF_PixelFormat pixel_format,
                        PF_EffectWorld* worldP);
  PF_Err (*PF_DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld* worldP);
  PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* worldP,
                              PF_PixelFormat* pixel_formatP);
};

// ---- the emulated host's own suite ------------------------------------------------
// Offered by the `nerilune` command's host and never by After Effects: through
// it the command asks for a frame that is one period of a pattern repeating
// in x and y (a texture tile). An effect that cannot acquire it, or that is
// given no period, renders exactly as it does in After Effects.
#define kNeriluneTileSuite "Nerilune Tile Suite"
#define kNeriluneTileSuiteVersion1 1

// What the effect made of a period: whole lattice cells across and down,
// and the "Pattern Size" that fits them, across and down (the two differ a
// little when the period's sides do not hold the cells in the same ratio).
struct NeriluneTileReport {
  // Two 32-bit counts come before the doubles, so these start at offset 8 with no padding and the
  // record is 24 bytes.
  A_long columns, rows;
  double pattern_size_x, pattern_size_y;
};

// The calls go in order: read the period, fit the pattern, then report the fit. With a period of 0
// x 0 there is nothing to fit and so nothing to report.
struct NeriluneTileSuite1 {
  // The period in full-resolution layer pixels; 0 x 0 when the frame does
  // not repeat.
  PF_Err (*GetTilePeriod)(PF_ProgPtr effect_ref, A_long* widthP, A_long* heightP);
  // Called once the effect has fitted the pattern to the period.
  PF_Err (*ReportTile)(PF_ProgPtr effect_ref, const NeriluneTileReport* reportP);
};

// ---- drawing (banner row) -------------------------------------------------------
struct _DRAWBOT_DrawRef;
struct _DRAWBOT_SupplierRef;
struct _DRAWBOT_SurfaceRef;
struct _DRAWBOT_ImageRef;
// Each reference is a pointer to its own undefined struct, so passing a surface where a supplier
// is expected fails to compile.
typedef _DRAWBOT_DrawRef* DRAWBOT_DrawRef;
typedef _DRAWBOT_SupplierRef* DRAWBOT_SupplierRef;
typedef _DRAWBOT_SurfaceRef* DRAWBOT_SurfaceRef;
typedef _DRAWBOT_ImageRef* DRAWBOT_ImageRef;
// An untyped pointer, so an image reference converts to it without a cast when it is retained or
// released. The type check the other references give is lost there.
typedef void* DRAWBOT_ObjectRef;

// Straight and premultiplied differ in whether colour is already scaled by alpha: white at alpha
// 128 is stored as 255 in the first and 128 in the second. Naming the wrong one makes soft edges
// too bright or too dark.
enum {
  kDRAWBOT_PixelLayout_24RGB = 0,
  kDRAWBOT_PixelLayout_24BGR = 1,
  kDRAWBOT_PixelLayout_32RGB = 2,
  kDRAWBOT_PixelLayout_32BGR = 3,
  kDRAWBOT_PixelLayout_32ARGB_Straight = 4,
  kDRAWBOT_PixelLayout_32ARGB_Premul = 5,
  kDRAWBOT_PixelLayout_32BGRA_Straight = 6,
  kDRAWBOT_PixelLayout_32BGRA_Premul = 7,
};
typedef int32_t DRAWBOT_PixelLayout;
enum {
  kDRAWBOT_InterpolationPolicy_None = 0,
  kDRAWBOT_InterpolationPolicy_Med = 1,
  kDRAWBOT_InterpolationPolicy_High = 2,
};
typedef int32_t DRAWBOT_InterpolationPolicy;

struct DRAWBOT_PointF32 {
  float x, y;
};
// A zeroed matrix is not the identity: the diagonal must be set to 1 before a translation or scale
// is added, or the drawing collapses to nothing.
struct DRAWBOT_MatrixF32 {
  float mat[3][3];
};

struct PF_EffectCustomUISuite2 {
  PF_Err (*PF_GetDrawingReference)(const PF_ContextH effect_contextH,
                                   DRAWBOT_DrawRef* referenceP0);
  PF_Err (*PF_GetContextAsyncManager)(PF_InData* in_data, PF_EventExtra* extra,
                                      PF_AsyncManagerP* managerPP);
};
// Drawing goes through the suites in a chain: PF_GetDrawingReference turns the event's context
// into a draw reference, and this suite turns that into a supplier, which creates objects, and a
// surface, which draws them.
struct DRAWBOT_DrawbotSuite1 {
  SPErr (*GetSupplier)(DRAWBOT_DrawRef in_drawbot_ref,
                       DRAWBOT_SupplierRef* out_supplierP);
  SPErr (*GetSurface)(DRAWBOT_DrawRef in_drawbot_ref,
                      DRAWBOT_SurfaceRef* out_surfaceP);
};
struct DRAWBOT_SupplierSuite1 {
  // An entry written with (void) just holds its place in the table. Before calling one, give it
  // its full argument list.
  SPErr (*NewPen)(void);
  SPErr (*NewBrush)(void);
  SPErr (*SupportsText)(void);
  SPErr (*GetDefaultFontSize)(void);
  SPErr (*NewDefaultFont)(void);
  // row_bytes is the distance between rows of the source buffer: 1600 for 400 tightly packed
  // 32-bit pixels. The image returned is a counted object that the caller gives back with
  // ReleaseObject, also when drawing it fails.
  SPErr (*NewImageFromBuffer)(DRAWBOT_SupplierRef in_supplier_ref, int width,
                              int height, int row_bytes,
                              DRAWBOT_PixelLayout pl, const void* dataP,
                              DRAWBOT_ImageRef* out_imageP);
  SPErr (*NewPath)(void);
  SPErr (*SupportsPixelLayoutBGRA)(void);
  SPErr (*PrefersPixelLayoutBGRA)(void);
  SPErr (*SupportsPixelLayoutARGB)(void);
  SPErr (*PrefersPixelLayoutARGB)(void);
  SPErr (*RetainObject)(DRAWBOT_ObjectRef in_obj_ref);
  SPErr (*ReleaseObject)(DRAWBOT_ObjectRef in_obj_ref);
};
struct DRAWBOT_SurfaceSuite2 {
  // Saves the surface's transform and drawing settings, and PopStateStack restores them. The two
  // must balance on error paths too, or the effect's transform would carry over into later
  // drawing.
  SPErr (*PushStateStack)(DRAWBOT_SurfaceRef in_surface_ref);
  SPErr (*PopStateStack)(DRAWBOT_SurfaceRef in_surface_ref);
  SPErr (*PaintRect)(void);
  SPErr (*FillPath)(void);
  SPErr (*StrokePath)(void);
  SPErr (*Clip)(void);
  SPErr (*GetClipBounds)(void);
  SPErr (*IsWithinClipBounds)(void);
  // Applies to what is drawn afterwards, so it comes after PushStateStack and before DrawImage.
  SPErr (*Transform)(DRAWBOT_SurfaceRef in_surface_ref,
                     const DRAWBOT_MatrixF32* in_matrixP);
  SPErr (*DrawString)(void);
  SPErr (*DrawImage)(DRAWBOT_SurfaceRef in_surface_ref,
                     DRAWBOT_ImageRef in_imageRef,
                     const DRAWBOT_PointF32* in_originP, float in_alpha);
  // Matters when the image is drawn scaled, as on a high-density display; set it before DrawImage,
  // inside the saved state.
  SPErr (*SetInterpolationPolicy)(DRAWBOT_SurfaceRef in_surface_ref,
                                  DRAWBOT_InterpolationPolicy in_interp);
  SPErr (*GetInterpolationPolicy)(void);
  SPErr (*SetAntiAliasPolicy)(void);
  SPErr (*GetAntiAliasPolicy)(void);
  SPErr (*Flush)(void);
  SPErr (*GetTransformToScreenScale)(void);
};

// ---- registration and entry points -------------------------------------------------
typedef PF_Err (*PF_PluginDataCB2)(void* inPtr, const A_u_char* name,
                                   const A_u_char* matchName,
                                   const A_u_char* category,
                                   const A_u_char* entryPointName, A_long kind,
                                   A_long apiVersionMajor, A_long apiVersionMinor,
                                   A_long reservedInfo, const A_u_char* supportURL);

// The one function the host calls for the commands above. The type behind extra depends on cmd:
// PF_EventExtra for events, PF_PreRenderExtra for smart pre-render and PF_SmartRenderExtra for
// smart render. During those two render commands, inputs come from the checkout callbacks, not
// from params or output.
typedef PF_Err (*PF_EffectMainFunc)(PF_Cmd cmd, PF_InData* in_data,
                                    PF_OutData* out_data, PF_ParamDef* params[],
                                    PF_LayerDef* output, void* extra);
// Called when the plug-in is registered: it describes the effect by calling the callback with
// inPtr passed through unchanged. The entryPointName given there has to match the exported name of
// the main function.
typedef PF_Err (*PluginDataEntryFunction2Func)(void* inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr,
                                               const SPBasicSuite* inSPBasicSuitePtr,
                                               const char* inHostName,
                                               const char* inHostVersion);

// Written with the first character in the highest byte, 0x46 being "F", the opposite of the
// pixel-format words above, where the first character is the lowest byte.
#define PF_APPL_ID_AFTER_EFFECTS 0x46585443  // 'FXTC'

// The browser playground (web/) compiles the effect and its own small host
// into one 32-bit WebAssembly module from this header: both sides agree on
// the records by construction and no compositing host's layout is at stake,
// so the 64-bit layout checks apply to every other build.
#if !defined(__wasm__)
#include "interfaces/after_effects/ae_layout_checks.h"
#endif
