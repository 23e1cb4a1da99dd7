// The effect-interface records, constants, callbacks and suites that Nerilune
// and its standalone host exchange. Written by us from what the effect needs;
// names follow the compositing host's published interface so that code reads
// the same as any effect of its kind. Both sides compile this one header, so
// the layouts always agree.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- scalar types -------------------------------------------------------
typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef char A_char;
typedef uint8_t A_Boolean;
typedef uint8_t A_u_char;
typedef int32_t PF_Err;
typedef uint8_t PF_Boolean;
// One unit is 65536, so 1.5 is stored as 98304 and -0.5 as -32768. The whole part must stay within
// -32768 to 32767.
typedef int32_t PF_Fixed;  // 16.16 fixed point
typedef double PF_FpLong;
typedef float PF_FpShort;
typedef int32_t PF_ParamIndex;
typedef int32_t PF_ParamType;
typedef int32_t PF_ParamFlags;
typedef int32_t PF_KeyIndex;
typedef int32_t PF_PixelFormat;
typedef int32_t SPErr;

struct PF_ProgressInfo;  // opaque host state behind effect_ref
typedef PF_ProgressInfo* PF_ProgPtr;
struct PF_ContextRecord;  // opaque drawing context of an event
typedef PF_ContextRecord* PF_ContextH;

// Counts characters without the closing zero; return_msg adds one and is 256 bytes long.
#define PF_MAX_EFFECT_MSG_LEN 255
// 31 characters and a closing zero fill PF_ParamDef::name, which spells out its 32 itself, so the
// two have to change together.
#define PF_MAX_EFFECT_PARAM_NAME_LEN 31

// ---- commands -----------------------------------------------------------
enum {
  // These numbers are what arrives as cmd in PF_EffectMainFunc. Host and effect agree on the
  // values rather than the names, so existing entries must keep theirs.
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
  // Runs ahead of PF_Cmd_SMART_RENDER for a frame. What it leaves in
  // PF_PreRenderOutput::pre_render_data reaches the render as
  // PF_SmartRenderInput::pre_render_data.
  PF_Cmd_SMART_PRE_RENDER = 23,
  PF_Cmd_SMART_RENDER = 24,
};
typedef A_long PF_Cmd;

// ---- error codes --------------------------------------------------------
enum {
  // Zero means success, so callers can test a result for nonzero.
  PF_Err_NONE = 0,
  PF_Err_OUT_OF_MEMORY = 4,
  PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
  PF_Err_INVALID_INDEX = 513,
  PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
  PF_Err_INVALID_CALLBACK = 515,
  PF_Err_BAD_CALLBACK_PARAM = 516,
  // A user's cancel travels through the same return value as an error, so code that stops on a
  // nonzero PF_Err also stops here and passes it up.
  PF_Interrupt_CANCEL = 517,
};

// ---- output flags -------------------------------------------------------
enum : A_long {
  PF_OutFlag_NONE = 0,
  PF_OutFlag_KEEP_RESOURCE_OPEN = 1L << 0,
  PF_OutFlag_WIDE_TIME_INPUT = 1L << 1,
  PF_OutFlag_NON_PARAM_VARY = 1L << 2,
  PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING = 1L << 4,
  PF_OutFlag_I_DO_DIALOG = 1L << 5,
  PF_OutFlag_USE_OUTPUT_EXTENT = 1L << 6,
  PF_OutFlag_SEND_DO_DIALOG = 1L << 7,
  PF_OutFlag_DISPLAY_ERROR_MESSAGE = 1L << 8,
  PF_OutFlag_I_EXPAND_BUFFER = 1L << 9,
  PF_OutFlag_PIX_INDEPENDENT = 1L << 10,
  PF_OutFlag_I_WRITE_INPUT_BUFFER = 1L << 11,
  PF_OutFlag_I_SHRINK_BUFFER = 1L << 12,
  PF_OutFlag_WORKS_IN_PLACE = 1L << 13,
  PF_OutFlag_CUSTOM_UI = 1L << 15,
  PF_OutFlag_DEEP_COLOR_AWARE = 1L << 25,
};
// These bits belong in PF_OutData::out_flags2, not out_flags, and the same position means
// something else in each word: bit 10 is PF_OutFlag_PIX_INDEPENDENT there and
// PF_OutFlag2_SUPPORTS_SMART_RENDER here.
enum : A_long {
  PF_OutFlag2_NONE = 0,
  PF_OutFlag2_SUPPORTS_QUERY_DYNAMIC_FLAGS = 1L << 0,
  PF_OutFlag2_I_USE_3D_CAMERA = 1L << 1,
  PF_OutFlag2_I_USE_3D_LIGHTS = 1L << 2,
  PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG = 1L << 3,
  PF_OutFlag2_SUPPORTS_SMART_RENDER = 1L << 10,
  // Float pixels reach an effect through the smart render commands, so this goes together with
  // PF_OutFlag2_SUPPORTS_SMART_RENDER.
  PF_OutFlag2_FLOAT_COLOR_AWARE = 1L << 12,
  // With this set the host may run renders on several threads at once, so state shared between
  // them needs its own protection.
  PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 1L << 27,
};

// ---- parameter types and flags -------------------------------------------
enum {
  // The value in PF_ParamDef::param_type decides which member of PF_ParamDefUnion holds the data:
  // PF_Param_SLIDER goes with sd, PF_Param_FLOAT_SLIDER with fs_d. Reading another member gives
  // meaningless numbers.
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
  PF_ParamFlag_RESERVED1 = 1 << 0,
  PF_ParamFlag_CANNOT_TIME_VARY = 1 << 1,
  PF_ParamFlag_CANNOT_INTERP = 1 << 2,
  PF_ParamFlag_RESERVED2 = 1 << 3,
  PF_ParamFlag_RESERVED3 = 1 << 4,
  PF_ParamFlag_START_COLLAPSED = 1 << 5,
};
// Stored in PF_ParamDef::ui_flags, which has 16 bits, unlike the 32-bit flags member that takes
// the PF_ParamFlag values.
enum {
  PF_PUI_NONE = 0,
  PF_PUI_TOPIC = 1 << 0,
  PF_PUI_CONTROL = 1 << 1,
};

// ---- pixels, rectangles, worlds ------------------------------------------
struct PF_Pixel {
  A_u_char alpha, red, green, blue;
};
typedef PF_Pixel PF_Pixel8;
// Eight bytes per pixel. The host's full value at this depth is 32768, not 65535, so scaling from
// 8 bits maps 255 to 32768.
struct PF_Pixel16 {
  A_u_short alpha, red, green, blue;
};
// Sixteen bytes per pixel. Full intensity is 1.0, but values below 0 and above 1 can occur and
// must not be assumed clamped.
struct PF_PixelFloat {
  PF_FpShort alpha, red, green, blue;
};
// Right and bottom lie just outside the area: left 10 and right 110 make a width of 100, and right
// equal to left is empty.
struct PF_LRect {
  A_long left, top, right, bottom;
};
typedef PF_LRect PF_Rect;
// Convert both parts to double before dividing. In integer arithmetic 1 / 2 gives 0, and the
// unsigned denominator would turn a negative numerator into a huge positive number.
struct PF_RationalScale {
  A_long num;
  A_u_long den;
};

enum {
  // One bit can tell 8 from 16 bits per channel but has no value for float; PF_GetPixelFormat
  // reports all three formats.
  PF_WorldFlag_DEEP = 1L << 0,
  PF_WorldFlag_WRITEABLE = 1L << 1,
};

// Pixel-format words as the World suite reports them (the four characters
// appear in memory in the order of the name).
enum : A_long {
  // The number in each name is bits per pixel, so the three formats take 4, 8 and 16 bytes.
  PF_PixelFormat_ARGB32 = 0x62677261,   // "argb"
  PF_PixelFormat_ARGB64 = 0x36316561,   // "ae16"
  PF_PixelFormat_ARGB128 = 0x32336561,  // "ae32"
  PF_PixelFormat_INVALID = 0x66646162,  // "badf"
};

// Pixel (x, y) is found at data + y * rowbytes + x * bytes per pixel. The reserved members hold
// the later ones at their agreed offsets, so they must stay even if nothing reads them.
struct PF_EffectWorld {
  A_long world_flags;
  void* data;  // first pixel of the top row
  // Distance in bytes from one row to the next. It can exceed the pixels' own size, so a 100-pixel
  // row of PF_Pixel8 uses 400 bytes but the next row may start later.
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
  // Spelled this way because default is a keyword in C++; the parameter records below do the same.
  A_long dephault;
};
// The same type under another name, so a layer parameter's u.ld can be passed wherever a
// PF_EffectWorld is expected.
typedef PF_EffectWorld PF_LayerDef;

// ---- parameter definitions ----------------------------------------------
struct PF_SliderDef {
  A_long value;
  A_char value_str[32];
  A_char value_desc[32];
  // The valid range limits the values accepted, while the slider range sets the travel of the
  // control. A valid range of 0 to 1000 with a slider range of 0 to 100 still allows 500 to be
  // typed.
  A_long valid_min, valid_max;
  A_long slider_min, slider_max;
  A_long dephault;
};
// The value is a double but its limits are floats. A limit of 0.1 widens to about 0.1000000015, so
// an exact comparison can place a value of 0.1 below a minimum of 0.1.
struct PF_FloatSliderDef {
  PF_FpLong value;
  PF_FpLong phase;
  A_char value_desc[32];
  PF_FpShort valid_min, valid_max;
  PF_FpShort slider_min, slider_max;
  PF_FpShort dephault;
  A_short precision;
  A_short display_flags;
  A_u_long fs_flags;
  PF_FpShort curve_tolerance;
  PF_Boolean useExponent;
  PF_FpShort exponent;
};
// Degrees in 16.16, so 90 degrees is 5898240. Whole turns are kept rather than wrapped, and about
// 91 of them fit.
struct PF_AngleDef {
  PF_Fixed value;
  PF_Fixed dephault;
  PF_Fixed valid_min, valid_max;
};
struct PF_CheckBoxDef {
  A_long value;
  A_long dephault;
  // The record holds just a pointer, so the text must stay alive for as long as the record is
  // used.
  const A_char* u_name;
};
// Eight bits per channel whatever the render depth, so a 16-bit or float render has to scale the
// colour first.
struct PF_ColorDef {
  PF_Pixel value;
  PF_Pixel dephault;
};
struct PF_PointDef {
  PF_Fixed x_value;
  PF_Fixed y_value;
  // These three bytes and the one-byte flag after them make up four, which puts x_dephault at
  // offset 12.
  A_char reserved[3];
  PF_Boolean restrict_bounds;
  PF_Fixed x_dephault;
  PF_Fixed y_dephault;
};
struct PF_PopupDef {
  // Choices count from 1, so subtract 1 before using the value as an array index.
  A_long value;
  A_short num_choices;
  A_short dephault;
  // One string holds all the choices, separated by '|'; num_choices has to agree with it.
  const A_char* namesptr;
};

// The members overlap, so filling one destroys the others. The layer record is the largest and
// sets the size, 104 bytes on a 64-bit target.
union PF_ParamDefUnion {
  PF_LayerDef ld;
  PF_SliderDef sd;
  PF_AngleDef ad;
  PF_CheckBoxDef bd;
  PF_ColorDef cd;
  PF_PointDef td;
  PF_PopupDef pd;
  PF_FloatSliderDef fs_d;
};

struct PF_ParamDef {
  // Both names refer to the same four bytes, so writing change_flags overwrites id.
  union {
    A_long id;
    A_long change_flags;
  } uu;
  A_short ui_flags;
  A_short ui_width;
  A_short ui_height;
  PF_ParamType param_type;
  A_char name[32];
  PF_ParamFlags flags;
  A_long unused;
  PF_ParamDefUnion u;
};
typedef PF_ParamDef* PF_ParamDefPtr;
// Entry 0 is the effect's input layer, so the first parameter the effect adds is at index 1.
typedef PF_ParamDef** PF_ParamList;

// ---- custom UI -------------------------------------------------------------
enum {
  PF_CustomEFlag_NONE = 0,
  PF_CustomEFlag_COMP = 1L << 0,
  PF_CustomEFlag_LAYER = 1L << 1,
  PF_CustomEFlag_EFFECT = 1L << 2,
  PF_CustomEFlag_PREVIEW = 1L << 3,
};
struct PF_CustomUIInfo {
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
  PF_Event_NEW_CONTEXT = 0,
  PF_Event_ACTIVATE = 1,
  PF_Event_DO_CLICK = 2,
  PF_Event_DRAG = 3,
  PF_Event_DRAW = 4,
  PF_Event_DEACTIVATE = 5,
  PF_Event_CLOSE_CONTEXT = 6,
  PF_Event_IDLE = 7,
  PF_Event_ADJUST_CURSOR = 8,
  PF_Event_KEYDOWN = 9,
  PF_Event_MOUSE_EXITED = 10,
};
typedef A_long PF_EventType;
enum {
  PF_EA_NONE = 0,
  PF_EA_PARAM_TITLE = 1,
  PF_EA_CONTROL = 2,
};
// Bits to combine in PF_EventExtra::evt_out_flags. Handling an event and asking for a redraw takes
// two of them: 1 | 8 gives 9.
enum {
  PF_EO_NONE = 0,
  PF_EO_HANDLED_EVENT = 1L << 0,
  PF_EO_ALWAYS_UPDATE = 1L << 1,
  PF_EO_NEVER_UPDATE = 1L << 2,
  PF_EO_UPDATE_NOW = 1L << 3,
};
struct PF_EffectWindowInfo {
  PF_ParamIndex index;
  A_long area;
  PF_Rect current_frame;
  PF_Rect param_title_frame;
  A_long horiz_offset;
};
struct PF_EventExtra {
  PF_ContextH contextH;
  PF_EventType e_type;
  // Its 32 bytes place effect_win at offset 44 on a 64-bit target; a different length would shift
  // every member behind it.
  A_long u_reserved[8];  // the event-specific union, not read by this effect
  PF_EffectWindowInfo effect_win;
  void* cbs;
  A_long evt_in_flags;
  A_long evt_out_flags;
};

// ---- callbacks -------------------------------------------------------------
typedef PF_Err (*PF_IterateGenericFunc)(void* refconPV, A_long thread_indexL,
                                        A_long i, A_long iterationsL);

struct PF_InteractCallbacks {
  // The caller supplies the record to fill, and each successful checkout needs a matching
  // checkin_param. Time is what_time / time_scale seconds, so 60 at a scale of 24 is 2.5 seconds.
  PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index,
                           A_long what_time, A_long time_step,
                           A_u_long time_scale, PF_ParamDef* param);
  PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
  PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index,
                      PF_ParamDefPtr def);
  // Returns nonzero once the user has cancelled. Long work should poll it and hand the result up
  // unchanged.
  PF_Err (*abort)(PF_ProgPtr effect_ref);
  PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
  PF_Err (*register_ui)(PF_ProgPtr effect_ref, PF_CustomUIInfo* cust_info);
  // PF_InData embeds this table by value, so these slots also fix where its later members sit:
  // fourteen pointers put utils at offset 112 on a 64-bit target.
  void* reserved[8];
};

enum {
  PF_PlatData_MAIN_WND = 0,
  PF_PlatData_EXE_FILE_PATH_DEPRECATED = 1,
  PF_PlatData_RES_FILE_PATH_DEPRECATED = 2,
};
typedef A_long PF_PlatDataID;

struct PF_UtilCallbacks {
  // Calls fn_func for i from 0 up to iterationsL, possibly on several threads at once and in no
  // fixed order. An iteration should write just what belongs to its own i; refconPV is shared by
  // them all.
  PF_Err (*iterate_generic)(A_long iterationsL, void* refconPV,
                            PF_IterateGenericFunc fn_func);
  // The signature carries no size for data, so the caller must provide a buffer large enough for
  // what the chosen id returns.
  PF_Err (*get_platform_data)(PF_ProgPtr effect_ref, PF_PlatDataID which,
                              void* data);
  void* reserved[8];
};

// ---- the basic suite -------------------------------------------------------
struct SPBasicSuite {
  // The untyped result must be cast to the struct that matches both name and version. Each
  // successful acquire is paired with ReleaseSuite using the same two arguments.
  SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  SPErr (*ReleaseSuite)(const char* name, int32_t version);
  // Nonzero means equal, the reverse of strcmp.
  int32_t (*IsEqual)(const char* token1, const char* token2);
  SPErr (*AllocateBlock)(size_t size, void** block);
  SPErr (*FreeBlock)(void* block);
  // The block may move, so continue with newblock and drop the old pointer after success.
  SPErr (*ReallocateBlock)(void* block, size_t newSize, void** newblock);
  SPErr (*Undefined)(void);
};

// ---- in_data / out_data -----------------------------------------------------
struct PF_InData {
  PF_InteractCallbacks inter;
  PF_UtilCallbacks* utils;
  PF_ProgPtr effect_ref;
  A_long quality;
  A_long version_major;
  A_long version_minor;
  A_long serial_num;
  A_long appl_id;
  A_long num_params;
  A_long reserved;
  A_long what_cpu;
  A_long what_fpu;
  // Counted in units of 1 / time_scale seconds, so it is not a frame number; dividing by time_step
  // gives frames.
  A_long current_time;
  A_long time_step;
  A_long total_time;
  A_long local_time_step;
  A_u_long time_scale;
  A_long field;
  PF_Fixed shutter_angle;
  A_long width;
  A_long height;
  PF_Rect extent_hint;
  A_long output_origin_x;
  A_long output_origin_y;
  // The factor from full-resolution to rendered pixels. At 1/2, a full-resolution x of 300 lands
  // at 150, so lengths given in layer pixels need this factor too.
  PF_RationalScale downsample_x;
  PF_RationalScale downsample_y;
  PF_RationalScale pixel_aspect_ratio;
  A_long in_flags;
  void* global_data;
  void* sequence_data;
  void* frame_data;
  // The way into every suite below: acquire through this table, then call through the returned
  // struct.
  SPBasicSuite* pica_basicP;
  A_long pre_effect_source_origin_x;
  A_long pre_effect_source_origin_y;
  PF_Fixed shutter_phase;
};

struct PF_OutData {
  A_u_long my_version;
  A_char name[32];
  // A pointer stored here comes back in PF_InData::global_data on later commands; sequence_data
  // and frame_data travel the same way within their own lifetimes.
  void* global_data;
  A_long num_params;
  void* sequence_data;
  A_long flat_sdata_size;
  void* frame_data;
  A_long width;
  A_long height;
  A_long origin_h;
  A_long origin_v;
  A_long out_flags;
  // Text for the user, limited to 255 characters and a closing zero, so formatted writes need that
  // bound.
  A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
  A_long start_sampL;
  A_long dur_sampL;
  A_long out_flags2;
};

// ---- smart render ------------------------------------------------------------
struct PF_RenderRequest {
  PF_LRect rect;
  A_long field;
  A_long channel_mask;
  PF_Boolean preserve_rgb_of_zero_alpha;
  // Pads the one-byte flag to four bytes so that reserved starts at offset 28.
  char unused[3];
  A_long reserved[4];
};
struct PF_PreRenderInput {
  PF_RenderRequest output_request;
  // Bits per channel: 8, 16 or 32.
  A_short bitdepth;
  const void* gpu_data;
  A_long what_gpu;
  A_u_long device_index;
};
struct PF_PreRenderOutput {
  // The area this request will really produce; it has to lie inside max_result_rect, the largest
  // area any request could produce.
  PF_LRect result_rect;
  PF_LRect max_result_rect;
  PF_Boolean solid;
  PF_Boolean reserved;
  A_long flags;
  void* pre_render_data;
  // Ownership of pre_render_data passes to the host, which calls this to free it. The function
  // must therefore match how the data was allocated.
  void (*delete_pre_render_data_func)(void* pre_render_data);
};
struct PF_PreRenderCallbacks {
  // Declared as a plain pointer, so it has to be cast to the right function type before a call.
  void* checkout_layer;
  void* GuidMixInPtr;
};
struct PF_PreRenderExtra {
  PF_PreRenderInput* input;
  PF_PreRenderOutput* output;
  PF_PreRenderCallbacks* cb;
};

struct PF_SmartRenderInput {
  PF_RenderRequest output_request;
  A_short bitdepth;
  void* pre_render_data;
  const void* gpu_data;
  A_long what_gpu;
  A_u_long device_index;
};
struct PF_SmartRenderCallbacks {
  // The returned world stays the host's. Use it until checkin_layer_pixels is called with the same
  // checkout_id, and not afterwards.
  PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_id,
                                  PF_EffectWorld** pixels);
  PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_id);
  // The output has no check-in call in this table, unlike the input layers.
  PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
};
struct PF_SmartRenderExtra {
  PF_SmartRenderInput* input;
  PF_SmartRenderCallbacks* cb;
};

// ---- suites -----------------------------------------------------------------
#define kPFAppSuite "PF AE App Suite"
// Name, version and struct form one set: kPFWorldSuite with version 2 yields PF_WorldSuite2.
// Another version may order its functions differently, so change all three together.
#define kPFAppSuiteVersion1 1
#define kPFEffectUISuite "PF Effect UI Suite"
#define kPFEffectUISuiteVersion1 1
#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kPFParamUtilsSuiteVersion3 3
#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2
#define kPFEffectCustomUISuite "PF Effect Custom UI Suite"
#define kPFEffectCustomUISuiteVersion2 2
#define kDRAWBOT_DrawSuite "DRAWBOT Draw Suite"
#define kDRAWBOT_DrawSuite_Version1 1
#define kDRAWBOT_SupplierSuite "DRAWBOT Supplier Suite"
#define kDRAWBOT_SupplierSuite_Version1 1
#define kDRAWBOT_SurfaceSuite "DRAWBOT Surface Suite"
#define kDRAWBOT_SurfaceSuite_Version2 2

enum {
  PF_App_Color_NONE = -1,
  PF_App_Color_TEXT = 2,
  PF_App_Color_PANEL_BACKGROUND = 1000,
};
typedef A_short PF_App_ColorType;
// The same channels in the same order as PF_Pixel16, yet a separate type, so values must be copied
// member by member.
struct PF_App_Color {
  A_u_short alpha, red, green, blue;
};

// Calls go by position in the table, not by name. The reserved entries keep PF_IsRenderEngine in
// the seventh slot; removing one would make the call land on a different function.
struct PF_AppSuite1 {
  PF_Err (*PF_AppGetBgColor)(PF_App_Color* bg_colorP);
  PF_Err (*PF_AppGetColor)(PF_App_ColorType color_type, PF_App_Color* app_colorP);
  PF_Err (*PF_AppGetLanguage)(A_char* lang_tagZ);
  PF_Err (*PF_AppReserved1)(void);
  PF_Err (*PF_AppReserved2)(void);
  PF_Err (*PF_AppReserved3)(void);
  PF_Err (*PF_IsRenderEngine)(PF_Boolean* render_enginePB);
};

struct PF_EffectUISuite1 {
  PF_Err (*PF_SetOptionsButtonName)(PF_ProgPtr effect_ref, const A_char* nameZ);
};

struct PF_ParamUtilsSuite3 {
  PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                             const PF_ParamDef* defP);
  PF_Err (*PF_GetCurrentState)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                               const void* startPT, const void* durationPT,
                               void* stateP);
  PF_Err (*PF_AreStatesIdentical)(PF_ProgPtr effect_ref, const void* state1P,
                                  const void* state2P, A_Boolean* samePB);
  // Each time has its own scale, so 12 at 24 and 15 at 30 both mean 0.5 seconds.
  PF_Err (*PF_IsIdenticalCheckout)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                                   A_long what_time1, A_long time_step1,
                                   A_u_long time_scale1, A_long what_time2,
                                   A_long time_step2, A_u_long time_scale2,
                                   PF_Boolean* identicalPB);
  // The key outputs are meaningful when foundPB comes back true. The key's time has its own scale
  // in key_timescaleP, so convert before comparing it with what_time.
  PF_Err (*PF_FindKeyframeTime)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                                A_long what_time, A_u_long time_scale,
                                A_long time_dir, PF_Boolean* foundPB,
                                PF_KeyIndex* key_indexP, A_long* key_timeP,
                                A_u_long* key_timescaleP);
  PF_Err (*PF_GetKeyframeCount)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                                PF_KeyIndex* key_countP);
  // Declared without arguments just to hold its slot. Before calling such an entry, give it its
  // real signature; the position must not change.
  PF_Err (*PF_CheckoutKeyframe)(void);
  PF_Err (*PF_CheckinKeyframe)(void);
  PF_Err (*PF_KeyIndexToTime)(void);
};

struct PF_WorldSuite2 {
  // The caller owns the PF_EffectWorld record while the host allocates its pixels. Every world
  // made here needs PF_DisposeWorld, on error paths as well.
  PF_Err (*PF_NewWorld)(PF_ProgPtr effect_ref, A_long widthL, A_long heightL,
                        PF_Boolean clear_pixB, PF_PixelFormat pixel_format,
                        PF_EffectWorld* worldP);
  PF_Err (*PF_DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld* worldP);
  PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* worldP,
                              PF_PixelFormat* pixel_formatP);
};

// ---- drawing (banner row) -------------------------------------------------------
struct _DRAWBOT_DrawRef;
struct _DRAWBOT_SupplierRef;
struct _DRAWBOT_SurfaceRef;
struct _DRAWBOT_ImageRef;
typedef _DRAWBOT_DrawRef* DRAWBOT_DrawRef;
typedef _DRAWBOT_SupplierRef* DRAWBOT_SupplierRef;
typedef _DRAWBOT_SurfaceRef* DRAWBOT_SurfaceRef;
typedef _DRAWBOT_ImageRef* DRAWBOT_ImageRef;
// An image reference converts to this without a cast, but so does every other object pointer, so
// the compiler cannot catch a wrong argument.
typedef void* DRAWBOT_ObjectRef;

enum {
  kDRAWBOT_PixelLayout_24RGB = 0,
  kDRAWBOT_PixelLayout_24BGR = 1,
  kDRAWBOT_PixelLayout_32RGB = 2,
  kDRAWBOT_PixelLayout_32BGR = 3,
  // Straight and Premul differ in whether colour is already multiplied by alpha. Half-transparent
  // white is 128, 255, 255, 255 when straight and 128, 128, 128, 128 when premultiplied.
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
struct DRAWBOT_MatrixF32 {
  float mat[3][3];
};

struct PF_EffectCustomUISuite2 {
  PF_Err (*PF_GetDrawingReference)(const PF_ContextH effect_contextH,
                                   DRAWBOT_DrawRef* referenceP0);
  PF_Err (*PF_GetContextAsyncManager)(void);
};
// Drawing starts with PF_GetDrawingReference, whose result yields a supplier and a surface here.
// The supplier makes images and the surface paints them.
struct DRAWBOT_DrawbotSuite1 {
  SPErr (*GetSupplier)(DRAWBOT_DrawRef in_drawbot_ref,
                       DRAWBOT_SupplierRef* out_supplierP);
  SPErr (*GetSurface)(DRAWBOT_DrawRef in_drawbot_ref,
                      DRAWBOT_SurfaceRef* out_surfaceP);
};
struct DRAWBOT_SupplierSuite1 {
  SPErr (*NewPen)(void);
  SPErr (*NewBrush)(void);
  SPErr (*SupportsText)(void);
  SPErr (*GetDefaultFontSize)(void);
  SPErr (*NewDefaultFont)(void);
  // row_bytes is the distance between rows of the buffer, not the pixel count. The image returned
  // must be given back through ReleaseObject.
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
  // Pair each push with a PopStateStack, or a Transform made in between stays in force for later
  // drawing.
  SPErr (*PushStateStack)(DRAWBOT_SurfaceRef in_surface_ref);
  SPErr (*PopStateStack)(DRAWBOT_SurfaceRef in_surface_ref);
  SPErr (*PaintRect)(void);
  SPErr (*FillPath)(void);
  SPErr (*StrokePath)(void);
  SPErr (*Clip)(void);
  SPErr (*GetClipBounds)(void);
  SPErr (*IsWithinClipBounds)(void);
  SPErr (*Transform)(DRAWBOT_SurfaceRef in_surface_ref,
                     const DRAWBOT_MatrixF32* in_matrixP);
  SPErr (*DrawString)(void);
  SPErr (*DrawImage)(DRAWBOT_SurfaceRef in_surface_ref,
                     DRAWBOT_ImageRef in_imageRef,
                     const DRAWBOT_PointF32* in_originP, float in_alpha);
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

// The type behind extra depends on cmd: PF_EventExtra for PF_Cmd_EVENT, PF_PreRenderExtra for
// PF_Cmd_SMART_PRE_RENDER and PF_SmartRenderExtra for PF_Cmd_SMART_RENDER. Cast it after the
// command is known.
typedef PF_Err (*PF_EffectMainFunc)(PF_Cmd cmd, PF_InData* in_data,
                                    PF_OutData* out_data, PF_ParamDef* params[],
                                    PF_LayerDef* output, void* extra);
typedef PF_Err (*PluginDataEntryFunction2Func)(void* inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr,
                                               const SPBasicSuite* inSPBasicSuitePtr,
                                               const char* inHostName,
                                               const char* inHostVersion);

// Compared with PF_InData::appl_id. The first letter sits in the highest byte, the opposite of the
// pixel-format words above.
#define PF_APPL_ID_AFTER_EFFECTS 0x46585443  // 'FXTC'
