// Seed placement, relaxation and the site grid. Each work item checks that
// the rows it touches exist before it reads or writes them: after a failed
// growth an array can be shorter than its grid, and the frame then ends as
// out of memory anyway, so skipping the row is all that is needed.
#include "effect/pattern/seed_lattice.h"

#include <cmath>

#include "effect/pattern/hash_noise.h"

namespace {

// Seeds closer than this exert no force (no division by zero); seeds this far
// apart or more do not interact.
constexpr double kRelaxMinDistance = 1e-9;
constexpr double kRelaxReach = 1.2357555;
// No seed moves farther than this in one relaxation step.
constexpr double kRelaxMaxMove = 0.35;

// True when entries [0, end) exist in the array.
template <typename E>
bool Holds(const GrowArray<E>& a, int64_t end) {
  return end >= 0 && static_cast<uint64_t>(end) <= a.size;
}

}  // namespace

// ---- seed lattice ------------------------------------------------------------------
void SeedLatticePass(const SeedLatticeArgs* args, int32_t i) {
  PassScratchClaim claim(args->workspace);
  BandWorkspace& w = *args->workspace;
  const RenderSettings& s = *args->settings;
  const int32_t columns = args->lattice_columns;
  const int64_t first = static_cast<int64_t>(i) * columns;
  const int64_t end = first + columns;
  if (i < 0 || columns <= 0 || !Holds(w.seed_x, end) || !Holds(w.seed_y, end) ||
      !Holds(w.seed_dropped, end))
    return;

  const uint32_t cell_state = HashSeed(static_cast<uint32_t>(args->seed));
  const int32_t row = args->lattice_j0 + i;
  // Odd rows sit half a column to the right (two's complement parity, so
  // row -1 is odd).
  const double odd_shift = static_cast<double>(row & 1) * 0.5;
  const bool warp = s.warp_amount > 0.0;
  const bool drop = s.drop_chance > 0.0;
  uint32_t warp_state[4] = {0, 0, 0, 0};
  if (warp)
    for (int k = 0; k < 4; ++k) warp_state[k] = HashSeed(static_cast<uint32_t>(s.warp_seeds[k]));
  const NoiseOctave& broad = s.warp_octaves[0];  // warp_frequency, unless the pattern repeats
  const NoiseOctave& fine = s.warp_octaves[1];
  const double warp_y = (row + 0.5) * kLatticeRowSpacing * broad.y;

  double* out_x = w.seed_x.data + first;
  double* out_y = w.seed_y.data + first;
  uint8_t* out_dropped = w.seed_dropped.data + first;
  for (int32_t c = 0; c < columns; ++c) {
    const int32_t col = args->lattice_i0 + c;
    // A repeating pattern hashes the cell's place within the period, while
    // the seed itself stays where the cell is.
    const uint32_t e = PeriodicLatticeHash(cell_state, col, row, s.tile_columns, s.tile_rows);
    double x = ((2.0 * HashDraw(e, 1) - 1.0) * s.jitter + odd_shift + col + 0.5) * kLatticeColumnSpacing;
    double y = ((2.0 * HashDraw(e, 2) - 1.0) * s.jitter + row + 0.5) * kLatticeRowSpacing;
    if (warp) {
      // The warp samples the unshifted lattice position, so odd rows do not
      // see a half-column offset in the noise.
      const double X = (col + 0.5) * kLatticeColumnSpacing * broad.x;
      const double Y = warp_y;
      x += s.warp_amount *
           (0.7 * (2.0 * ValueNoise(warp_state[0], X, Y, broad.wrap) - 1.0) +
            0.3 * (2.0 * ValueNoise(warp_state[2], fine.x * X + 7.1, fine.y * Y - 3.7, fine.wrap) - 1.0));
      y += s.warp_amount *
           (0.7 * (2.0 * ValueNoise(warp_state[1], X + 13.7, Y - 5.3, broad.wrap) - 1.0) +
            0.3 * (2.0 * ValueNoise(warp_state[3], fine.x * X - 9.1, fine.y * Y + 4.9, fine.wrap) - 1.0));
    }
    out_x[c] = x;
    out_y[c] = y;
    out_dropped[c] = (drop && s.drop_chance > HashDraw(e, 0x7A55u)) ? 1 : 0;
  }
}

// ---- relaxation ------------------------------------------------------------------------
void RelaxPass(const RelaxArgs* args, int32_t i) {
  PassScratchClaim claim(args->workspace);
  BandWorkspace& w = *args->workspace;
  const RenderSettings& s = *args->settings;
  const int32_t step = args->step;
  const int32_t columns = args->lattice_columns;
  const int32_t r = step + i;
  // The 5 x 5 neighbourhood must stay inside the grid: the step is at least
  // the reach of 2, and rows r - 2 .. r + 2 must exist in every array read.
  if (i < 0 || step < 2 || columns <= 2 * step) return;
  const int64_t reach_end = (static_cast<int64_t>(r) + 3) * columns;
  const int64_t row_end = (static_cast<int64_t>(r) + 1) * columns;
  const GrowArray<uint8_t>& dropped = *args->seed_dropped;
  const GrowArray<double>& prev_x = *args->seed_prev_x;
  const GrowArray<double>& prev_y = *args->seed_prev_y;
  if (!Holds(dropped, reach_end) || !Holds(prev_x, reach_end) || !Holds(prev_y, reach_end) ||
      !Holds(w.seed_x, row_end) || !Holds(w.seed_y, row_end))
    return;

  for (int32_t c = step; c < columns - step; ++c) {
    const int64_t p = static_cast<int64_t>(r) * columns + c;
    if (dropped.data[p]) continue;  // a dropped seed stays where it is
    const double px = prev_x.data[p], py = prev_y.data[p];
    // Every position comes from the copies, so rows can run in any order.
    double ax = 0.0, ay = 0.0;
    for (int32_t dr = -2; dr <= 2; ++dr) {
      for (int32_t dc = -2; dc <= 2; ++dc) {
        if (dr == 0 && dc == 0) continue;
        const int64_t q = (static_cast<int64_t>(r) + dr) * columns + (c + dc);
        if (dropped.data[q]) continue;  // and pushes nobody
        const double dx = px - prev_x.data[q];
        const double dy = py - prev_y.data[q];
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d > kRelaxMinDistance && d < kRelaxReach) {
          const double t = 1.0 - d / kRelaxReach;
          const double f = t * t;
          ax += dx * f / d;
          ay += dy * f / d;
        }
      }
    }
    double mx = ax * s.relax_rate, my = ay * s.relax_rate;
    const double move = std::sqrt(mx * mx + my * my);
    if (move > kRelaxMaxMove) {
      const double k = kRelaxMaxMove / move;
      mx *= k;
      my *= k;
    }
    w.seed_x.data[p] = px + mx;
    w.seed_y.data[p] = py + my;
  }
}

// ---- site grid ---------------------------------------------------------------------------
void SiteGridPass(const SiteGridArgs* args, int32_t i) {
  PassScratchClaim claim(args->workspace);
  BandWorkspace& w = *args->workspace;
  const RenderSettings& s = *args->settings;
  const int32_t columns = args->site_columns;
  const int32_t row = args->site_j0 + i;
  const int64_t first = static_cast<int64_t>(i) * columns;
  const int64_t end = first + columns;
  // The site row must lie inside the lattice grid, and both grids' arrays
  // must hold the row.
  const int64_t lattice_col0 = static_cast<int64_t>(args->site_i0) - args->lattice_i0;
  const int64_t lattice_row = static_cast<int64_t>(row) - args->lattice_j0;
  const int64_t lattice_first = lattice_row * args->lattice_columns + lattice_col0;
  if (i < 0 || columns <= 0 || lattice_col0 < 0 || lattice_row < 0 ||
      lattice_col0 + columns > args->lattice_columns || !Holds(w.seed_x, lattice_first + columns) ||
      !Holds(w.seed_y, lattice_first + columns) || !Holds(w.site_x, end) || !Holds(w.site_y, end) ||
      !Holds(w.site_anchor_x, end) || !Holds(w.site_anchor_y, end) || !Holds(w.site_size, end) ||
      !Holds(w.site_weight, end) || !Holds(w.site_hash, end))
    return;

  const uint32_t cell_state = HashSeed(static_cast<uint32_t>(args->seed));
  const double pivot_sq = s.size_pivot * s.size_pivot;
  for (int32_t c = 0; c < columns; ++c) {
    const int64_t k = first + c;
    const int64_t p = lattice_first + c;
    const int32_t col = args->site_i0 + c;
    // Dropped seeds are copied like the others: the cell build decides what
    // a dropped seed becomes.
    w.site_x.data[k] = w.site_anchor_x.data[k] = w.seed_x.data[p];
    w.site_y.data[k] = w.site_anchor_y.data[k] = w.seed_y.data[p];
    const uint32_t e = PeriodicLatticeHash(cell_state, col, row, s.tile_columns, s.tile_rows);
    w.site_hash.data[k] = static_cast<int32_t>(e ^ (e >> 17));
    // Squaring the draw makes small cells more frequent.
    const double u = HashDraw(e, 0x12u);
    const double size = s.size_min + (s.size_max - s.size_min) * u * u;
    w.site_size.data[k] = size;
    // Larger sites push their boundary outwards, bounded by the limit.
    const double z = (size * size - pivot_sq) * s.weight_gain / s.weight_limit;
    w.site_weight.data[k] = s.weight_limit * std::tanh(z);
  }
}
