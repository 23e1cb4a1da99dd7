// All working memory of a render: the one growable array type, the block
// workspace that the construction passes fill, and the per-worker scratch of
// the tile shading. Memory comes from the process heap only, so tests can
// count it and make it fail.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "effect/pattern/records.h"
#include "effect/platform/win_services.h"

// ---- allocation-failure records -----------------------------------------------
// Set by any growth that cannot get memory, on any thread, whichever render
// it worked for; a frame that reports its own failure resets it.
inline std::atomic<int32_t> g_allocation_failed{0};

// The host may render several frames at once, so each render also keeps a
// record of its own failures (BandWorkspace::allocation_failed): the frame
// whose growth failed, and only that frame, returns out-of-memory, and its
// block loop stops on its own failures, not on another frame's. A growth
// reaches the record of the render it works for through this per-thread
// pointer, set by the render's thread and by each worker while it runs that
// render's callbacks (AllocationRecordScope).
inline thread_local std::atomic<int32_t>* t_allocation_record = nullptr;

inline void RecordAllocationFailure() {
  g_allocation_failed.store(1, std::memory_order_relaxed);
  if (t_allocation_record) t_allocation_record->store(1, std::memory_order_relaxed);
}

// Points this thread's growths at a render's record for the scope's life
// (nested scopes restore the outer one: a host may run work inline).
class AllocationRecordScope {
 public:
  explicit AllocationRecordScope(std::atomic<int32_t>* record) : outer_(t_allocation_record) {
    t_allocation_record = record;
  }
  ~AllocationRecordScope() { t_allocation_record = outer_; }
  AllocationRecordScope(const AllocationRecordScope&) = delete;
  AllocationRecordScope& operator=(const AllocationRecordScope&) = delete;

 private:
  std::atomic<int32_t>* outer_;
};

// ---- GrowArray ----------------------------------------------------------------
template <typename E>
struct GrowArray {
  E* data;
  uint64_t size;
  uint64_t capacity;
};

template <typename E>
inline E GrowDefault() {
  E e;
  std::memset(static_cast<void*>(&e), 0, sizeof(E));
  return e;
}
template <>
inline CellSite GrowDefault<CellSite>() {
  return DefaultCellSite();
}

// Grow the allocation to hold at least m elements: 16 at first, then
// c + c/2 + 16 until it fits. On failure the flag is set and the array is
// left exactly as it was.
template <typename E>
inline bool GrowCapacity(GrowArray<E>& a, uint64_t m) {
  uint64_t c = a.capacity ? a.capacity : 16;
  const uint64_t limit = static_cast<uint64_t>(SIZE_MAX) / sizeof(E);
  // c stays at most limit, so the step below can never wrap around (for
  // byte arrays limit is the largest 64-bit value).
  bool fits = c <= limit;
  while (fits && c < m) {
    if (c / 2 + 16 > limit - c) fits = false;  // the byte count would not fit a size_t
    else c = c + c / 2 + 16;
  }
  if (!fits) {
    RecordAllocationFailure();
    return false;
  }
  const SIZE_T bytes = static_cast<SIZE_T>(c * sizeof(E));
  void* p = a.data ? HeapReAlloc(GetProcessHeap(), 0, a.data, bytes)
                   : HeapAlloc(GetProcessHeap(), 0, bytes);
  if (!p) {
    RecordAllocationFailure();
    return false;
  }
  a.data = static_cast<E*>(p);
  a.capacity = c;
  return true;
}

// Elements beyond the old size get the default value; shrinking keeps the
// memory and the contents beyond n.
template <typename E>
inline void GrowResize(GrowArray<E>& a, uint64_t n) {
  if (n > a.size) {
    if (n > a.capacity && !GrowCapacity(a, n)) return;
    const E def = GrowDefault<E>();
    for (uint64_t i = a.size; i < n; ++i) a.data[i] = def;
  }
  a.size = n;
}

// All n elements set to v; a failed growth leaves the array empty.
template <typename E>
inline void GrowAssign(GrowArray<E>& a, uint64_t n, const E& v) {
  if (n > a.capacity && !GrowCapacity(a, n)) {
    a.size = 0;
    return;
  }
  for (uint64_t i = 0; i < n; ++i) a.data[i] = v;
  a.size = n;
}

// A failed growth drops the element.
template <typename E>
inline void GrowAppend(GrowArray<E>& a, const E& e) {
  if (a.size == a.capacity && !GrowCapacity(a, a.size + 1)) return;
  a.data[a.size] = e;
  ++a.size;
}

template <typename E>
inline void GrowRelease(GrowArray<E>& a) {
  if (a.data) HeapFree(GetProcessHeap(), 0, a.data);
  a.data = nullptr;
  a.size = 0;
  a.capacity = 0;
}

// ---- scratch of the cell field evaluation ---------------------------------------
struct FieldScratch {
  GrowArray<double> site_value;
  GrowArray<double> site_priority;
  GrowArray<double> dir_x;
  GrowArray<double> dir_y;
  GrowArray<double> site_distance;
  GrowArray<double> value_floor;
  GrowArray<double> priority_ceiling;
  GrowArray<uint8_t> visited;
  GrowArray<uint8_t> resolved;
};

struct PassScratch {
  FieldScratch field;
  GrowArray<CellSite*> cell_refs;
  GrowArray<int32_t> bubble_hits;
};

// ---- block workspace -----------------------------------------------------------
struct BubbleGrid {
  double min_x, min_y, cell_size;
  int32_t columns, rows;  // 0 when the block has no bubbles
  GrowArray<int32_t> bucket_start;
  GrowArray<int32_t> bucket_items;
};

struct FineGrid {
  double spacing;    // width of a square
  double spacing_y;  // its height: the width, unless the pattern repeats
  int32_t origin_i, origin_j, columns, rows, count;
  double radius_peak;
  GrowArray<double> x;
  GrowArray<double> y;
  GrowArray<double> rand;
  GrowArray<double> edge_distance;
  GrowArray<double> radius_limit;
  GrowArray<double> radius;
  GrowArray<double> line_half_width;
  GrowArray<double> priority;
  GrowArray<double> radius_next;
  GrowArray<uint8_t> active;
};

constexpr int kScratchSlots = 64;

struct BandWorkspace {
  GrowArray<double> seed_x, seed_y;
  GrowArray<double> seed_prev_x, seed_prev_y;
  GrowArray<double> site_x, site_y, site_anchor_x, site_anchor_y, site_size, site_weight;
  GrowArray<uint8_t> seed_dropped;
  GrowArray<int32_t> site_hash;
  GrowArray<CellSite> cells;
  int32_t cell_i0, cell_j0, cell_columns, cell_rows;
  GrowArray<CellLink> cell_links;  // kLinksPerCell for each cell
  GrowArray<int32_t> scan_index;
  GrowArray<BubbleRecord> bubble_candidates;
  GrowArray<uint8_t> bubble_keep;
  GrowArray<BubbleRecord> bubbles;
  GrowArray<CellSite> bubble_cells;
  GrowArray<CellSite> bubble_cells_grown;
  BubbleGrid bubble_grid;
  double bubble_grown_max;
  FineGrid fine;
  PassScratch pass_scratch[kScratchSlots];
  int32_t pass_scratch_busy[kScratchSlots];
  std::atomic<int32_t> allocation_failed;  // this render's own growth failures (see above)
};

// ---- per-worker shading scratch ---------------------------------------------------
struct TileScratch {
  GrowArray<CellSite> sites;
  int32_t site_count;
  BandWorkspace* source;
  GrowArray<int32_t> bubble_hits;
  TileScratch* cache;
  uint8_t cache_valid;
  int32_t cache_u, cache_v;
  int32_t subgrid_res;
  GrowArray<double> corner_neighbour;
  GrowArray<double> corner_field;
  GrowArray<double> corner_distance;
  GrowArray<int32_t> corner_site;
  GrowArray<uint8_t> corner_done;
  GrowArray<uint8_t> subcell_state;
  GrowArray<CellSite*> site_refs;
  FieldScratch field;
  GrowArray<int32_t> pixel_key;
  GrowArray<int32_t> pixel_order;
  GrowArray<int32_t> key_count;
};

struct ThreadScratchSlot {
  int32_t busy;
  TileScratch tile_items;
  TileScratch block_cache;
};

struct ThreadScratch {
  ThreadScratchSlot slots[kScratchSlots];
};

// ---- set-up, release, claims (work_buffers.cpp) -------------------------------------
// Zero both blocks and link each slot's halves.
void PrepareWorkBlocks(BandWorkspace* workspace, ThreadScratch* scratch);
// Zero one slot (for instance on a worker's stack) and link its halves.
void PrepareScratchSlot(ThreadScratchSlot* slot);
void ReleaseFieldScratch(FieldScratch& field);
void ReleaseTileScratch(TileScratch& tile);
// Release every array of the slot: block_cache first, then tile_items (the
// order the stack fallback of the shading uses).
void ReleaseStackSlot(ThreadScratchSlot* slot);
// The frame's release: every slot (tile_items then block_cache), then the
// workspace arrays in reverse member order.
void ReleaseWorkBlocks(BandWorkspace* workspace, ThreadScratch* scratch);

// Claim a PassScratch entry: spin over the 64 busy words with an acquiring
// compare-and-exchange until one is free. Never sleeps, never allocates.
int ClaimPassScratch(BandWorkspace* workspace);
void ReleasePassScratch(BandWorkspace* workspace, int k);

// RAII form for a pass iteration.
struct PassScratchClaim {
  BandWorkspace* workspace;
  int index;
  explicit PassScratchClaim(BandWorkspace* ws) : workspace(ws), index(ClaimPassScratch(ws)) {}
  ~PassScratchClaim() { ReleasePassScratch(workspace, index); }
  PassScratchClaim(const PassScratchClaim&) = delete;
  PassScratchClaim& operator=(const PassScratchClaim&) = delete;
  PassScratch& scratch() const { return workspace->pass_scratch[index]; }
};
