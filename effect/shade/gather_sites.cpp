// Gathering a site list: three bounded searches (lattice window, bubble
// bucket grid, fine-bubble grid), each followed by a per-record distance
// test, appended in a fixed order because the field breaks ties by list
// position.
#include "effect/shade/gather_sites.h"

#include <algorithm>
#include <cmath>

#include "effect/pattern/lattice_spacing.h"

namespace {

// Distance of a point to the box; 0 inside.
double BoxDistance(const PatternBox& b, double x, double y) {
  double dx = x - b.u_max;
  if (b.u_min - x > dx) dx = b.u_min - x;
  if (dx < 0.0) dx = 0.0;
  double dy = y - b.v_max;
  if (b.v_min - y > dy) dy = b.v_min - y;
  if (dy < 0.0) dy = 0.0;
  return std::sqrt(dx * dx + dy * dy);
}

// Floor to int32 without undefined behaviour for absurd coordinates; any
// realistic pattern coordinate is far inside the clamp.
int32_t FloorIndex(double a) {
  const double f = std::floor(a);
  if (!(f > -1073741824.0)) return -1073741824;
  if (f > 1073741824.0) return 1073741824;
  return static_cast<int32_t>(f);
}

// The next free entry of the list, growing it by 64 when full; null when the
// growth failed (the entry is then dropped).
CellSite* NextSite(TileScratch& half) {
  const uint64_t n = static_cast<uint64_t>(half.site_count);
  if (n >= half.sites.size) {
    GrowResize(half.sites, n + 64);
    if (n >= half.sites.size) return nullptr;
  }
  return &half.sites.data[n];
}

// A bubble as a round site. Only the fields a round site is read by are
// written; the rest of the entry keeps whatever it held.
void AppendRoundSite(TileScratch& half, double x, double y, double radius, double field_scale,
                     double edge_bias, double noise_weight) {
  CellSite* site = NextSite(half);
  if (!site) return;
  site->x = x;
  site->y = y;
  site->base_radius = radius;
  site->min_radius = 0.0;
  site->max_radius = radius;
  site->field_scale = field_scale;
  site->edge_bias = edge_bias;
  site->noise_weight = noise_weight;
  site->shaped = 0;
  site->removed = 0;
  ++half.site_count;
}

struct LatticeWindow {
  int32_t c0, c1, r0, r1;
};

void GatherCells(const PatternBox& box, const BandWorkspace& w, const LatticeWindow& lw,
                 TileScratch& half) {
  for (int32_t row = lw.r0 - 4; row <= lw.r1; ++row) {
    const int32_t j = row - w.cell_j0;
    if (j < 0 || j >= w.cell_rows) continue;
    for (int32_t col = lw.c0 - 5; col <= lw.c1; ++col) {
      const int32_t i = col - w.cell_i0;
      if (i < 0 || i >= w.cell_columns) continue;
      const uint64_t k = static_cast<uint64_t>(j) * static_cast<uint64_t>(w.cell_columns) +
                         static_cast<uint64_t>(i);
      if (k >= w.cells.size) continue;
      const CellSite& c = w.cells.data[k];
      if (c.removed) continue;
      if (BoxDistance(box, c.x, c.y) - c.max_radius > 1.3) continue;
      CellSite* site = NextSite(half);
      if (!site) continue;
      *site = c;
      ++half.site_count;
    }
  }
}

// Largest radius a bubble of the list may have before it stops adding to the
// line at its rim.
double BubbleCap(const RenderSettings& s) {
  const double a = 0.5 * s.fine_radius_max, b = 2.0 * s.line_thickness;
  return a < b ? a : b;
}

// Junction-bubble candidates from the bucket grid, ascending. False when the
// grid cannot be used (no columns); the caller then scans every bubble.
bool CollectBubbleHits(const RenderSettings& s, const PatternBox& box, const BandWorkspace& w,
                       TileScratch& half) {
  half.bubble_hits.size = 0;
  const BubbleGrid& g = w.bubble_grid;
  if (g.columns <= 0) return false;
  const double m = s.bubble_gather_margin + w.bubble_grown_max + 1e-9;
  const int32_t row0 = std::max(0, FloorIndex((box.v_min - m - g.min_y) / g.cell_size));
  const int32_t row1 = std::min(g.rows - 1, FloorIndex((box.v_max + m - g.min_y) / g.cell_size));
  if (row0 > row1) return true;
  const int32_t col0 = std::max(0, FloorIndex((box.u_min - m - g.min_x) / g.cell_size));
  const int32_t col1 = std::min(g.columns - 1, FloorIndex((box.u_max + m - g.min_x) / g.cell_size));
  for (int32_t row = row0; row <= row1; ++row) {
    for (int32_t col = col0; col <= col1; ++col) {
      const uint64_t b = static_cast<uint64_t>(row) * static_cast<uint64_t>(g.columns) +
                         static_cast<uint64_t>(col);
      if (b + 1 >= g.bucket_start.size) continue;
      const int32_t start = g.bucket_start.data[b], end = g.bucket_start.data[b + 1];
      for (int32_t k = start; k < end; ++k) {
        if (k < 0 || static_cast<uint64_t>(k) >= g.bucket_items.size) continue;
        GrowAppend(half.bubble_hits, g.bucket_items.data[k]);
      }
    }
  }
  std::sort(half.bubble_hits.data, half.bubble_hits.data + half.bubble_hits.size);
  return true;
}

void GatherJunctionBubble(const RenderSettings& s, const PatternBox& box, const BandWorkspace& w,
                          const LatticeWindow& lw, int64_t index, TileScratch& half) {
  if (index < 0 || static_cast<uint64_t>(index) >= w.bubbles.size) return;
  const BubbleRecord& b = w.bubbles.data[index];
  if (b.col < lw.c0 - 6 || b.col > lw.c1 + 1 || b.row < lw.r0 - 5 || b.row > lw.r1 + 1) return;
  const double reach = s.feature_reach;
  if (b.vertex_x < box.u_min - reach || b.vertex_x > box.u_max + reach) return;
  if (b.vertex_y < box.v_min - reach || b.vertex_y > box.v_max + reach) return;
  const double r = b.grown_radius;
  if (r <= 1e-5) return;
  if (BoxDistance(box, b.x, b.y) - r > s.bubble_gather_margin) return;
  const double cap = BubbleCap(s);
  const double growth = s.bubble_radius_growth * r;
  const double bias = 0.25 * growth + (r < cap ? 1.5 * (cap - r) : 0.0);
  AppendRoundSite(half, b.x, b.y, r + growth, s.bubble_fill, bias, s.bubble_rim);
}

void GatherFineBubbles(const RenderSettings& s, const PatternBox& box, const BandWorkspace& w,
                       TileScratch& half) {
  const FineGrid& f = w.fine;
  if (f.count <= 0) return;
  const double g = s.fine_gather_margin + f.radius_peak + 1e-9;
  const double F = f.spacing, Fy = f.spacing_y;
  const int32_t col0 = std::max(0, FloorIndex((box.u_min - g) / F) - f.origin_i - 1);
  const int32_t col1 = std::min(f.columns - 1, FloorIndex((box.u_max + g) / F) - f.origin_i + 1);
  const int32_t row0 = std::max(0, FloorIndex((box.v_min - g) / Fy) - f.origin_j - 1);
  const int32_t row1 = std::min(f.rows - 1, FloorIndex((box.v_max + g) / Fy) - f.origin_j + 1);
  const double cap = BubbleCap(s);
  // Arrays shorter than the grid (a failed growth) are read only as far as
  // they go.
  uint64_t valid = f.radius.size;
  if (f.x.size < valid) valid = f.x.size;
  if (f.y.size < valid) valid = f.y.size;
  for (int32_t row = row0; row <= row1; ++row) {
    for (int32_t col = col0; col <= col1; ++col) {
      const uint64_t k = static_cast<uint64_t>(row) * static_cast<uint64_t>(f.columns) +
                         static_cast<uint64_t>(col);
      if (k >= valid) continue;
      const double wr = f.radius.data[k];
      if (wr <= 1e-5) continue;
      const double x = f.x.data[k], y = f.y.data[k];
      if (BoxDistance(box, x, y) - wr > s.fine_gather_margin) continue;
      const double p = wr < s.fine_gap ? wr : s.fine_gap;
      const double bias = 0.25 * p + (wr < cap ? 1.5 * (cap - wr) : 0.0);
      AppendRoundSite(half, x, y, wr + p, 0.85, bias, s.bubble_rim);
    }
  }
}

}  // namespace

int32_t GatherLatticeMargin(const RenderSettings& s) {
  const double e = std::ceil((s.feature_reach + 0.3 + (-1.7)) / kLatticeRowSpacing);
  return e > 0.0 ? FloorIndex(e) : 0;
}

void GatherSites(const RenderSettings& s, const PatternBox& box, BandWorkspace* workspace,
                 TileScratch& half) {
  half.site_count = 0;
  half.source = workspace;
  if (half.cache) half.cache->cache_valid = 0;  // a new list invalidates the block cache
  const BandWorkspace& w = *workspace;

  const int32_t e = GatherLatticeMargin(s);
  LatticeWindow lw;
  lw.c0 = FloorIndex(box.u_min / kLatticeColumnSpacing) - e;
  lw.c1 = FloorIndex(box.u_max / kLatticeColumnSpacing) + e + 4;
  lw.r0 = FloorIndex(box.v_min / kLatticeRowSpacing) - e;
  lw.r1 = FloorIndex(box.v_max / kLatticeRowSpacing) + e + 4;

  GatherCells(box, w, lw, half);

  if (CollectBubbleHits(s, box, w, half)) {
    for (uint64_t h = 0; h < half.bubble_hits.size; ++h)
      GatherJunctionBubble(s, box, w, lw, half.bubble_hits.data[h], half);
  } else {
    for (uint64_t k = 0; k < w.bubbles.size; ++k)
      GatherJunctionBubble(s, box, w, lw, static_cast<int64_t>(k), half);
  }

  GatherFineBubbles(s, box, w, half);

  GrowResize(half.site_refs, static_cast<uint64_t>(half.site_count));
  if (half.site_refs.size < static_cast<uint64_t>(half.site_count))
    half.site_count = static_cast<int32_t>(half.site_refs.size);  // refs could not grow
  for (int32_t i = 0; i < half.site_count; ++i) half.site_refs.data[i] = &half.sites.data[i];
}
