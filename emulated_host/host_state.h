// Inside the emulated host: the state behind a Host and the context of one
// command, shared by the callback and suite implementations. Not for users
// of the host (they include host.h).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulated_host/host.h"
#include "emulated_host/module_loader.h"
#include "emulated_host/param_delivery.h"
#include "emulated_host/worker_pool.h"

namespace emulated_host {

// The basic suite's own error words.
constexpr SPErr kSPSuiteNotFoundError = 0x53214664;  // 'S!Fd'
constexpr SPErr kSPBadParameterError = 0x5061726D;   // 'Parm'
constexpr SPErr kSPUnimplementedError = 0x21494D50;  // '!IMP'

struct HostState {
  LoadedModule module;
  RegistrationRecord registration;
  GlobalSetupRecord global;
  ParamsSetupRecord params_setup;
  std::vector<uint8_t> property_list;
  ParamStore params;
  HostFaults faults;
  A_long appl_id = PF_APPL_ID_AFTER_EFFECTS;
  std::map<PF_App_ColorType, PF_App_Color> app_colors;
  bool render_engine = false;
  void* main_window = nullptr;  // what get_platform_data answers for PF_PlatData_MAIN_WND
  const std::atomic<bool>* abort_flag = nullptr;
  std::unique_ptr<WorkerPool> pool;
  WorkRunner* runner = nullptr;  // lent by the embedding program, tried before the pool

  mutable std::mutex counter_lock;  // guards counters and params_setup's UI fields
  HostCounters counters;
};

// Everything one command sees. effect_ref points here, so callbacks from
// commands running at once on several threads never mix.
struct CommandContext {
  HostState* state = nullptr;
  PF_Cmd cmd = 0;
  LayerGeometry layer;
  OutputWorld* output = nullptr;  // the world checkout_output hands out

  PF_InteractCallbacks inter{};
  PF_UtilCallbacks utils{};
  SPBasicSuite basic{};
  PF_AppSuite1 app_suite{};
  PF_EffectUISuite1 effect_ui_suite{};
  PF_ParamUtilsSuite3 param_utils_suite{};
  PF_WorldSuite2 world_suite{};
  NeriluneTileSuite1 tile_suite{};
  A_long tile_width = 0, tile_height = 0;   // the period this command asks for
  std::optional<NeriluneTileReport> tile_report;  // what the effect made of it

  std::vector<std::pair<const PF_ParamDef*, int>> open_checkouts;
  std::map<std::string, long> open_suites;  // by "name/version"
  long abort_calls = 0;
  long trap_calls = 0;  // entries this host does not serve, called anyway (under counter_lock)
};

// The command running on this thread (set for the length of each command),
// for the callbacks that carry no effect_ref: iterate_generic, the basic
// suite and some suite functions.
CommandContext* CurrentCommand();

class ScopedCommand {
 public:
  explicit ScopedCommand(CommandContext* ctx);
  ~ScopedCommand();
  ScopedCommand(const ScopedCommand&) = delete;
  ScopedCommand& operator=(const ScopedCommand&) = delete;

 private:
  CommandContext* previous_;
};

inline CommandContext* ContextOf(PF_ProgPtr effect_ref) {
  return reinterpret_cast<CommandContext*>(effect_ref);
}
inline PF_ProgPtr RefOf(CommandContext* ctx) { return reinterpret_cast<PF_ProgPtr>(ctx); }

// Fill the context's callback records and suite tables, leaving out what
// the faults withhold (host_callbacks.cpp, host_suites.cpp).
void InstallCallbacks(CommandContext* ctx);
void InstallSuites(CommandContext* ctx);
PF_SmartRenderCallbacks SmartRenderCallbacks(const CommandContext& ctx);
PF_PreRenderCallbacks PreRenderCallbacks();

}  // namespace emulated_host
