// The block loop. The output is walked in square blocks, in bands from the
// top; for each block the lattice grids are sized around the block's box in
// pattern space, the construction passes fill the shared workspace (each
// fan-out is a barrier), and the block is shaded in batches of tiles with an
// abort check before each batch.
//
// Memory failures: a growth that fails only records the failure (in the
// process-wide flag and in this render's workspace, work_buffers.h), and the
// smart render turns the render's own record into an out-of-memory result.
// The loop and its workers point their growths at that record. So that nothing is
// ever indexed beyond an array's real size in between, the loop stops early
// (returning the block's pass error, normally 0) when
//   - an array it sizes itself (seed, site, cell and link arrays) came out
//     shorter than its grid, or
//   - the render's record is set after a step whose arrays other code sizes
//     (the cell build and the two bubble stages).
// A block whose grids could not be addressed at all (absurd view transforms)
// is treated as a failed growth. Every pass also checks the sizes it relies
// on, so a short array is skipped even before the loop sees it.
#include "effect/render/block_loop.h"

#include <cmath>
#include <cstring>
#include <initializer_list>  // the range-for over the relaxation steps {2, 4}

#include "effect/pattern/cell_shapes.h"
#include "effect/pattern/fine_bubbles.h"
#include "effect/pattern/junction_bubbles.h"
#include "effect/pattern/lattice_spacing.h"
#include "effect/pattern/seed_lattice.h"
#include "effect/shade/pixel_to_pattern.h"
#include "effect/shade/tile_driver.h"

namespace {

// A normal block needs some ten thousand lattice entries (about 48 columns
// plus margins, more when rotated or with a wide pixel aspect); a hundred
// times that only comes from absurd host values and would cost gigabytes.
constexpr int64_t kMaxLatticeEntries = int64_t{1} << 20;
// Lattice coordinates stay far inside 32 bits, so the stages' small offsets
// around them can never overflow.
constexpr int64_t kMaxLatticeCoordinate = int64_t{1} << 30;

// ---- host calls ---------------------------------------------------------------------
PF_Err CheckAbort(PF_InData* in_data) {
  return in_data->inter.abort ? in_data->inter.abort(in_data->effect_ref) : PF_Err_NONE;
}

// A host that withholds iterate_generic still gets its frame: the work then
// runs on the calling thread, in order.
PF_Err IterateGeneric(PF_InData* in_data, A_long n, void* refcon, PF_IterateGenericFunc fn) {
  if (in_data->utils && in_data->utils->iterate_generic)
    return in_data->utils->iterate_generic(n, refcon, fn);
  for (A_long i = 0; i < n; ++i) {
    const PF_Err err = fn(refcon, 0, i, n);
    if (err != PF_Err_NONE) return err;
  }
  return PF_Err_NONE;
}

// ---- fan-out of the passes ---------------------------------------------------------------
struct FanOutRefcon {
  PassFunction fn;
  const void* args;
  std::atomic<int32_t>* record;  // the render's failure record, for the workers' growths
};

PF_Err PassTrampoline(void* refcon, A_long /*thread_index*/, A_long i, A_long /*iterations*/) {
  const FanOutRefcon* r = static_cast<const FanOutRefcon*>(refcon);
  const AllocationRecordScope scope(r->record);
  r->fn(r->args, i);
  return PF_Err_NONE;
}

int32_t HostFanOut(void* host, int32_t n, const void* args, PassFunction fn) {
  if (n < 1) return PF_Err_NONE;
  if (n == 1) {  // a single item is not worth a trip through the host
    fn(args, 0);
    return PF_Err_NONE;
  }
  FanOutRefcon refcon{fn, args, t_allocation_record};
  return IterateGeneric(static_cast<PF_InData*>(host), n, &refcon, &PassTrampoline);
}

// ---- block geometry -----------------------------------------------------------------------
bool FitsLattice(double v) {
  return v >= -static_cast<double>(kMaxLatticeCoordinate) && v <= static_cast<double>(kMaxLatticeCoordinate);
}

// The block's box in pattern space and its three grids. False when the grids
// cannot be addressed (coordinates beyond the lattice range, non-finite
// values, or a grid far beyond any real block).
bool ComputeBlockGeometry(const RenderContext& c, BlockGeometry* g) {
  const RenderSettings& s = c.settings;
  const double x0 = c.block_x0, y0 = c.block_y0, x1 = c.block_x1, y1 = c.block_y1;
  // The shading's own mapping.
  const PatternPoint corners[4] = {PixelToPattern(c, x0, y0), PixelToPattern(c, x1, y0),
                                   PixelToPattern(c, x0, y1), PixelToPattern(c, x1, y1)};
  // The wave displacement moves samples up to m; the height map looks a
  // quarter unit further for its block caches.
  PatternBox box = GrownBy(BoxAround(corners), s.wave_displacement * s.inv_cell_scale);
  if (s.output_mode == kOutputHeightMap) box = GrownBy(box, 0.25);
  g->bounds_min_x = box.u_min;
  g->bounds_min_y = box.v_min;
  g->bounds_max_x = box.u_max;
  g->bounds_max_y = box.v_max;

  const double margin = std::ceil((s.feature_reach + 0.3 - 1.7) / kLatticeRowSpacing);
  const double fi0 = std::floor(g->bounds_min_x / kLatticeColumnSpacing);
  const double fj0 = std::floor(g->bounds_min_y / kLatticeRowSpacing);
  const double fi1 = std::floor(g->bounds_max_x / kLatticeColumnSpacing);
  const double fj1 = std::floor(g->bounds_max_y / kLatticeRowSpacing);
  if (!(margin <= 1e6) || !FitsLattice(fi0) || !FitsLattice(fj0) || !FitsLattice(fi1) ||
      !FitsLattice(fj1))
    return false;  // NaN fails every comparison and lands here too
  const int64_t e = margin > 0.0 ? static_cast<int64_t>(margin) : 0;
  const int64_t i0 = static_cast<int64_t>(fi0) - e;
  const int64_t j0 = static_cast<int64_t>(fj0) - e;
  const int64_t ni = static_cast<int64_t>(fi1) + e + 4 - i0;
  const int64_t nj = static_cast<int64_t>(fj1) + e + 4 - j0;
  const int64_t lattice_columns = ni + 24, lattice_rows = nj + 23;
  if (i0 - 14 < -kMaxLatticeCoordinate || j0 - 13 < -kMaxLatticeCoordinate ||
      i0 - 14 + lattice_columns > kMaxLatticeCoordinate ||
      j0 - 13 + lattice_rows > kMaxLatticeCoordinate ||
      lattice_columns * lattice_rows > kMaxLatticeEntries)
    return false;

  g->i0 = static_cast<int32_t>(i0);
  g->j0 = static_cast<int32_t>(j0);
  g->ni = static_cast<int32_t>(ni);
  g->nj = static_cast<int32_t>(nj);
  g->lattice_i0 = g->i0 - 14;
  g->lattice_j0 = g->j0 - 13;
  g->lattice_columns = g->ni + 24;
  g->lattice_rows = g->nj + 23;
  g->site_i0 = g->i0 - 10;
  g->site_j0 = g->j0 - 9;
  g->site_columns = g->ni + 16;
  g->site_rows = g->nj + 15;
  g->cell_i0 = g->i0 - 8;
  g->cell_j0 = g->j0 - 7;
  g->cell_columns = g->ni + 12;
  g->cell_rows = g->nj + 11;
  return true;
}

// ---- construction --------------------------------------------------------------------------
template <typename E>
bool ResizeTo(GrowArray<E>& a, uint64_t n) {
  GrowResize(a, n);
  return a.size == n;
}

// This render's own failures; another frame's do not stop this one.
bool AllocationFailed(const BandWorkspace& w) { return w.allocation_failed.load(std::memory_order_relaxed) != 0; }

// Runs the construction passes of one block. Returns false when the block
// must be abandoned because an array could not grow (see the file comment).
bool BuildBlock(const RenderSettings& s, BandWorkspace* w, const BlockGeometry& g,
                const PassRunner& runner, int32_t* pass_error) {
  // Seeds on the lattice grid, then two relaxation steps on fresh copies.
  const uint64_t lattice_n = static_cast<uint64_t>(g.lattice_columns) * static_cast<uint64_t>(g.lattice_rows);
  bool sized = ResizeTo(w->seed_x, lattice_n);
  sized = ResizeTo(w->seed_y, lattice_n) && sized;
  sized = ResizeTo(w->seed_dropped, lattice_n) && sized;
  sized = ResizeTo(w->seed_prev_x, lattice_n) && sized;
  sized = ResizeTo(w->seed_prev_y, lattice_n) && sized;
  if (!sized) return false;
  const SeedLatticeArgs lattice{&s, w, g.lattice_columns, g.lattice_i0, g.lattice_j0, s.seed};
  FanOutPass<SeedLatticeArgs, SeedLatticePass>(runner, g.lattice_rows, lattice, pass_error);
  for (int32_t step : {2, 4}) {
    std::memcpy(w->seed_prev_x.data, w->seed_x.data, lattice_n * sizeof(double));
    std::memcpy(w->seed_prev_y.data, w->seed_y.data, lattice_n * sizeof(double));
    const RelaxArgs relax{&s, w, step, g.lattice_columns, &w->seed_dropped, &w->seed_prev_x,
                          &w->seed_prev_y};
    FanOutPass<RelaxArgs, RelaxPass>(runner, g.lattice_rows - 2 * step, relax, pass_error);
  }

  // Sites: the relaxed seeds of the smaller site grid.
  const uint64_t site_n = static_cast<uint64_t>(g.site_columns) * static_cast<uint64_t>(g.site_rows);
  sized = ResizeTo(w->site_x, site_n);
  sized = ResizeTo(w->site_y, site_n) && sized;
  sized = ResizeTo(w->site_anchor_x, site_n) && sized;
  sized = ResizeTo(w->site_anchor_y, site_n) && sized;
  sized = ResizeTo(w->site_size, site_n) && sized;
  sized = ResizeTo(w->site_weight, site_n) && sized;
  sized = ResizeTo(w->site_hash, site_n) && sized;
  if (!sized) return false;
  const SiteGridArgs sites{&s, w, g.site_columns, g.site_i0, g.site_j0,
                           g.lattice_j0, g.lattice_columns, g.lattice_i0, s.seed};
  FanOutPass<SiteGridArgs, SiteGridPass>(runner, g.site_rows, sites, pass_error);

  // Cell outlines and their junction links.
  w->cell_i0 = g.cell_i0;
  w->cell_j0 = g.cell_j0;
  w->cell_columns = g.cell_columns;
  w->cell_rows = g.cell_rows;
  const uint64_t cell_n = static_cast<uint64_t>(g.cell_columns) * static_cast<uint64_t>(g.cell_rows);
  sized = ResizeTo(w->cells, cell_n);
  sized = ResizeTo(w->cell_links, cell_n * kLinksPerCell) && sized;
  if (!sized) return false;
  const CellBuildArgs cells{&s, w, g.cell_columns, g.cell_i0, g.cell_j0,
                            g.site_j0, g.site_columns, g.site_i0, s.seed};
  FanOutPass<CellBuildArgs, CellBuildPass>(runner, static_cast<int32_t>(cell_n), cells, pass_error);
  if (AllocationFailed(*w)) return false;

  // Bubbles only exist with some bubble strength; without it the block has
  // none, whatever the previous block left.
  w->bubbles.size = 0;
  w->bubble_grid.columns = 0;
  w->bubble_grid.rows = 0;
  w->bubble_grown_max = 0.0;
  if (s.bubble_strength > 0.0) {
    RunJunctionBubbleStage(s, w, g, runner, pass_error);
    if (AllocationFailed(*w)) return false;
  }
  w->fine.count = 0;
  w->fine.radius_peak = 0.0;
  if (s.bubble_strength > 0.0) {
    RunFineBubbleStage(s, w, g, runner, pass_error);
    if (AllocationFailed(*w)) return false;
  }
  return true;
}

}  // namespace

// ---- public ------------------------------------------------------------------------------------
PassRunner MakeHostPassRunner(PF_InData* in_data) { return PassRunner{&HostFanOut, in_data}; }

int32_t BlockSizeFor(const RenderSettings& s, int32_t tile_size) {
  const double pixel_scale = s.pixel_scale > 0.01 ? s.pixel_scale : 0.01;
  double columns = s.pattern_size * s.cell_scale * kLatticeColumnSpacing / pixel_scale * 48.0;
  if (columns > 1000000.0) columns = 1000000.0;
  const int32_t tile = tile_size > 1 ? tile_size : 1;
  const double tiles = columns / tile;
  // Truncation, clamped to [1, 4096]; a NaN takes the lower end.
  const int32_t p = tiles >= 4096.0 ? 4096 : (tiles >= 1.0 ? static_cast<int32_t>(tiles) : 1);
  return tile * p;
}

int32_t TilesPerBatch() {
  DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (n < 1) n = 1;
  if (n > 64) n = 64;
  const int32_t batch = 8 * static_cast<int32_t>(n);
  return batch < 64 ? 64 : batch;
}

PF_Err RunBlockLoop(PF_InData* in_data, RenderContext* context) {
  return RunBlockLoop(in_data, context, nullptr);
}

PF_Err RunBlockLoop(PF_InData* in_data, RenderContext* context, const BlockLoopHooks* hooks) {
  RenderContext& c = *context;
  const RenderSettings& s = c.settings;
  const int64_t block_size = BlockSizeFor(s, c.tile_size);
  const int64_t tile = c.tile_size > 1 ? c.tile_size : 1;
  const int64_t batch = TilesPerBatch();
  const PassRunner runner = MakeHostPassRunner(in_data);
  const int64_t width = c.output_width, height = c.output_height;
  const AllocationRecordScope scope(&c.workspace->allocation_failed);

  for (int64_t y0 = 0; y0 < height; y0 += block_size) {
    for (int64_t x0 = 0; x0 < width; x0 += block_size) {
      if (const PF_Err err = CheckAbort(in_data)) return err;
      c.block_x0 = static_cast<int32_t>(x0);
      c.block_y0 = static_cast<int32_t>(y0);
      c.block_x1 = static_cast<int32_t>(x0 + block_size < width ? x0 + block_size : width);
      c.block_y1 = static_cast<int32_t>(y0 + block_size < height ? y0 + block_size : height);

      BlockGeometry g{};
      if (!ComputeBlockGeometry(c, &g)) {
        RecordAllocationFailure();
        return PF_Err_NONE;
      }
      int32_t pass_error = PF_Err_NONE;
      if (!BuildBlock(s, c.workspace, g, runner, &pass_error)) return pass_error;
      if (hooks && hooks->block_built) hooks->block_built(hooks->user, c, g);
      if (pass_error != PF_Err_NONE) return pass_error;

      // Shade in tiles, the last column and row cut at the block's edge.
      const int64_t across = (c.block_x1 - c.block_x0 + tile - 1) / tile;
      const int64_t down = (c.block_y1 - c.block_y0 + tile - 1) / tile;
      c.tiles_across = static_cast<int32_t>(across);
      c.tiles_down = static_cast<int32_t>(down);
      const int64_t total = across * down;
      for (int64_t done = 0; done < total; done += batch) {
        if (const PF_Err err = CheckAbort(in_data)) return err;
        c.tile_base = static_cast<int32_t>(done);
        const int64_t n = total - done < batch ? total - done : batch;
        const PF_Err err = IterateGeneric(in_data, static_cast<A_long>(n), &c, &ShadeTileCallback);
        if (err != PF_Err_NONE) return err;
      }
    }
  }
  return PF_Err_NONE;
}
