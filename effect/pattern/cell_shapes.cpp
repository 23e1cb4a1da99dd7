// Cell outlines of the additively weighted partition of the relaxed sites.
//
// Each cell walks 48 rays from its centre and intersects them with the
// weighted bisectors of up to 24 neighbours. Three boundaries are kept per
// ray: F, smoothed with a corner width that varies with the angle between
// neighbours and a noise lobe; E, smoothed evenly; and G, the hard minimum.
// F becomes the outline; where E or F leave G the outline is at a corner,
// and the bulge that rounds straight stretches fades out there. The ray's
// nearest neighbour changing from one ray to the next marks a junction.
#include "effect/pattern/cell_shapes.h"

#include <cmath>

#include "effect/pattern/hash_noise.h"
#include "effect/pattern/lattice_spacing.h"
#include "effect/pattern/outline_directions.h"
#include "effect/pattern/pi.h"

namespace {

constexpr int kMaxNeighbours = 24;

struct Neighbour {
  double nx, ny;  // unit direction from the cell's site
  double h;       // distance
  double dw;      // own weight minus the neighbour's
  double mid;     // distance to the weighted bisector along the connecting line
  int32_t col, row;
};

bool DropTest(const RenderSettings& s, uint32_t cell_hash) {
  return s.drop_chance > 0.0 && s.drop_chance > HashDraw(cell_hash, 0x7A55u);
}

double Clamp01(double v) {
  if (v < 0.0) return 0.0;
  return v > 1.0 ? 1.0 : v;
}

void MarkRemoved(CellSite& cell) {
  for (int k = 0; k < kOutlineDirections; ++k) cell.profile[k] = -1.0;
  cell.base_radius = -1.0;
  cell.min_radius = -1.0;
  cell.max_radius = -1.0;
  cell.field_scale = 1.0;
  cell.edge_bias = 0.0;
  cell.noise_weight = 1.0;
  cell.removed = 1;
}

// The lowest cell in (row, then col) order owns the junction.
bool ComesBefore(int32_t col, int32_t row, int32_t other_col, int32_t other_row) {
  return row < other_row || (row == other_row && col < other_col);
}

// Site arrays of the cell grid's neighbourhood, checked against their actual
// sizes: after a failed growth they may be shorter than the grids say.
struct SiteView {
  const BandWorkspace* ws;
  int32_t i0, j0, columns;
  uint64_t count;

  // Index of site (col, row), or -1 when it is not held by every array.
  int64_t Index(int32_t col, int32_t row) const {
    const int64_t c = static_cast<int64_t>(col) - i0;
    const int64_t r = static_cast<int64_t>(row) - j0;
    if (c < 0 || c >= columns || r < 0) return -1;
    const int64_t k = r * columns + c;
    return static_cast<uint64_t>(k) < count ? k : -1;
  }
};

uint64_t SmallestSiteArray(const BandWorkspace& ws) {
  uint64_t n = ws.site_anchor_x.size;
  if (ws.site_anchor_y.size < n) n = ws.site_anchor_y.size;
  if (ws.site_size.size < n) n = ws.site_size.size;
  if (ws.site_weight.size < n) n = ws.site_weight.size;
  if (ws.site_hash.size < n) n = ws.site_hash.size;
  return n;
}

uint32_t CellHashFromKey(int32_t key) {
  const uint32_t k = static_cast<uint32_t>(key);
  return k ^ (k >> 17);
}

// Eight noise lobes around the centre modulate the corner width.
void SampleLobes(const RenderSettings& s, double x, double y, double lobe[8]) {
  for (int j = 0; j < 8; ++j) {
    const double a = 2.0 * kPi * j / 8.0;
    lobe[j] = 1.4 * BubbleMaskNoise(s, x + 0.6 * std::cos(a), y + 0.6 * std::sin(a)) + 0.2;
  }
}

// 1. The neighbours of the cell, in scan order: up to 24 sites of the 5 x 5
//    lattice cells around it that exist. False when a neighbour's weight
//    circle nearly holds this site, which then has no cell.
bool GatherNeighbours(const RenderSettings& s, const BandWorkspace& ws, const SiteView& sites,
                      int32_t col, int32_t row, int64_t own, Neighbour (&list)[kMaxNeighbours],
                      int* count) {
  const double x = ws.site_anchor_x.data[own], y = ws.site_anchor_y.data[own];
  const double own_weight = ws.site_weight.data[own];
  *count = 0;
  for (int dr = -2; dr <= 2; ++dr) {
    for (int dc = -2; dc <= 2; ++dc) {
      if (dr == 0 && dc == 0) continue;
      const int32_t ncol = col + dc, nrow = row + dr;
      const int64_t k = sites.Index(ncol, nrow);
      if (k < 0) continue;
      if (DropTest(s, CellHashFromKey(ws.site_hash.data[k]))) continue;
      const double dx = ws.site_anchor_x.data[k] - x;
      const double dy = ws.site_anchor_y.data[k] - y;
      const double distance = std::sqrt(dx * dx + dy * dy);
      if (distance < 1e-6) continue;  // on top of the site: no direction to divide by
      const double dw = own_weight - ws.site_weight.data[k];
      if (-0.97 * distance >= dw) return false;
      list[(*count)++] = {dx / distance, dy / distance, distance, dw, (distance - dw) / 2.0, ncol, nrow};
    }
  }
  return true;
}

// 2. How wide the corners between bisectors are smoothed: `wide` where two
//    bisectors meet at a sharp angle (scaled by the noise lobes around the
//    centre), `narrow` evenly, both on top of `base`.
struct SmoothingWidths {
  double base;
  double softness;  // the part that varies with the angle and the lobes
  double wide, narrow;
  double wide_bound;
  double lobe[8];
};

SmoothingWidths SmoothingWidthsOf(const RenderSettings& s, double site_size, double x, double y) {
  SmoothingWidths w;
  w.base = 4.0 * s.profile_outset;
  double size_term = PatternPow(site_size / s.size_pivot, 0.7);
  if (size_term > 1.4) size_term = 1.4;
  w.softness = 4.0 * s.corner_softness * size_term;
  w.wide = 2.08 * w.softness + w.base;
  w.narrow = w.softness + w.base;
  for (double& l : w.lobe) l = 0.0;
  if (w.softness > 0.0) SampleLobes(s, x, y, w.lobe);
  // The corner width never exceeds `wide` (angle weight 1.3 times lobe 1.6);
  // the slack covers the rounding of that product, so skipping the width
  // below changes no result.
  w.wide_bound = w.wide * (1.0 + 1e-12) + 1e-300;
  return w;
}

// 3. What each ray found: F, the outline before the wobble; the gap by
//    which the smoothed boundaries leave the hard one (large at a corner);
//    the half-distance to the nearest neighbour and its index; and the sum
//    of F over the rays.
struct RayBoundaries {
  double raw[kOutlineDirections], gap[kOutlineDirections], half[kOutlineDirections];
  int near[kOutlineDirections];
  double sum;
};

void TraceRays(const RenderSettings& s, const Neighbour (&list)[kMaxNeighbours], int count,
               const SmoothingWidths& widths, RayBoundaries* out) {
  struct Ray {
    double c, sn, lobe;            // direction and lobe factor
    double F, E, G, half_nearest;  // boundaries so far, half-distance of the nearest
    int nearest;                   // nearest neighbour so far
  };
  const double softness = widths.softness, base = widths.base, narrow = widths.narrow;
  const double wide_bound = widths.wide_bound;
  const auto start = [&](int k) {
    Ray r{s.dir_cos[k], s.dir_sin[k], 1.0, 2.0, 2.0, 2.0, 1.0, -1};
    if (softness > 0.0) {
      const double position = 8.0 * k / kOutlineDirections;
      const double lower = std::floor(position);
      const double f = position - lower;
      const int li = static_cast<int>(lower);
      r.lobe = (1.0 - f) * widths.lobe[li] + f * widths.lobe[(li + 1) % 8];
    }
    return r;
  };
  const auto step = [&](Ray& r, const Neighbour& nb, int j) __attribute__((always_inline)) {
    const double along = (r.c * nb.nx + r.sn * nb.ny) * nb.h - nb.dw;
    if (along <= 0.02 * nb.h) return;  // this ray never meets the bisector
    const double bisector = (nb.h * nb.h - nb.dw * nb.dw) / (2.0 * along);

    const double fj = r.F < bisector ? r.F : bisector;
    const double cap_f = 1.2 * fj;
    if ((cap_f < wide_bound ? cap_f : wide_bound) <= std::fabs(r.F - bisector)) {
      r.F = fj;  // too far apart for any blend: the plain minimum
    } else {
      double angle_weight = 1.0;
      if (r.nearest >= 0) {
        const double cosang = nb.nx * list[r.nearest].nx + nb.ny * list[r.nearest].ny;
        if (cosang < 0.0) {
          angle_weight = 1.3;
        } else {
          const double t = 1.0 - cosang * cosang;
          angle_weight = std::sqrt(t > 0.0 ? t : 0.0) / 0.866;
          if (angle_weight > 1.3) angle_weight = 1.3;
        }
      }
      const double width = angle_weight * softness * r.lobe + base;
      r.F = SmoothMin(r.F, bisector, cap_f < width ? cap_f : width).value;
    }

    const double ej = r.E < bisector ? r.E : bisector;
    const double cap_e = 1.2 * ej;
    const double width_e = cap_e < narrow ? cap_e : narrow;
    // Boundaries at least the width apart blend to their plain minimum.
    r.E = std::fabs(r.E - bisector) >= width_e ? ej : SmoothMin(r.E, bisector, width_e).value;

    if (bisector < r.G) {
      r.G = bisector;
      r.nearest = j;
      r.half_nearest = nb.mid;
    }
  };
  out->sum = 0.0;
  const auto finish = [&](const Ray& r, int k) {
    out->raw[k] = r.F;
    out->gap[k] = r.G - (r.E < r.F ? r.E : r.F);
    out->half[k] = r.half_nearest;
    out->near[k] = r.nearest;
    out->sum += r.F;
  };
  // The neighbours are the outer loop and all 48 rays the inner one: each
  // ray's boundaries form a chain of dependent divisions, and with the rays
  // side by side the processor works on many independent chains at once
  // while the neighbour stays in registers. Each ray still sees its
  // neighbours in list order, and the sum is taken ray by ray in order.
  Ray rays[kOutlineDirections];
  for (int k = 0; k < kOutlineDirections; ++k) rays[k] = start(k);
  for (int j = 0; j < count; ++j) {
    const Neighbour& nb = list[j];
    for (int k = 0; k < kOutlineDirections; ++k) step(rays[k], nb, j);
  }
  for (int k = 0; k < kOutlineDirections; ++k) finish(rays[k], k);
}

// 4. The wobble: two and three lobes of the cell's own hash, their
//    amplitudes relative to the mean radius.
struct Wobble {
  double amplitude2, phase2, amplitude3, phase3;
  double At(double theta) const {
    return amplitude2 * std::cos(2.0 * (theta - phase2)) + amplitude3 * std::cos(3.0 * (theta - phase3));
  }
};

Wobble WobbleOf(const RenderSettings& s, uint32_t cell_hash, double mean) {
  return {(0.3 + 0.7 * HashDraw(cell_hash, 0x13u)) * s.curve_a * mean, 2.0 * kPi * HashDraw(cell_hash, 0x14u),
          HashDraw(cell_hash, 0x16u) * s.curve_b * mean, 2.0 * kPi * HashDraw(cell_hash, 0x17u)};
}

// 5., 6. The final profile (outset, raw boundary and a bulge along straight
//    stretches, which fades out at corners) and the summary fields; small
//    cells get a steeper field.
void FinishOutline(const RenderSettings& s, const RayBoundaries& rays, const Wobble& wobble,
                   CellSite& cell) {
  const double po = s.profile_outset;
  const double mean = rays.sum / kOutlineDirections;
  double min_r = 1e9, max_r = 0.0;
  for (int k = 0; k < kOutlineDirections; ++k) {
    const double w = wobble.At(OutlineDirectionAngle(k));
    const double q = Clamp01((rays.gap[k] - 0.2 * po) / (1.2 * po - 0.2 * po));
    const double fade = 1.0 - (3.0 - 2.0 * q) * q * q;
    const double bulge = fade * ((std::sqrt(w * w + 1e-4) + w) * 0.5 - 0.005);
    const double half = rays.half[k];
    const double p = po + rays.raw[k] + 2.0 * (0.25 * bulge * half) / (0.25 * half + bulge + 1e-9);
    cell.profile[k] = p;
    if (p < min_r) min_r = p;
    if (p > max_r) max_r = p;
  }
  cell.base_radius = po + mean;
  cell.min_radius = min_r;
  cell.max_radius = max_r;
  double fs = PatternPow(s.scale_reference * 0.5 * kLatticeColumnSpacing / (mean > 1e-6 ? mean : 1e-6), 1.6);
  if (fs < 0.5) fs = 0.5;
  if (fs > 2.0) fs = 2.0;
  cell.field_scale = fs;
  cell.edge_bias = 0.0;
  cell.noise_weight = 1.0;
}

// 7. Junctions: where the nearest neighbour changes between two rays. The
//    cell stores those it owns (it comes first of the three), each once.
int32_t StoreJunctions(const Neighbour (&list)[kMaxNeighbours], const RayBoundaries& rays,
                       int32_t col, int32_t row, CellLink* links) {
  int32_t stored = 0;
  for (int m = 0; m < kOutlineDirections; ++m) {
    const int p = rays.near[RingIndex(m - 1)], q = rays.near[m];
    if (p < 0 || q < 0 || p == q) continue;
    const Neighbour& a = list[p];
    const Neighbour& b = list[q];
    if (!ComesBefore(col, row, a.col, a.row) || !ComesBefore(col, row, b.col, b.row)) continue;
    bool known = false;
    for (int t = 0; t < stored && !known; ++t) {
      const CellLink& l = links[t];
      known = (l.col_a == a.col && l.row_a == a.row && l.col_b == b.col && l.row_b == b.row) ||
              (l.col_a == b.col && l.row_a == b.row && l.col_b == a.col && l.row_b == a.row);
    }
    if (known || stored >= kLinksPerCell) continue;
    links[stored++] = CellLink{a.col, a.row, b.col, b.row};
  }
  return stored;
}

}  // namespace

void CellBuildPass(const CellBuildArgs* args, int32_t i) {
  PassScratchClaim claim(args->workspace);  // held for the iteration; no array is used
  const RenderSettings& s = *args->settings;
  BandWorkspace& ws = *args->workspace;
  if (i < 0 || args->cell_columns <= 0 || static_cast<uint64_t>(i) >= ws.cells.size) return;

  CellSite& cell = ws.cells.data[i];
  const int32_t col = args->cell_i0 + i % args->cell_columns;
  const int32_t row = args->cell_j0 + i / args->cell_columns;
  const SiteView sites{&ws, args->site_i0, args->site_j0, args->site_columns, SmallestSiteArray(ws)};
  const int64_t own = sites.Index(col, row);

  cell.shaped = 1;
  cell.col = col;
  cell.row = row;
  cell.link_start = i * kLinksPerCell;
  cell.link_count = 0;
  cell.removed = 0;
  if (own < 0) {  // the site arrays could not grow: no cell here
    cell.x = 0.0;
    cell.y = 0.0;
    MarkRemoved(cell);
    return;
  }
  const double x = ws.site_anchor_x.data[own];
  const double y = ws.site_anchor_y.data[own];
  cell.x = x;
  cell.y = y;

  const uint32_t seed_state = HashSeed(static_cast<uint32_t>(s.seed));
  if (DropTest(s, PeriodicLatticeHash(seed_state, col, row, s.tile_columns, s.tile_rows))) {
    MarkRemoved(cell);
    return;
  }

  Neighbour list[kMaxNeighbours];
  int count = 0;
  if (!GatherNeighbours(s, ws, sites, col, row, own, list, &count)) {
    MarkRemoved(cell);
    return;
  }
  const SmoothingWidths widths = SmoothingWidthsOf(s, ws.site_size.data[own], x, y);
  RayBoundaries rays;
  TraceRays(s, list, count, widths, &rays);
  const Wobble wobble = WobbleOf(s, CellHashFromKey(ws.site_hash.data[own]), rays.sum / kOutlineDirections);
  FinishOutline(s, rays, wobble, cell);

  const uint64_t link_base = static_cast<uint64_t>(i) * kLinksPerCell;
  if (ws.cell_links.size < link_base + kLinksPerCell) return;  // no room for links
  cell.link_count = StoreJunctions(list, rays, col, row, ws.cell_links.data + link_base);
}
