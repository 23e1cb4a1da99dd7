#include "emulated_host/trap_slots.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

namespace emulated_host {

namespace {

// Enough slots for the largest table, the utility callbacks (69).
constexpr size_t kMaxSlots = 72;
constexpr size_t kTables = static_cast<size_t>(TrapTable::kCount);

std::atomic<TrapHook> g_hook{nullptr};

PF_Err ReportTrap(TrapTable table, size_t slot) {
  std::fprintf(stderr,
               "nerilune host: the effect called %s slot %zu (offset %zu), which this host does "
               "not provide\n",
               TrapTableName(table), slot, slot * 8);
  if (TrapHook hook = g_hook.load()) hook(TrapCall{table, slot});
  return PF_Err_INVALID_CALLBACK;
}

// One function per table and slot, so the message can say which entry was
// called. The effect calls them through pointers of other types; a trap
// reads none of its arguments, and on x86-64 the caller owns the argument
// registers and stack, so any argument list is harmless.
template <size_t Table, size_t Slot>
PF_Err Trap() {
  return ReportTrap(static_cast<TrapTable>(Table), Slot);
}

using TrapFn = PF_Err (*)();

template <size_t Table, size_t... Slots>
constexpr std::array<TrapFn, kMaxSlots> TableTraps(std::index_sequence<Slots...>) {
  return {&Trap<Table, Slots>...};
}

template <size_t... Tables>
constexpr std::array<std::array<TrapFn, kMaxSlots>, kTables> AllTraps(std::index_sequence<Tables...>) {
  return {TableTraps<Tables>(std::make_index_sequence<kMaxSlots>())...};
}

constexpr auto kTraps = AllTraps(std::make_index_sequence<kTables>());

}  // namespace

const char* TrapTableName(TrapTable table) {
  switch (table) {
    case TrapTable::kInteractCallbacks: return "the interaction callbacks";
    case TrapTable::kUtilCallbacks: return "the utility callbacks";
    case TrapTable::kAppSuite: return "\"" kPFAppSuite "\" 1";
    case TrapTable::kParamUtilsSuite: return "\"" kPFParamUtilsSuite "\" 3";
    case TrapTable::kWorldSuite: return "\"" kPFWorldSuite "\" 2";
    case TrapTable::kPreRenderCallbacks: return "the pre-render callbacks";
    case TrapTable::kCount: break;
  }
  return "an unknown table";
}

void FillWithTraps(void* table, TrapTable which, size_t first_slot, size_t end_slot) {
  const auto& traps = kTraps[static_cast<size_t>(which)];
  auto* bytes = static_cast<unsigned char*>(table);
  for (size_t slot = first_slot; slot < end_slot && slot < kMaxSlots; ++slot) {
    const TrapFn fn = traps[slot];
    static_assert(sizeof fn == 8, "table slots are 8 bytes");
    std::memcpy(bytes + slot * 8, &fn, sizeof fn);
  }
}

bool IsTrap(const void* entry) {
  for (const auto& table : kTraps)
    for (TrapFn fn : table)
      if (reinterpret_cast<const void*>(fn) == entry) return true;
  return false;
}

void SetTrapHook(TrapHook hook) { g_hook.store(hook); }

}  // namespace emulated_host
