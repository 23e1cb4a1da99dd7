// The emulated host: loads an effect module and drives it one command at a
// time through its two exports, the way the compositing host does, with the
// callbacks, suites, worker threads and output worlds the effect asks for,
// plus counters and fault injection for tests.
//
//   emulated_host::Host host;
//   std::string error;
//   if (!host.Open(path, &error)) ...        // load, register, global and parameter set-up
//   host.params().SetValue(index, value);   // or ParseSetting(...) from param_text.h
//   emulated_host::FrameSpec frame;             // 1920x1080, 8 bits, time 0
//   emulated_host::OutputWorld world;
//   emulated_host::FrameResult result;
//   PF_Err err = host.RenderFrame(frame, &world, &result);
//
// Render commands may be sent from several threads at once; everything else
// (loading, set-up, changing values, faults or thread count) happens while
// no command runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "interfaces/after_effects/ae_effect.h"
#include "emulated_host/output_world.h"
#include "emulated_host/param_store.h"
#include "emulated_host/module_registration.h"
#include "emulated_host/worker_pool.h"

namespace emulated_host {

// Callbacks and records a test can withhold (the host then passes null).
enum HostCallback : unsigned {
  kCallbackCheckoutParam = 1u << 0,
  kCallbackCheckinParam = 1u << 1,
  kCallbackAddParam = 1u << 2,
  kCallbackAbort = 1u << 3,
  kCallbackProgress = 1u << 4,
  kCallbackRegisterUi = 1u << 5,
  kCallbackIterateGeneric = 1u << 6,
  kCallbackGetPlatformData = 1u << 7,
  kCallbackUtils = 1u << 8,          // in_data->utils itself
  kCallbackBasicSuite = 1u << 9,     // in_data->pica_basicP itself
  kCallbackAcquireSuite = 1u << 10,  // the basic suite's AcquireSuite
  kCallbackCheckoutOutput = 1u << 11,
};

struct HostFaults {
  int fail_checkout_index = -1;  // checkout_param of this index fails ...
  PF_Err checkout_error = PF_Err_BAD_CALLBACK_PARAM;  // ... with this code
  int fail_add_param_index = -1;  // add_param fails for the parameter that would get this index
  PF_Err add_param_error = PF_Err_OUT_OF_MEMORY;
  PF_Err checkout_output_error = PF_Err_NONE;
  unsigned withheld_callbacks = 0;            // HostCallback bits
  std::set<std::string> withheld_suites;      // AcquireSuite fails for these names
  std::set<std::string> null_suites;          // AcquireSuite succeeds but gives no table
  std::set<std::string> withheld_functions;   // suite entries left null, e.g. "PF_GetKeyframeCount"
  uint64_t heap_fail_nth = 0;                 // armed for each SMART_RENDER (PlatformHeapFailNth)
  long abort_after_calls = -1;                // abort answers abort_code from call n+1 of a command on
  PF_Err abort_code = PF_Interrupt_CANCEL;
  std::optional<PF_PixelFormat> reported_pixel_format;  // PF_GetPixelFormat's answer
  PF_Err pixel_format_error = PF_Err_NONE;
  std::optional<PF_KeyIndex> reported_key_count;        // PF_GetKeyframeCount's answer
  PF_Err key_count_error = PF_Err_NONE;
  PF_Err options_button_error = PF_Err_NONE;
  PF_Err register_ui_error = PF_Err_NONE;
};

struct HostCounters {
  long commands = 0;
  long checkouts = 0;          // successful checkout_param calls
  long checkins = 0;           // checkin_param calls that matched a check-out
  long failed_checkouts = 0;
  long bad_checkins = 0;       // check-ins of records not checked out
  long leaked_checkouts = 0;   // check-outs still open when their command returned
  std::map<int, long> checkouts_by_index;
  std::map<std::string, long> acquires;  // by "name/version", successful acquires
  std::map<std::string, long> releases;  // by "name/version", matching releases
  long bad_releases = 0;       // releases of suites not acquired
  long leaked_suites = 0;      // acquires not released when their command returned
  long add_param_calls = 0;
  long abort_calls = 0;
  long progress_calls = 0;
  long iterate_calls = 0;
  long iterations = 0;
  long output_checkouts = 0;
  long layer_checkouts = 0;
  long platform_data_calls = 0;
  long pixel_format_calls = 0;
  long keyframe_count_calls = 0;
  long register_ui_calls = 0;
  long options_button_calls = 0;
  long trap_calls = 0;     // calls of table entries this host does not serve (trap_slots.h)
  std::string first_trap;  // which table and slot was called first

  // Every check-out checked in and every suite released, within its command,
  // and no entry called that this host does not serve.
  bool Balanced() const;
  long TotalAcquires() const;
  long TotalReleases() const;
};

struct GlobalSetupRecord {
  bool ran = false;
  PF_Err result = PF_Err_NONE;
  A_u_long my_version = 0;
  A_long out_flags = 0;
  A_long out_flags2 = 0;
  std::string return_msg;
};

struct ParamsSetupRecord {
  bool ran = false;
  PF_Err result = PF_Err_NONE;
  A_long num_params = 0;       // as the effect left it in out_data
  std::string options_button_name;
  bool registered_ui = false;
  PF_CustomUIInfo ui_info{};
};

struct FrameSpec {
  A_long width = 1920;   // layer size at full resolution
  A_long height = 1080;
  PF_RationalScale downsample_x{1, 1};
  PF_RationalScale downsample_y{1, 1};
  PF_RationalScale pixel_aspect_ratio{1, 1};
  A_long current_time = 0;  // in time_scale units
  A_long time_step = 20;
  A_u_long time_scale = 600;
  int depth = 8;            // 8, 16 or 32 (float)
  A_long row_padding_bytes = 0;
  uint8_t fill_byte = 0;    // the output world's bytes before the render
  std::optional<PF_LRect> request;  // default: the whole layer at the current scale
  // The period the frame repeats with, in full-resolution layer pixels,
  // asked of the effect through the host's "Nerilune Tile Suite"; 0 x 0:
  // the frame does not repeat.
  A_long tile_width = 0;
  A_long tile_height = 0;

  // current_time for a time in seconds (nearest unit of time_scale).
  void SetSeconds(double seconds);
  // The layer's size at the current scale, rounded up as the effect does.
  A_long ScaledWidth() const;
  A_long ScaledHeight() const;
};

struct FrameResult {
  PF_Err dynamic_flags_result = PF_Err_NONE;
  A_long out_flags = 0;  // after PF_Cmd_QUERY_DYNAMIC_FLAGS
  PF_Err pre_render_result = PF_Err_NONE;
  PF_PreRenderOutput pre_render{};
  PF_Err render_result = PF_Err_NONE;
  // The output world could not be allocated (render_result is then
  // PF_Err_OUT_OF_MEMORY and the effect was not asked to render); its bytes.
  bool world_unallocated = false;
  int64_t world_bytes = 0;
  // What the effect reported of the tile it was asked for, if it did.
  std::optional<NeriluneTileReport> tile;
};

struct HostState;

class Host {
 public:
  Host();
  ~Host();  // sends GLOBAL_SETDOWN when global set-up succeeded, then unloads
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // ---- loading and set-up ----
  bool Load(const std::string& module_path, std::string* error);
  // Drives entry points already in this process instead of a loaded module
  // (tests with a stand-in effect).
  void AttachEntryPoints(PluginDataEntryFunction2Func register_entry, PF_EffectMainFunc main_entry);
  PF_Err Register();
  PF_Err GlobalSetup();
  PF_Err ParamsSetup();
  // Load + Register + GlobalSetup + ParamsSetup; false with a message if
  // any step fails.
  bool Open(const std::string& module_path, std::string* error);
  // AttachEntryPoints + Register + GlobalSetup + ParamsSetup: the effect
  // built into the program that embeds the host (the plug-ins for other
  // hosts).
  bool Open(PluginDataEntryFunction2Func register_entry, PF_EffectMainFunc main_entry, std::string* error);

  // ---- per frame ----
  PF_Err QueryDynamicFlags(const FrameSpec& frame, A_long* out_flags);
  PF_Err PreRender(const FrameSpec& frame, const PF_LRect& request, PF_PreRenderOutput* out);
  // Renders into a world the caller allocated; rect is the request the effect gets.
  PF_Err SmartRender(const FrameSpec& frame, const PF_LRect& rect, OutputWorld* world);
  // QUERY_DYNAMIC_FLAGS, SMART_PRE_RENDER, an output world of the result
  // rectangle (origin at its top-left), SMART_RENDER. Returns the first
  // non-zero result.
  PF_Err RenderFrame(const FrameSpec& frame, OutputWorld* world, FrameResult* result);
  // Any command, with in_data for this frame; out_data, extra and output as given.
  PF_Err SendCommand(PF_Cmd cmd, const FrameSpec& frame, PF_OutData* out_data, void* extra,
                     PF_LayerDef* output);
  // PF_Cmd_ABOUT or PF_Cmd_DO_DIALOG; *message gets return_msg.
  PF_Err About(PF_Cmd cmd, std::string* message);

  // ---- what the host holds and saw ----
  ParamStore& params();
  const ParamStore& params() const;
  const RegistrationRecord& registration() const;
  const GlobalSetupRecord& global_setup() const;
  const ParamsSetupRecord& params_setup() const;
  const std::vector<uint8_t>& property_list() const;  // empty if the module has none
  const std::string& module_path() const;
  HostCounters counters() const;
  void ResetCounters();

  // ---- settings ----
  HostFaults& faults();
  void SetThreadCount(int threads);  // <= 0: one per hardware thread
  int thread_count() const;
  // Offers iterate_generic to another runner's threads first (the runner
  // must outlive its use); null leaves the work to the host's own threads.
  void SetWorkRunner(WorkRunner* runner);
  void SetApplicationId(A_long appl_id);  // default 'FXTC'
  void SetAppColor(PF_App_ColorType type, const PF_App_Color& color);
  void SetRenderEngine(bool render_engine);
  // The window get_platform_data reports as the host's main window (an HWND
  // on Windows); null, the default, means none.
  void SetMainWindow(void* window);
  // abort answers PF_Interrupt_CANCEL while *flag is true (e.g. set on Ctrl-C).
  void SetAbortFlag(const std::atomic<bool>* flag);

 private:
  bool SetUp(const std::string& module_name, std::string* error);  // Register, GlobalSetup, ParamsSetup

  std::unique_ptr<HostState> state_;
};

}  // namespace emulated_host
