// Shared helpers of the pattern tests: default settings, a zeroed workspace
// that frees itself, block grids sized like the block loop sizes them, a
// pass runner on plain std::threads, and a whole block built up to its cells.
#pragma once

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "effect/pattern/block_geometry.h"
#include "effect/pattern/cell_shapes.h"
#include "effect/pattern/hash_noise.h"
#include "effect/pattern/pass_runner.h"
#include "effect/pattern/seed_lattice.h"
#include "effect/render/render_settings.h"
#include "effect/render/work_buffers.h"
#include "test_support/default_params.h"

namespace pattern_test {

// The parameter defaults of the effect controls.
inline ParamValues DefaultParams() { return DefaultParamValues(); }

inline RenderSettings SettingsFrom(const ParamValues& p) {
  RenderSettings s;
  DeriveRenderSettings(p, 1.0, 1.0, 1.0, 0.0, &s);
  return s;
}

inline RenderSettings DefaultSettings() { return SettingsFrom(DefaultParams()); }

// A zero-filled workspace (and the tile scratch the frame release expects)
// that gives every array back when the test ends.
struct Workspace {
  std::unique_ptr<BandWorkspace> ws{new BandWorkspace};
  std::unique_ptr<ThreadScratch> scratch{new ThreadScratch};
  Workspace() { PrepareWorkBlocks(ws.get(), scratch.get()); }
  ~Workspace() { ReleaseWorkBlocks(ws.get(), scratch.get()); }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  BandWorkspace* operator->() const { return ws.get(); }
  BandWorkspace& operator*() const { return *ws; }
};

// The three nested grids around a pattern-space box, as the block loop
// sizes them.
inline BlockGeometry GeometryFor(const RenderSettings& s, double min_x, double min_y, double max_x,
                                 double max_y) {
  BlockGeometry g{};
  g.bounds_min_x = min_x;
  g.bounds_min_y = min_y;
  g.bounds_max_x = max_x;
  g.bounds_max_y = max_y;
  const double em = std::ceil((s.feature_reach + 0.3 - 1.7) / kLatticeRowSpacing);
  const int32_t e = em > 0.0 ? static_cast<int32_t>(em) : 0;
  g.i0 = static_cast<int32_t>(std::floor(min_x / kLatticeColumnSpacing)) - e;
  g.j0 = static_cast<int32_t>(std::floor(min_y / kLatticeRowSpacing)) - e;
  g.ni = static_cast<int32_t>(std::floor(max_x / kLatticeColumnSpacing)) + e + 4 - g.i0;
  g.nj = static_cast<int32_t>(std::floor(max_y / kLatticeRowSpacing)) + e + 4 - g.j0;
  g.lattice_i0 = g.i0 - 14;
  g.lattice_j0 = g.j0 - 13;
  g.lattice_columns = g.ni + 24;
  g.lattice_rows = g.nj + 23;
  g.site_i0 = g.i0 - 10;
  g.site_j0 = g.j0 - 9;
  g.site_columns = g.ni + 16;
  g.site_rows = g.nj + 15;
  g.cell_i0 = g.i0 - 8;
  g.cell_j0 = g.j0 - 7;
  g.cell_columns = g.ni + 12;
  g.cell_rows = g.nj + 11;
  return g;
}

// A round cell of radius r at (x, y).
inline CellSite CircleSite(double x, double y, double r) {
  CellSite s = DefaultCellSite();
  s.x = x;
  s.y = y;
  s.base_radius = s.max_radius = r;
  s.min_radius = 0.0;
  s.shaped = 0;
  return s;
}

// A shaped cell whose outline swings by `amplitude` around r, `lobes` times
// around a half turn.
inline CellSite WavySite(double x, double y, double r, double amplitude, int lobes) {
  CellSite s = CircleSite(x, y, r);
  s.shaped = 1;
  s.min_radius = 1e9;
  s.max_radius = 0.0;
  double sum = 0.0;
  for (int k = 0; k < 48; ++k) {
    s.profile[k] = r + amplitude * std::sin(lobes * k * 3.14159265358979 / 24.0);
    sum += s.profile[k];
    s.min_radius = s.profile[k] < s.min_radius ? s.profile[k] : s.min_radius;
    s.max_radius = s.profile[k] > s.max_radius ? s.profile[k] : s.max_radius;
  }
  s.base_radius = sum / 48.0;
  return s;
}

// Bitwise equality of two doubles (tells -0 from 0 and compares NaNs).
inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Field-by-field bitwise equality of two sites (the padding is not compared).
inline bool SameSite(const CellSite& a, const CellSite& b) {
  bool same = SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.base_radius, b.base_radius) &&
              SameBits(a.min_radius, b.min_radius) && SameBits(a.max_radius, b.max_radius) &&
              SameBits(a.field_scale, b.field_scale) && SameBits(a.edge_bias, b.edge_bias) &&
              SameBits(a.noise_weight, b.noise_weight) && a.shaped == b.shaped &&
              a.removed == b.removed && a.col == b.col && a.row == b.row &&
              a.link_start == b.link_start && a.link_count == b.link_count;
  for (int k = 0; k < 48 && same; ++k) same = SameBits(a.profile[k], b.profile[k]);
  return same;
}

// ---- a pass runner on std::thread --------------------------------------------------
struct ThreadRunnerHost {
  int threads;
};

inline int32_t ThreadFanOut(void* host, int32_t n, const void* args, PassFunction fn) {
  if (n < 1) return 0;
  if (n == 1) {
    fn(args, 0);
    return 0;
  }
  const int threads = static_cast<ThreadRunnerHost*>(host)->threads;
  std::atomic<int32_t> next{0};
  auto work = [&] {
    for (;;) {
      const int32_t i = next.fetch_add(1);
      if (i >= n) return;
      fn(args, i);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  return 0;
}

// Owns its host record, so runners can be built inline.
struct ThreadRunner {
  ThreadRunnerHost host;
  PassRunner runner;
  explicit ThreadRunner(int threads) : host{threads}, runner{&ThreadFanOut, &host} {}
  ThreadRunner(const ThreadRunner&) = delete;
  ThreadRunner& operator=(const ThreadRunner&) = delete;
};

// ---- a whole block up to its cells ----------------------------------------------------
// Seeds, the two relaxation steps and the site grid, as the block loop runs them.
inline void RunSeedPasses(const RenderSettings& s, BandWorkspace* ws, const BlockGeometry& g,
                          const PassRunner& runner) {
  int32_t err = 0;
  const uint64_t lattice = static_cast<uint64_t>(g.lattice_columns) * g.lattice_rows;
  GrowResize(ws->seed_x, lattice);
  GrowResize(ws->seed_y, lattice);
  GrowResize(ws->seed_dropped, lattice);
  GrowResize(ws->seed_prev_x, lattice);
  GrowResize(ws->seed_prev_y, lattice);
  const SeedLatticeArgs seed_args{&s, ws, g.lattice_columns, g.lattice_i0, g.lattice_j0, s.seed};
  FanOutPass<SeedLatticeArgs, SeedLatticePass>(runner, g.lattice_rows, seed_args, &err);
  for (int32_t step : {2, 4}) {
    std::memcpy(ws->seed_prev_x.data, ws->seed_x.data, lattice * sizeof(double));
    std::memcpy(ws->seed_prev_y.data, ws->seed_y.data, lattice * sizeof(double));
    const RelaxArgs relax{&s, ws, step, g.lattice_columns, &ws->seed_dropped, &ws->seed_prev_x,
                          &ws->seed_prev_y};
    FanOutPass<RelaxArgs, RelaxPass>(runner, g.lattice_rows - 2 * step, relax, &err);
  }
  const uint64_t sites = static_cast<uint64_t>(g.site_columns) * g.site_rows;
  GrowResize(ws->site_x, sites);
  GrowResize(ws->site_y, sites);
  GrowResize(ws->site_anchor_x, sites);
  GrowResize(ws->site_anchor_y, sites);
  GrowResize(ws->site_size, sites);
  GrowResize(ws->site_weight, sites);
  GrowResize(ws->site_hash, sites);
  const SiteGridArgs site_args{&s,           ws,      g.site_columns, g.site_i0,
                               g.site_j0,    g.lattice_j0, g.lattice_columns, g.lattice_i0,
                               s.seed};
  FanOutPass<SiteGridArgs, SiteGridPass>(runner, g.site_rows, site_args, &err);
}

inline CellBuildArgs CellArgsFor(const RenderSettings& s, BandWorkspace* ws,
                                 const BlockGeometry& g) {
  return CellBuildArgs{&s, ws, g.cell_columns, g.cell_i0, g.cell_j0, g.site_j0, g.site_columns,
                       g.site_i0, s.seed};
}

inline void RunCellPass(const RenderSettings& s, BandWorkspace* ws, const BlockGeometry& g,
                        const PassRunner& runner) {
  int32_t err = 0;
  ws->cell_i0 = g.cell_i0;
  ws->cell_j0 = g.cell_j0;
  ws->cell_columns = g.cell_columns;
  ws->cell_rows = g.cell_rows;
  const uint64_t cells = static_cast<uint64_t>(g.cell_columns) * g.cell_rows;
  GrowResize(ws->cells, cells);
  GrowResize(ws->cell_links, cells * kLinksPerCell);
  const CellBuildArgs args = CellArgsFor(s, ws, g);
  FanOutPass<CellBuildArgs, CellBuildPass>(runner, g.cell_columns * g.cell_rows, args, &err);
}

// Seeds, sites and cells of one block.
inline void BuildCells(const RenderSettings& s, BandWorkspace* ws, const BlockGeometry& g,
                       const PassRunner& runner) {
  RunSeedPasses(s, ws, g, runner);
  RunCellPass(s, ws, g, runner);
}

// The cells of the block over [0, 6] x [0, 6] of pattern space, built on two
// threads: real cells for the tests that hold a piece against its plain
// form. Returns the block's geometry.
inline BlockGeometry BuildSixBySixCells(const RenderSettings& s, Workspace& ws) {
  const BlockGeometry g = GeometryFor(s, 0.0, 0.0, 6.0, 6.0);
  ThreadRunner runner(2);
  BuildCells(s, ws.ws.get(), g, runner.runner);
  return g;
}

}  // namespace pattern_test
