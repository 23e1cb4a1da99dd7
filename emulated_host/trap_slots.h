// The compositing host fills every entry of its callback tables and suites,
// so an effect that calls an entry we never expected to be called would, in
// the real host, get a working function; in ours it would find a null
// pointer and crash somewhere unhelpful. Instead every entry this host does
// not serve holds a trap of its own: calling it prints which table and slot
// the effect reached for, marks the running command as failed and returns
// PF_Err_INVALID_CALLBACK, so the run fails loudly and says why.
#pragma once

#include <cstddef>

#include "interfaces/after_effects/ae_effect.h"

namespace emulated_host {

enum class TrapTable {
  kInteractCallbacks,
  kUtilCallbacks,
  kAppSuite,
  kParamUtilsSuite,
  kWorldSuite,
  kPreRenderCallbacks,
  kCount
};

const char* TrapTableName(TrapTable table);

// Puts a trap into each 8-byte slot of the table in [first_slot, end_slot),
// each trap knowing its table and slot. The caller then installs the entries
// it serves over them.
void FillWithTraps(void* table, TrapTable which, size_t first_slot, size_t end_slot);

// True when `entry` is one of the traps FillWithTraps installs (any table).
bool IsTrap(const void* entry);

// What a trap saw, for messages and tests.
struct TrapCall {
  TrapTable table = TrapTable::kCount;
  size_t slot = 0;
};

// Each trap call is passed here; the hook (set by the host) records it
// against the command running on the calling thread.
using TrapHook = void (*)(const TrapCall& call);
void SetTrapHook(TrapHook hook);

}  // namespace emulated_host
