// Height map shading, in three layers. First the rule itself: the height at
// a point is a dome over the cell the point lies in (HeightAt). Then the
// block cache that every pixel goes through, whose corner grid lets the
// smooth inside of a cell be interpolated between exact samples: this is
// part of the look. Last, shortcuts that change no result: site lists
// shortened for small groups of sub-cells, the noise caches of nearby
// samples, and visiting the pixels block by block. The context's
// every-pixel switch leaves the shortcuts out, so tests can hold the two
// against each other.
#include "effect/shade/height_map.h"

#include <cmath>

#include "effect/pattern/cell_field.h"
#include "effect/pattern/cell_field_lanes.h"
#include "effect/pattern/half_line_width.h"
#include "effect/pattern/outline_profile.h"
#include "effect/shade/dome_heights.h"
#include "effect/shade/gather_sites.h"
#include "effect/shade/line_width_bound.h"
#include "effect/shade/neighbour_terms.h"
#include "effect/shade/outline_bounds.h"
#include "effect/shade/pixel_points_avx2.h"
#include "effect/shade/pixel_to_pattern.h"
#include "effect/shade/pixel_writer.h"
#include "effect/shade/site_culling.h"
#include "effect/shade/wave.h"

// ---- the height at a point -----------------------------------------------------------

namespace {

double Fourth(double a) {
  const double a2 = a * a;
  return a2 * a2;
}

// The own cell's outline radius at a position: the larger of its raw and
// its widened outline there, the widened one from cells when they keep it
// (the same values: SegmentOf steps around the ring as WidenedRadius does).
double OwnOutlineRadius(const CellSite& w, NeighbourCells* cells, OutlinePosition at) {
  const double raw = OutlineRadius(w.profile, at);
  const double wide =
      cells ? OutlineRadius(WidenedOutline(w, *cells), at)
            : SegmentThrough(WidenedRadius(w.profile, at.segment - 1),
                             WidenedRadius(w.profile, at.segment),
                             WidenedRadius(w.profile, at.segment + 1),
                             WidenedRadius(w.profile, at.segment + 2))
                  .At(at.t);
  return raw > wide ? raw : wide;
}

}  // namespace

double DomeHeight(const RenderSettings& s, double b, double c, double d, const CellSite& w) {
  return DomeHeightOf(s, b, c, d, w.base_radius);
}

double NeighbourDistance(const BandWorkspace& source, const CellSite& w, double u, double v,
                         double d, double off, NeighbourCells* cells) {
  // Without a cache, one for this call only (its widened outline is then
  // not worth working out in every direction).
  NeighbourCells once;
  once.valid = 0;
  NeighbourCells& c = NeighbourCellsOf(source, w, cells ? *cells : once);
  // Own term: how far inside its (widened) outline the point lies.
  double gw, nwx = 0.0, nwy = 0.0;
  if (d < 1e-12) {
    gw = -w.base_radius * w.field_scale;
  } else {
    nwx = (u - w.x) / d;
    nwy = (v - w.y) / d;
    gw = (d - OwnOutlineRadius(w, cells ? &c : nullptr, OutlinePositionToward(nwx, nwy))) * w.field_scale;
  }
  const double shift = off * w.noise_weight;
  const int32_t count = c.count;
  double val[kMaxNeighbourTerms], q[kMaxNeighbourTerms];
  uint8_t has_bound[kMaxNeighbourTerms];
  NeighbourTerms(w, NeighbourPoint{u, v, nwx, nwy, gw, shift}, c.around, count, val, q, has_bound);
  double total = 0.0;
  for (int32_t k = 0; k < count; ++k) {
    // A neighbour whose best case (the quick bound) adds less than 1e-7 of
    // the running total is left out.
    if (has_bound[k] && q[k] > 0.0 && total * 1e-7 > 1.0 / Fourth(q[k])) continue;
    if (val[k] > 0.0) total += 1.0 / Fourth(val[k]);
  }
  return total > 0.0 ? 1.0 / std::sqrt(std::sqrt(total)) : 1e30;
}

namespace {

// HeightAt from the point moved by the wave, (u, v), and the half line
// width c there.
double HeightAtDisplaced(const RenderSettings& s, TileScratch& half, double u, double v, double c,
                         HeightSample* sample, const HeightShortcuts& shortcuts) {
  if (sample) *sample = {-1, 1e30, 0.0, 0.0};
  if (half.site_count == 0) return 0.0;
  CellSite* const* sites = shortcuts.sites ? shortcuts.sites : half.site_refs.data;
  const int32_t n = shortcuts.sites ? shortcuts.count : half.site_count;
  double off = 0.0, d = 0.0, m = 0.0;
  int32_t idx = -1;
  const double b = EvaluateCellFieldWithHalfWidth(s, sites, n, u, v, c, half.field, nullptr, &idx,
                                                  &d, &m, &off);
  // A shortened list's winner, as an index of the half's own list.
  if (shortcuts.sites && idx >= 0) idx = static_cast<int32_t>(shortcuts.sites[idx] - half.sites.data);
  if (sample) {
    sample->field = b;
    sample->distance = d;
  }
  if (!(b < 0.0) || idx < 0 || idx >= half.site_count) return 0.0;  // on a line or between cells
  if (sample) sample->site = idx;
  const CellSite& w = half.sites.data[idx];
  double cn = 1e30;
  // The neighbour search matters only where a competing edge is near
  // compared with the point's depth.
  if (w.shaped > 0 && half.source && (m - off * w.noise_weight) * 0.452 < -6.0 * b)
    cn = NeighbourDistance(*half.source, w, u, v, d, off, shortcuts.cells);
  if (sample) sample->neighbour = cn;
  return DomeHeight(s, b, cn, d, w);
}

}  // namespace

double HeightAt(const RenderSettings& s, TileScratch& half, double u, double v,
                HeightSample* sample, const HeightShortcuts& shortcuts) {
  if (half.site_count == 0) {
    if (sample) *sample = {-1, 1e30, 0.0, 0.0};
    return 0.0;
  }
  if (shortcuts.wave) DisplaceWave(s, &u, &v, *shortcuts.wave);
  else DisplaceWave(s, &u, &v);
  const double c =
      shortcuts.line ? LocalHalfLineWidth(s, u, v, shortcuts.line) : LocalHalfLineWidth(s, u, v);
  return HeightAtDisplaced(s, half, u, v, c, sample, shortcuts);
}

namespace {

// ---- the block cache and its corner grid ----------------------------------------------

constexpr double kBlock = 0.25;       // edge of a cache block, pattern units
constexpr double kSub = 0.25 / 16.0;  // edge of a sub-cell: 1/64
constexpr int32_t kCorners = 17 * 17;
constexpr int32_t kSubcells = 16 * 16;

// Block key of a coordinate, floor(4 a), clamped so that absurd coordinates
// cannot overflow the conversion. Inside the clamp the floor is the
// truncation, one less for a negative fraction: the same integer as the
// library floor, without its longer sequence on processors that have no
// rounding instruction (every pixel takes two).
int32_t BlockKey(double a) {
  const double x = 4.0 * a;
  if (x > -1073741824.0 && x < 1073741824.0) {
    const int32_t t = static_cast<int32_t>(x);
    return static_cast<double>(t) > x ? t - 1 : t;
  }
  const double f = std::floor(x);
  if (!(f > -1073741824.0)) return -1073741824;
  if (f > 1073741824.0) return 1073741824;
  return static_cast<int32_t>(f);
}

// The sub-cell row or column of a block coordinate l (in sub-cell edges),
// floor(l) clamped to 0 .. 15; on the block, where l is at least 0 and
// below 16, the floor is the truncation.
int32_t SubcellIndex(double l) {
  if (l >= 0.0 && l < 16.0) return static_cast<int32_t>(l);
  double f = std::floor(l);
  f = f < 0.0 ? 0.0 : (f > 15.0 ? 15.0 : f);
  return static_cast<int32_t>(f);
}

// Fill the block cache for block (ku, kv): its site list and, when a
// sub-cell spans at least one output pixel, an empty corner grid.
void LoadBlock(const RenderContext& context, TileScratch& tile, TileScratch& block, int32_t ku,
               int32_t kv) {
  const RenderSettings& s = context.settings;
  const PatternBox area = {ku * kBlock, kv * kBlock, (ku + 1) * kBlock, (kv + 1) * kBlock};
  GatherSites(s, GrownBy(area, s.wave_displacement * s.inv_cell_scale), tile.source, block);
  block.cache_valid = 1;
  block.cache_u = ku;
  block.cache_v = kv;
  block.subgrid_res = 0;
  if (s.line_thickness > 0.0 && 0.25 / s.pattern_per_output_pixel * 0.0625 >= 1.0) {
    GrowResize(block.corner_neighbour, kCorners);
    GrowResize(block.corner_field, kCorners);
    GrowResize(block.corner_distance, kCorners);
    GrowResize(block.corner_site, kCorners);
    GrowAssign(block.corner_done, kCorners, uint8_t{0});
    GrowAssign(block.subcell_state, kSubcells, uint8_t{0});
    // After a failed growth the grid cannot be indexed: evaluate every
    // sample of this block exactly instead.
    const bool complete = block.corner_neighbour.size >= kCorners &&
                          block.corner_field.size >= kCorners &&
                          block.corner_distance.size >= kCorners &&
                          block.corner_site.size >= kCorners && block.corner_done.size >= kCorners &&
                          block.subcell_state.size >= kSubcells;
    if (complete) block.subgrid_res = 16;
  }
}

// The exact sample at corner (i, j) of the cached block's grid, taken once.
void EnsureCorner(const RenderSettings& s, TileScratch& block, int32_t i, int32_t j,
                  const HeightShortcuts& shortcuts) {
  const int32_t c = j * 17 + i;
  if (block.corner_done.data[c]) return;
  HeightSample h;
  HeightAt(s, block, block.cache_u * kBlock + i * kSub, block.cache_v * kBlock + j * kSub, &h,
           shortcuts);
  block.corner_neighbour.data[c] = h.neighbour;
  block.corner_site.data[c] = h.site;
  block.corner_field.data[c] = h.field;
  block.corner_distance.data[c] = h.distance;
  block.corner_done.data[c] = 1;
}

// A sub-cell is interpolated only when all four corners lie in one shaped
// cell, at least two sub-cell edges inside its outline.
uint8_t DecideSubcell(const TileScratch& block, int32_t c00) {
  const int32_t corners[4] = {c00, c00 + 1, c00 + 17, c00 + 18};
  const int32_t site = block.corner_site.data[c00];
  if (site < 0 || site >= block.site_count) return 2;
  double deepest_field = block.corner_field.data[c00];
  for (int32_t c : corners) {
    if (block.corner_site.data[c] != site) return 2;
    if (block.corner_field.data[c] > deepest_field) deepest_field = block.corner_field.data[c];
  }
  if (block.sites.data[site].shaped <= 0) return 2;
  return -deepest_field >= 2.0 * kSub ? 1 : 2;
}

// ---- shortcuts that change no result ------------------------------------------------------

// What the pixels of one rectangle share on the shading thread's stack: the
// noise lattice corners of the last samples, and, for each column of 2 x 2
// sub-cell groups of the current block, the site list shortened to the
// sites that can matter inside its last group (same results, a few sites
// instead of the block's whole list). Groups of 2 x 2 balance the cost of
// shortening against the evaluations it speeds up.
constexpr int32_t kMaxSubcellList = 64;
constexpr int32_t kGroup = 2;  // sub-cells per side of one shortened list
struct SubcellList {
  uint8_t valid;
  int32_t iv;  // the group's row; its column is the slot
  int32_t count;
  CellSite* sites[kMaxSubcellList];
};
// Interpolated pixels waiting for their domes, worked out a few at a time
// (dome_heights.h).
constexpr int32_t kDomeBatch = 8;
struct PendingDomes {
  int32_t count;
  int32_t x[kDomeBatch], y[kDomeBatch];
  double field[kDomeBatch], neighbour[kDomeBatch], distance[kDomeBatch], base_radius[kDomeBatch];
};
// Pixels sampled exactly that wait for their points (the wave and the line
// width) to be worked out four at a time (pixel_points_avx2.h). They share
// one list, the block's whole list or one group's shortened one, and are
// written when four have come or before that list may change.
struct PendingPixels {
  int32_t count;
  int32_t list_key;  // kWholeList, or the group's place in the block
  TileScratch* block;
  HeightShortcuts shortcuts;
  int32_t x[kFieldLanes], y[kFieldLanes];
};
constexpr int32_t kWholeList = -1;
struct HeightWork {
  WaveNoiseCache wave;
  ValueNoiseCache line[3];
  SubcellList lists[16 / kGroup];
  PendingDomes domes;
  PendingPixels pixels;
  NeighbourCells cells;
};

// The shortened list of the group holding sub-cell (iu, iv) of the cached
// block, made on first use; null when the block's list is too short to be
// worth it or too long for the slot. The box is the group's, a hair larger
// for the rounding of which sub-cell a pixel falls in, where the wave can
// move its points.
const SubcellList* SubcellListFor(const RenderSettings& s, TileScratch& block, int32_t iu,
                                  int32_t iv, HeightWork& work) {
  const int32_t n = block.site_count;
  if (n < 8 || n > kMaxSubcellList) return nullptr;
  const int32_t gu = iu / kGroup, gv = iv / kGroup;
  SubcellList& e = work.lists[gu];
  if (e.valid && e.iv == gv) return &e;
  const double u0 = block.cache_u * kBlock + gu * kGroup * kSub;
  const double v0 = block.cache_v * kBlock + gv * kGroup * kSub;
  const double edge = kGroup * kSub;
  const PatternBox group = {u0, v0, u0 + edge, v0 + edge};
  const PatternBox box = WaveBound(s, GrownBy(group, 1e-9), work.wave);
  SiteBoxBounds bounds;
  if (!SiteBoxBoundsIn(block.field, n, &bounds)) return nullptr;  // no memory: the whole list
  for (int32_t i = 0; i < n; ++i) InitSiteBoxBounds(*block.site_refs.data[i], box, i, bounds);
  ValueNoiseCache width_noise[3] = {};
  e.count = CullSitesForBox(s, block.site_refs.data, n, box, LineWidthNoiseHigh(s, box, width_noise),
                            bounds, e.sites);
  e.iv = gv;
  e.valid = 1;
  return &e;
}

// The noise caches alone; none without work.
HeightShortcuts CachesOf(HeightWork* work) {
  return work ? HeightShortcuts{nullptr, 0, &work->wave, work->line, &work->cells} : HeightShortcuts{};
}

// The shortcuts a sample of sub-cell (iu, iv) may take; none without work.
HeightShortcuts ShortcutsFor(const RenderSettings& s, TileScratch& block, int32_t iu, int32_t iv,
                             bool in_subcell, HeightWork* work) {
  if (!work) return {};
  const SubcellList* list = in_subcell ? SubcellListFor(s, block, iu, iv, *work) : nullptr;
  return {list ? list->sites : nullptr, list ? list->count : 0, &work->wave, work->line, &work->cells};
}

// ---- pixels -----------------------------------------------------------------------------

// Works out and writes the waiting domes.
void WriteDomes(const RenderContext& context, PendingDomes& p) {
  double h[kDomeBatch];
  DomeHeights(context.settings, p.field, p.neighbour, p.distance, p.base_radius, p.count, h);
  for (int32_t k = 0; k < p.count; ++k) WriteOutputPixel(context, p.x[k], p.y[k], h[k]);
  p.count = 0;
}

// Samples and writes the waiting pixels.
void WritePixels(const RenderContext& context, HeightWork& work) {
  PendingPixels& p = work.pixels;
  if (p.count == 0) return;
  const RenderSettings& s = context.settings;
  double u[kFieldLanes], v[kFieldLanes], c[kFieldLanes];
#if NERILUNE_AVX2_LANES
  // A repeating pattern's wrapped noises stay point by point.
  if (CurrentFieldLanesTarget() == FieldLanesTarget::kAvx2 && s.tile_columns <= 0) {
    PixelPointsAvx2(context, p.x, p.y, p.count, work.wave, work.line, u, v, c);
  } else
#endif
  {
    for (int32_t k = 0; k < p.count; ++k) {
      PatternPoint q = PixelCentreToPattern(context, p.x[k], p.y[k]);
      DisplaceWave(s, &q.u, &q.v, work.wave);
      u[k] = q.u;
      v[k] = q.v;
      c[k] = LocalHalfLineWidth(s, q.u, q.v, work.line);
    }
  }
  for (int32_t k = 0; k < p.count; ++k) {
    const double h = HeightAtDisplaced(s, *p.block, u[k], v[k], c[k], nullptr, p.shortcuts);
    WriteOutputPixel(context, p.x[k], p.y[k], h);
  }
  p.count = 0;
}

// Before the list with this key is made or used: the waiting pixels of
// another list are written first, since theirs may be about to change.
void WritePixelsOfOtherLists(const RenderContext& context, HeightWork& work, int32_t list_key) {
  if (work.pixels.count > 0 && work.pixels.list_key != list_key) WritePixels(context, work);
}

// Queues pixel (x, y), to be sampled exactly against the list of the
// shortcuts with the next four.
void QueuePixel(const RenderContext& context, HeightWork& work, TileScratch& block, int32_t list_key,
                const HeightShortcuts& shortcuts, int32_t x, int32_t y) {
  PendingPixels& p = work.pixels;
  if (p.count > 0 && (p.block != &block || p.list_key != list_key || p.shortcuts.sites != shortcuts.sites ||
                      p.shortcuts.count != shortcuts.count))
    WritePixels(context, work);
  p.block = &block;
  p.list_key = list_key;
  p.shortcuts = shortcuts;
  p.x[p.count] = x;
  p.y[p.count] = y;
  if (++p.count == kFieldLanes) WritePixels(context, work);
}

// The height of pixel (x, y) through the block cache; work (null: none)
// holds what the rectangle's pixels share for the shortcuts.
// With work, an interpolated pixel or one sampled exactly is queued instead
// (false): it is written with its batch.
bool PixelHeight(const RenderContext& context, TileScratch& tile, int32_t x, int32_t y,
                 HeightWork* work, double* height) {
  const RenderSettings& s = context.settings;
  const PatternPoint p = PixelCentreToPattern(context, x, y);
  TileScratch* cache = tile.cache;
  if (!cache || !tile.source) {
    *height = HeightAt(s, tile, p.u, p.v, nullptr, CachesOf(work));
    return true;
  }
  TileScratch& block = *cache;
  const int32_t ku = BlockKey(p.u), kv = BlockKey(p.v);
  if (!(block.cache_valid == 1 && block.cache_u == ku && block.cache_v == kv)) {
    if (work) {
      // The waiting pixels need the old list; the shortened lists point
      // into it.
      WritePixels(context, *work);
      for (SubcellList& e : work->lists) e.valid = 0;
    }
    LoadBlock(context, tile, block, ku, kv);
  }
  if (block.subgrid_res <= 0) {
    if (!work) {
      *height = HeightAt(s, block, p.u, p.v, nullptr, CachesOf(work));
      return true;
    }
    QueuePixel(context, *work, block, kWholeList, CachesOf(work), x, y);
    return false;
  }

  const double lu = (p.u - ku * kBlock) / kSub, lv = (p.v - kv * kBlock) / kSub;
  const int32_t iu = SubcellIndex(lu), iv = SubcellIndex(lv);
  // A pixel of absurd coordinates (its block key clamped) lies outside the
  // sub-cell's box: it keeps the whole list.
  const bool in_subcell =
      std::fabs(lu - (iu + 0.5)) <= 0.5 + 1e-8 && std::fabs(lv - (iv + 0.5)) <= 0.5 + 1e-8;
  // State 0: not decided yet; 1: interpolated; 2: sampled exactly.
  uint8_t& state = block.subcell_state.data[iv * 16 + iu];
  if (state != 1) {
    const int32_t list_key = in_subcell ? (iv / kGroup) * 16 + iu / kGroup : kWholeList;
    if (work) WritePixelsOfOtherLists(context, *work, list_key);
    const HeightShortcuts shortcuts = ShortcutsFor(s, block, iu, iv, in_subcell, work);
    if (state == 0) {
      EnsureCorner(s, block, iu, iv, shortcuts);
      EnsureCorner(s, block, iu + 1, iv, shortcuts);
      EnsureCorner(s, block, iu, iv + 1, shortcuts);
      EnsureCorner(s, block, iu + 1, iv + 1, shortcuts);
      state = DecideSubcell(block, iv * 17 + iu);
    }
    if (state != 1) {
      if (!work) {
        *height = HeightAt(s, block, p.u, p.v, nullptr, shortcuts);
        return true;
      }
      QueuePixel(context, *work, block, list_key, shortcuts, x, y);
      return false;
    }
  }

  // Deep inside one cell: the dome from the corners' samples, interpolated.
  const int32_t c00 = iv * 17 + iu, c10 = c00 + 1, c01 = c00 + 17, c11 = c00 + 18;
  const double fu = lu - iu, fv = lv - iv;
  const auto bilinear = [&](const double* a) {
    return (1.0 - fv) * ((1.0 - fu) * a[c00] + fu * a[c10]) +
           fv * ((1.0 - fu) * a[c01] + fu * a[c11]);
  };
  const double* nb = block.corner_neighbour.data;
  const bool all_near = nb[c00] < 1e30 && nb[c10] < 1e30 && nb[c01] < 1e30 && nb[c11] < 1e30;
  const double neighbour = all_near ? bilinear(nb) : 1e30;
  const double field = bilinear(block.corner_field.data);
  const double distance = bilinear(block.corner_distance.data);
  const CellSite& site = block.sites.data[block.corner_site.data[c00]];
  if (!work) {
    *height = DomeHeight(s, field, neighbour, distance, site);
    return true;
  }
  PendingDomes& q = work->domes;
  q.x[q.count] = x;
  q.y[q.count] = y;
  q.field[q.count] = field;
  q.neighbour[q.count] = neighbour;
  q.distance[q.count] = distance;
  q.base_radius[q.count] = site.base_radius;
  if (++q.count == kDomeBatch) WriteDomes(context, q);
  return false;
}

// Shades pixel (x, y), or queues it with work.
void ShadePixel(const RenderContext& context, TileScratch& tile, int32_t x, int32_t y,
                HeightWork* work) {
  double h;
  if (PixelHeight(context, tile, x, y, work, &h)) WriteOutputPixel(context, x, y, h);
}

}  // namespace

double CachedHeight(const RenderContext& context, TileScratch& tile, int32_t x, int32_t y) {
  double h = 0.0;
  PixelHeight(context, tile, x, y, nullptr, &h);
  return h;
}

bool SortPixelsByBlock(const RenderContext& context, TileScratch& tile, int32_t x0, int32_t y0,
                       int32_t x1, int32_t y1) {

  const int64_t w = x1 - x0, h = y1 - y0, n = w * h;
  GrowResize(tile.pixel_key, static_cast<uint64_t>(n));
  GrowResize(tile.pixel_order, static_cast<uint64_t>(n));
  if (tile.pixel_key.size < static_cast<uint64_t>(n) ||
      tile.pixel_order.size < static_cast<uint64_t>(n))
    return false;
  int32_t* key = tile.pixel_key.data;
  int32_t* order = tile.pixel_order.data;
  int32_t ku_min = 1 << 30, kv_min = 1 << 30, ku_max = -(1 << 30), kv_max = -(1 << 30);
  int64_t p = 0;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x, ++p) {
      const PatternPoint q = PixelCentreToPattern(context, x, y);
      key[p] = BlockKey(q.u);
      order[p] = BlockKey(q.v);
      if (key[p] < ku_min) ku_min = key[p];
      if (key[p] > ku_max) ku_max = key[p];
      if (order[p] < kv_min) kv_min = order[p];
      if (order[p] > kv_max) kv_max = order[p];
    }
  }
  const int64_t columns = static_cast<int64_t>(ku_max) - ku_min + 1;
  const int64_t keys = columns * (static_cast<int64_t>(kv_max) + 1 - kv_min);
  if (keys > 4 * n + 64) return false;  // too spread out to be worth sorting
  for (p = 0; p < n; ++p)
    key[p] = static_cast<int32_t>((key[p] - ku_min) + (order[p] - kv_min) * columns);
  // A stable counting sort by key.
  GrowAssign(tile.key_count, static_cast<uint64_t>(keys + 1), int32_t{0});
  if (tile.key_count.size < static_cast<uint64_t>(keys + 1)) return false;
  int32_t* count = tile.key_count.data;
  for (p = 0; p < n; ++p) ++count[key[p] + 1];
  for (int64_t k = 1; k <= keys; ++k) count[k] += count[k - 1];
  for (p = 0; p < n; ++p) order[count[key[p]]++] = static_cast<int32_t>(p);
  return true;
}

void ShadeHeightRect(const RenderContext& context, TileScratch& tile, int32_t x0, int32_t y0,
                     int32_t x1, int32_t y1) {
  const int32_t w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0) return;
  if (context.evaluate_every_pixel) {
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x)
        ShadePixel(context, tile, x, y, nullptr);
    return;
  }
  HeightWork work{};
  if (SortPixelsByBlock(context, tile, x0, y0, x1, y1)) {
    const int64_t n = static_cast<int64_t>(w) * h;
    for (int64_t i = 0; i < n; ++i) {
      const int32_t p = tile.pixel_order.data[i];
      ShadePixel(context, tile, x0 + p % w, y0 + p / w, &work);
    }
  } else {
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) ShadePixel(context, tile, x, y, &work);
  }
  WritePixels(context, work);
  WriteDomes(context, work.domes);
}
