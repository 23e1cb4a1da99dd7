// Frame set-up and release of the work blocks, and the claim protocol of the
// construction passes' scratch entries.
#include "effect/render/work_buffers.h"

#include "effect/render/slot_claim.h"

// The slot ends up pointing into itself, so it must stay at its address afterwards: a byte copy
// would still refer to the old slot's block_cache. Zeroing has to come first, or it would wipe
// that pointer.
void PrepareScratchSlot(ThreadScratchSlot* slot) {
  std::memset(static_cast<void*>(slot), 0, sizeof(*slot));
  slot->tile_items.cache = &slot->block_cache;
}

// RenderFrame takes both blocks from the heap unzeroed, so this must run before any claim or
// release: it sets every busy word to 0, meaning free, and clears allocation_failed. On blocks
// already in use it would lose their buffers' pointers without freeing them.
void PrepareWorkBlocks(BandWorkspace* workspace, ThreadScratch* scratch) {
  std::memset(static_cast<void*>(workspace), 0, sizeof(*workspace));
  std::memset(static_cast<void*>(scratch), 0, sizeof(*scratch));
  for (ThreadScratchSlot& slot : scratch->slots) slot.tile_items.cache = &slot.block_cache;
}

// Reverse member order, like the rest of the frame release.
void ReleaseFieldScratch(FieldScratch& f) {
  GrowRelease(f.resolved);
  GrowRelease(f.visited);
  GrowRelease(f.priority_ceiling);
  GrowRelease(f.value_floor);
  GrowRelease(f.site_distance);
  GrowRelease(f.dir_y);
  GrowRelease(f.dir_x);
  GrowRelease(f.site_priority);
  GrowRelease(f.site_value);
}

void ReleaseTileScratch(TileScratch& t) {
  GrowRelease(t.sites);
  t.site_count = 0;
  GrowRelease(t.bubble_hits);
  GrowRelease(t.corner_neighbour);
  GrowRelease(t.corner_field);
  GrowRelease(t.corner_distance);
  GrowRelease(t.corner_site);
  GrowRelease(t.corner_done);
  GrowRelease(t.subcell_state);
  GrowRelease(t.site_refs);
  ReleaseFieldScratch(t.field);
  GrowRelease(t.pixel_key);
  GrowRelease(t.pixel_order);
  GrowRelease(t.key_count);
  // Cleared with the buffers, so the mark does not outlive the contents it vouched for. The cache
  // pointer is left as it was.
  t.cache_valid = 0;
}

void ReleaseStackSlot(ThreadScratchSlot* slot) {
  ReleaseTileScratch(slot->block_cache);
  ReleaseTileScratch(slot->tile_items);
}

// Frees what the buffers hold; the two blocks themselves stay with the caller. No busy word is
// checked, so every worker must have finished.
void ReleaseWorkBlocks(BandWorkspace* w, ThreadScratch* scratch) {
  for (ThreadScratchSlot& slot : scratch->slots) {
    ReleaseTileScratch(slot.tile_items);
    ReleaseTileScratch(slot.block_cache);
  }
  for (int k = kScratchSlots - 1; k >= 0; --k) {
    PassScratch& p = w->pass_scratch[k];
    GrowRelease(p.bubble_hits);
    GrowRelease(p.cell_refs);
    ReleaseFieldScratch(p.field);
  }
  FineGrid& f = w->fine;
  GrowRelease(f.active);
  GrowRelease(f.radius_next);
  GrowRelease(f.priority);
  GrowRelease(f.line_half_width);
  GrowRelease(f.radius);
  GrowRelease(f.radius_limit);
  GrowRelease(f.edge_distance);
  GrowRelease(f.rand);
  GrowRelease(f.y);
  GrowRelease(f.x);
  GrowRelease(w->bubble_grid.bucket_items);
  GrowRelease(w->bubble_grid.bucket_start);
  GrowRelease(w->bubble_cells_grown);
  GrowRelease(w->bubble_cells);
  GrowRelease(w->bubbles);
  GrowRelease(w->bubble_keep);
  GrowRelease(w->bubble_candidates);
  GrowRelease(w->scan_index);
  GrowRelease(w->cell_links);
  GrowRelease(w->cells);
  GrowRelease(w->site_hash);
  GrowRelease(w->seed_dropped);
  GrowRelease(w->site_weight);
  GrowRelease(w->site_size);
  GrowRelease(w->site_anchor_y);
  GrowRelease(w->site_anchor_x);
  GrowRelease(w->site_y);
  GrowRelease(w->site_x);
  GrowRelease(w->seed_prev_y);
  GrowRelease(w->seed_prev_x);
  GrowRelease(w->seed_y);
  GrowRelease(w->seed_x);
}

// Tries the entries in turn, wrapping from the last to 0, and spins until one is free; it never
// reports failure.
int ClaimPassScratch(BandWorkspace* workspace) {
  for (int k = 0;; k = (k + 1) % kScratchSlots) {
    if (ClaimSlot(&workspace->pass_scratch_busy[k])) return k;
  }
}

// The store is unconditional, so only the holder of k may call this. The entry's buffers are kept
// for the next claimer.
void ReleasePassScratch(BandWorkspace* workspace, int k) {
  FreeSlot(&workspace->pass_scratch_busy[k]);
}
