// The cell field: depth of a point inside the nearest cell, after the line
// between cells has been cut away.
//
// Each candidate site P blends its own outline (priority = radius - distance)
// with first-order estimates of the distance to the bisectors between P and
// its two nearest rivals. Sites are visited best-first by priority; shaped
// sites start with an upper bound of their outline and are interpolated only
// when they could become the best candidate or one of the two nearest rivals,
// which keeps atan2 and the Catmull-Rom step off most sites of a long list
// (a short one is interpolated up front). The result is exactly that of
// resolving every site first.
#include "effect/pattern/cell_field.h"

#include <cmath>
#include <limits>

#include "effect/pattern/cell_field_lanes.h"
#include "effect/pattern/edge_estimate_beyond.h"
#include "effect/pattern/half_line_width.h"
#include "effect/pattern/hash_noise.h"
#include "effect/pattern/lattice_spacing.h"
#include "effect/pattern/outline_profile.h"

namespace {

// Raw views of the scratch arrays for one evaluation.
struct FieldArrays {
  double* value;
  double* priority;
  double* dir_x;
  double* dir_y;
  double* distance;
  double* value_floor;
  double* priority_ceiling;
  uint8_t* visited;
  uint8_t* resolved;
};

// Interpolate the outline toward the site's direction.
__attribute__((always_inline)) inline void ResolveSite(const CellSite& site, const FieldArrays& a,
                                                       int32_t i) {
  const double r = OutlineRadius(site.profile, OutlinePositionToward(a.dir_x[i], a.dir_y[i]));
  const double dist = a.distance[i];
  a.value[i] = (dist - r) * site.field_scale;
  a.priority[i] = r - dist;
  a.priority_ceiling[i] = a.priority[i];  // the site's key from now on
  a.resolved[i] = 1;
}

// The two smallest edge estimates, ordered by value, then by site index.
struct TwoSmallest {
  double m1 = 1e9, m2 = 1e9;
  int32_t i1 = -1, i2 = -1;
  double g1x = 0.0, g1y = 0.0, s1 = 1.0;
  double g2x = 0.0, g2y = 0.0, s2 = 1.0;

  void Offer(double m, int32_t j, double gx, double gy, double s) {
    if (m < m1 || (m == m1 && j < i1)) {
      m2 = m1;
      i2 = i1;
      g2x = g1x;
      g2y = g1y;
      s2 = s1;
      m1 = m;
      i1 = j;
      g1x = gx;
      g1y = gy;
      s1 = s;
    } else if (m < m2 || (m == m2 && j < i2)) {
      m2 = m;
      i2 = j;
      g2x = gx;
      g2y = gy;
      s2 = s;
    }
  }
};

// Distances, directions and either exact values (circles, and a point on a
// centre) or outline bounds (shaped sites, resolved only when needed).
__attribute__((always_inline)) inline void StartSites(CellSite* const* sites, int32_t n, double x,
                                                      double y, const FieldArrays& a) {
  for (int32_t i = 0; i < n; ++i) {
    const CellSite& s = *sites[i];
    const double dx = x - s.x, dy = y - s.y;
    const double dist = std::sqrt(dx * dx + dy * dy);
    a.visited[i] = 0;
    a.distance[i] = dist;
    if (dist < 1e-12) {
      a.dir_x[i] = 0.0;
      a.dir_y[i] = 0.0;
      a.value[i] = -s.base_radius * s.field_scale;
      a.priority[i] = s.base_radius;
      a.priority_ceiling[i] = s.base_radius;
      a.resolved[i] = 1;
      continue;
    }
    a.dir_x[i] = dx / dist;
    a.dir_y[i] = dy / dist;
    if (s.shaped <= 0) {
      a.value[i] = (dist - s.base_radius) * s.field_scale;
      a.priority[i] = s.base_radius - dist;
      a.priority_ceiling[i] = a.priority[i];
      a.resolved[i] = 1;
    } else {
      const double bound = OutlineRadiusCeiling(s) + 1e-9;
      a.resolved[i] = 0;
      a.value_floor[i] = (dist - bound) * s.field_scale;
      a.priority_ceiling[i] = bound - dist;
    }
  }
  if (n <= kEagerSites) {
    for (int32_t i = 0; i < n; ++i)
      if (!a.resolved[i]) ResolveSite(*sites[i], a, i);
  }
}

// a. The best unvisited candidate, or -1 when none is left; an unresolved
//    one is resolved and the choice made again, since its key can only
//    fall. priority_ceiling holds every site's key: the ceiling while
//    unresolved, the priority once resolved, minus infinity once visited.
__attribute__((always_inline)) inline int32_t NextCandidate(CellSite* const* sites, int32_t n,
                                                            const FieldArrays& a) {
  for (;;) {
    int32_t best = -1;
    double best_key = -1e9;
    for (int32_t i = 0; i < n; ++i) {
      const double key = a.priority_ceiling[i];
      if (key > best_key) {
        best_key = key;
        best = i;
      }
    }
    if (best < 0 || a.resolved[best]) return best;
    ResolveSite(*sites[best], a, best);
  }
}

// The first-order estimate of the distance from the point to the bisector
// between the candidate (field scale fs, direction (dx, dy)) and a rival j:
// its gradient and its divisor, never below 0.15 of the two field scales.
struct EdgeTerm {
  double gx, gy, divisor;
};
__attribute__((always_inline)) inline EdgeTerm EdgeTermOf(const CellSite& rival, const FieldArrays& a,
                                                          int32_t j, double fs, double dx, double dy) {
  const double gx = rival.field_scale * a.dir_x[j] - fs * dx;
  const double gy = rival.field_scale * a.dir_y[j] - fs * dy;
  const double length = std::sqrt(gx * gx + gy * gy);
  const double floor = (fs + rival.field_scale) * 0.15;
  return {gx, gy, floor > length ? floor : length};
}

// c., d. The two nearest rivals of the candidate: every resolved rival,
//    then the unresolved ones whose lower bound could enter the two (only
//    those are resolved).
__attribute__((always_inline)) inline TwoSmallest NearestRivals(CellSite* const* sites, int32_t n,
                                                                int32_t candidate,
                                                                const FieldArrays& a) {
  const CellSite& own = *sites[candidate];
  const double fs = own.field_scale;
  const double dx = a.dir_x[candidate], dy = a.dir_y[candidate];
  const double value = a.value[candidate];
  const double bias = own.edge_bias;
  const double fs_magnitude = std::fabs(fs);
  TwoSmallest two;
  for (int32_t j = 0; j < n; ++j) {
    if (j == candidate || !a.resolved[j]) continue;
    const CellSite& rival = *sites[j];
    if (EstimateBeyond(a.value[j] - value, two.m2, rival.edge_bias, bias,
                       fs_magnitude + std::fabs(rival.field_scale)))
      continue;
    const EdgeTerm edge = EdgeTermOf(rival, a, j, fs, dx, dy);
    const double m = (a.value[j] - value) / edge.divisor + rival.edge_bias - bias;
    two.Offer(m, j, edge.gx, edge.gy, edge.divisor);
  }
  for (int32_t j = 0; j < n; ++j) {
    if (j == candidate || a.resolved[j]) continue;
    const CellSite& rival = *sites[j];
    if (EstimateBeyond(a.value_floor[j] - value, two.m2, rival.edge_bias, bias,
                       fs_magnitude + std::fabs(rival.field_scale)))
      continue;
    const EdgeTerm edge = EdgeTermOf(rival, a, j, fs, dx, dy);
    const double bound = (a.value_floor[j] - value) / edge.divisor + rival.edge_bias - bias;
    if (bound > two.m2) continue;
    ResolveSite(rival, a, j);
    const double m = (a.value[j] - value) / edge.divisor + rival.edge_bias - bias;
    two.Offer(m, j, edge.gx, edge.gy, edge.divisor);
  }
  return two;
}

// e., f. How deep the point lies inside the candidate's cell: the two
//    nearest bisectors blended at the corner between them, the line cut
//    from that, and the result blended with the candidate's own outline
//    (priority). The weights are those of the two blends, for the gradient.
struct BlendedDepth {
  double value;
  double corner_weight;  // of the nearest bisector against the second
  double outline_weight;  // of the outline against the bisectors
};
__attribute__((always_inline)) inline BlendedDepth BlendDepth(const RenderSettings& settings,
                                                              const CellSite& own, double priority,
                                                              const TwoSmallest& rivals,
                                                              double half_width) {
  const double half_base = 0.6 * own.base_radius;
  const double corner_width = half_base < settings.corner_round ? half_base : settings.corner_round;
  double bisectors = rivals.m1, corner_weight = 1.0;
  if (rivals.i2 >= 0) {
    const SmoothMinResult corner = SmoothMin(rivals.m1, rivals.m2, corner_width);
    bisectors = corner.value;
    corner_weight = corner.weight_a;
  }
  const double shape_width = half_base < settings.shape_blend ? half_base : settings.shape_blend;
  const double cut = bisectors - own.noise_weight * half_width;
  const SmoothMinResult shape = SmoothMin(priority, cut, shape_width);
  return {shape.value, corner_weight, shape.weight_a};
}

// The gradient of the blended depth at the point: the outline's part points
// straight at the centre, the bisectors' part along their two gradients.
void DepthGradient(const TwoSmallest& rivals, const BlendedDepth& depth, double dx, double dy,
                   double* gx, double* gy) {
  double bx = 0.0, by = 0.0;
  const double o = depth.corner_weight;
  if (rivals.i1 >= 0) {
    bx = o * rivals.g1x / rivals.s1;
    by = o * rivals.g1y / rivals.s1;
  }
  if (rivals.i2 >= 0) {
    bx += (1.0 - o) * rivals.g2x / rivals.s2;
    by += (1.0 - o) * rivals.g2y / rivals.s2;
  }
  const double w = depth.outline_weight;
  *gx = w * (-dx) + (1.0 - w) * bx;
  *gy = w * (-dy) + (1.0 - w) * by;
}

}  // namespace

uint64_t FieldScratchCapacity(const FieldScratch& s) {
  uint64_t n = s.site_value.size;
  if (s.site_priority.size < n) n = s.site_priority.size;
  if (s.dir_x.size < n) n = s.dir_x.size;
  if (s.dir_y.size < n) n = s.dir_y.size;
  if (s.site_distance.size < n) n = s.site_distance.size;
  if (s.value_floor.size < n) n = s.value_floor.size;
  if (s.priority_ceiling.size < n) n = s.priority_ceiling.size;
  if (s.visited.size < n) n = s.visited.size;
  if (s.resolved.size < n) n = s.resolved.size;
  return n;
}

void ReserveFieldScratch(FieldScratch& scratch, int32_t n) {
  if (n < 0 || scratch.site_value.size >= static_cast<uint64_t>(n)) return;
  const uint64_t m = n > 256 ? static_cast<uint64_t>(n) : 256u;
  GrowResize(scratch.site_value, m);
  GrowResize(scratch.site_priority, m);
  GrowResize(scratch.dir_x, m);
  GrowResize(scratch.dir_y, m);
  GrowResize(scratch.site_distance, m);
  GrowResize(scratch.value_floor, m);
  GrowResize(scratch.priority_ceiling, m);
  GrowResize(scratch.visited, m);
  GrowResize(scratch.resolved, m);
}

double EvaluateCellField(const RenderSettings& settings, CellSite* const* sites, int32_t n,
                         double x, double y, FieldScratch& scratch, double* gradient_norm,
                         int32_t* nearest_index, double* nearest_distance, double* nearest_edge,
                         double* line_offset) {
  // The half line width is needed only when there is a site to cut it from.
  const double c = n < 1 ? 0.0 : LocalHalfLineWidth(settings, x, y);
  return EvaluateCellFieldWithHalfWidth(settings, sites, n, x, y, c, scratch, gradient_norm,
                                        nearest_index, nearest_distance, nearest_edge,
                                        line_offset);
}

double EvaluateCellFieldWithHalfWidth(const RenderSettings& settings, CellSite* const* sites,
                                      int32_t n, double x, double y, double c,
                                      FieldScratch& scratch, double* gradient_norm,
                                      int32_t* nearest_index, double* nearest_distance,
                                      double* nearest_edge, double* line_offset) {
  if (nearest_index) *nearest_index = -1;
  if (nearest_distance) *nearest_distance = 0.0;
  if (nearest_edge) *nearest_edge = 1e9;
  if (n < 1) {
    if (gradient_norm) *gradient_norm = 1.0;
    return 1e9;
  }
  if (line_offset) *line_offset = c;
  ReserveFieldScratch(scratch, n);
  // After a failed growth the scratch may be short; the frame is already
  // out of memory, so evaluate only the sites that fit.
  const uint64_t usable = FieldScratchCapacity(scratch);
  if (usable < static_cast<uint64_t>(n)) n = static_cast<int32_t>(usable);
  if (n < 1) {
    if (gradient_norm) *gradient_norm = 1.0;
    return 1e9;
  }
  const FieldArrays a{scratch.site_value.data,    scratch.site_priority.data,
                      scratch.dir_x.data,         scratch.dir_y.data,
                      scratch.site_distance.data, scratch.value_floor.data,
                      scratch.priority_ceiling.data, scratch.visited.data,
                      scratch.resolved.data};
  StartSites(sites, n, x, y, a);

  double deepest = -1e9;  // the best blended depth so far
  double gx = 0.0, gy = 0.0;
  for (int32_t iter = 0; iter < n; ++iter) {
    const int32_t candidate = NextCandidate(sites, n, a);
    if (candidate < 0) break;
    // b. No remaining site can beat the current best.
    const double priority = a.priority[candidate];
    if (deepest >= priority) break;
    a.visited[candidate] = 1;
    a.priority_ceiling[candidate] = -std::numeric_limits<double>::infinity();

    const TwoSmallest rivals = NearestRivals(sites, n, candidate, a);
    const BlendedDepth depth = BlendDepth(settings, *sites[candidate], priority, rivals, c);
    // g. Keep the deepest.
    if (depth.value > deepest) {
      if (nearest_index) *nearest_index = candidate;
      if (nearest_distance) *nearest_distance = a.distance[candidate];
      if (nearest_edge) *nearest_edge = rivals.m1;
      if (gradient_norm)
        DepthGradient(rivals, depth, a.dir_x[candidate], a.dir_y[candidate], &gx, &gy);
      deepest = depth.value;
    }
  }

  if (gradient_norm) *gradient_norm = std::sqrt(gx * gx + gy * gy);
  return -deepest;
}

namespace {

// The lattice cell (col, row) a point lies in; false far outside any
// lattice (or for a NaN), where the gather finds nothing.
bool LatticeCellOf(double x, double y, int32_t* col, int32_t* row) {
  const double fr = std::floor(y / kLatticeRowSpacing);
  if (!(fr > -1e9 && fr < 1e9)) return false;
  *row = static_cast<int32_t>(fr);
  const double fc = std::floor(x / kLatticeColumnSpacing - 0.5 * (*row & 1));
  if (!(fc > -1e9 && fc < 1e9)) return false;
  *col = static_cast<int32_t>(fc);
  return true;
}

int32_t GatherCellBlockAround(const BandWorkspace& workspace, int32_t col, int32_t row,
                              CellSite** out) {
  const int32_t columns = workspace.cell_columns, rows = workspace.cell_rows;
  int32_t count = 0;
  for (int32_t dr = -2; dr <= 2; ++dr) {
    const int64_t r = static_cast<int64_t>(row) + dr - workspace.cell_j0;
    if (r < 0 || r >= rows) continue;
    for (int32_t dc = -2; dc <= 2; ++dc) {
      const int64_t cc = static_cast<int64_t>(col) + dc - workspace.cell_i0;
      if (cc < 0 || cc >= columns) continue;
      const uint64_t k = static_cast<uint64_t>(r * columns + cc);
      if (k >= workspace.cells.size) continue;  // the cell array could not grow
      out[count++] = workspace.cells.data + k;
    }
  }
  return count;
}

}  // namespace

int32_t GatherCellBlock(const BandWorkspace& workspace, double x, double y, CellSite** out) {
  int32_t col, row;
  return LatticeCellOf(x, y, &col, &row) ? GatherCellBlockAround(workspace, col, row, out) : 0;
}

int32_t CellBlockCache::Gather(const BandWorkspace& workspace, double x, double y,
                               CellSite** out) {
  int32_t c, r;
  if (!LatticeCellOf(x, y, &c, &r)) {
    valid = false;
    return count = 0;
  }
  if (!valid || c != col || r != row) {
    count = GatherCellBlockAround(workspace, c, r, out);
    col = c;
    row = r;
    valid = true;
  }
  return count;
}

double FieldAtPoint(const FieldContext& context, double x, double y, FieldScratch& scratch) {
  CellSite* block[25];
  const int32_t n = GatherCellBlock(*context.workspace, x, y, block);
  return EvaluateCellField(*context.settings, block, n, x, y, scratch, nullptr, nullptr, nullptr,
                           nullptr, nullptr);
}

double FieldProbe::At(double x, double y, FieldScratch& scratch, double* width) {
  const RenderSettings& s = *context_.settings;
  const int32_t n = block_.Gather(*context_.workspace, x, y, list_);
  // A point off every lattice has no site to cut a line from: no width,
  // unless the caller asks for it.
  const double w = n > 0 || width ? LineWidthNoise(s, x, y, width_noise_) : 0.0;
  if (width) *width = w;
  const double c = n < 1 ? 0.0 : HalfLineWidth(s, w);
  return EvaluateCellFieldWithHalfWidth(s, list_, n, x, y, c, scratch, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void FieldProbe::AtRun(const double* x, const double* y, int32_t count, FieldScratch& scratch, double* out) {
  const RenderSettings& s = *context_.settings;
  for (int32_t k = 0; k < count;) {
    const int32_t n = block_.Gather(*context_.workspace, x[k], y[k], list_);
    // The points from k on that lie in the same lattice cell share its
    // block: a few of them are evaluated together.
    double c[kFieldLanes];
    int32_t m = 0;
    do {
      const double w = n > 0 ? LineWidthNoise(s, x[k + m], y[k + m], width_noise_) : 0.0;
      c[m] = n < 1 ? 0.0 : HalfLineWidth(s, w);
      ++m;
    } while (m < kFieldLanes && k + m < count && n > 0 && block_.Holds(x[k + m], y[k + m]));
    double gradient[kFieldLanes];
    EvaluateCellFieldLanes(s, list_, n, x + k, y + k, c, m, scratch, out + k, gradient);
    k += m;
  }
}

bool CellBlockCache::Holds(double x, double y) const {
  int32_t c, r;
  return valid && LatticeCellOf(x, y, &c, &r) && c == col && r == row;
}

int32_t QueryBubbleGrid(const BandWorkspace& workspace, double x, double y, double r,
                        PassScratch& scratch) {
  const BubbleGrid& grid = workspace.bubble_grid;
  if (grid.columns <= 0 || grid.rows <= 0) return 0;
  // Index ranges in doubles first, so far-away squares never overflow a cast.
  const double cs = grid.cell_size;
  double r0 = std::floor((y - r - grid.min_y) / cs), r1 = std::floor((y + r - grid.min_y) / cs);
  double c0 = std::floor((x - r - grid.min_x) / cs), c1 = std::floor((x + r - grid.min_x) / cs);
  if (r0 < 0.0) r0 = 0.0;
  if (r1 > grid.rows - 1.0) r1 = grid.rows - 1.0;
  if (!(r0 <= r1)) return 0;
  if (c0 < 0.0) c0 = 0.0;
  if (c1 > grid.columns - 1.0) c1 = grid.columns - 1.0;
  if (!(c0 <= c1)) return 0;
  const int32_t row0 = static_cast<int32_t>(r0), row1 = static_cast<int32_t>(r1);
  const int32_t col0 = static_cast<int32_t>(c0), col1 = static_cast<int32_t>(c1);

  const uint64_t buckets = static_cast<uint64_t>(grid.columns) * static_cast<uint64_t>(grid.rows);
  if (grid.bucket_start.size < buckets + 1) return 0;  // the grid could not be built
  GrowArray<int32_t>& hits = scratch.bubble_hits;
  int32_t count = 0;
  bool full = false;  // no memory for more hits: keep what fits
  for (int32_t row = row0; row <= row1 && !full; ++row) {
    for (int32_t col = col0; col <= col1 && !full; ++col) {
      const uint64_t b = static_cast<uint64_t>(row) * grid.columns + col;
      const int32_t begin = grid.bucket_start.data[b], end = grid.bucket_start.data[b + 1];
      for (int32_t k = begin; k < end; ++k) {
        if (k < 0 || static_cast<uint64_t>(k) >= grid.bucket_items.size) break;
        if (static_cast<uint64_t>(count) >= hits.size) {
          GrowResize(hits, hits.size + 64);
          if (static_cast<uint64_t>(count) >= hits.size) {
            full = true;
            break;
          }
        }
        hits.data[count++] = grid.bucket_items.data[k];
      }
    }
  }
  // Insertion sort: the lists are short and mostly in order already.
  for (int32_t i = 1; i < count; ++i) {
    const int32_t v = hits.data[i];
    int32_t j = i - 1;
    while (j >= 0 && hits.data[j] > v) {
      hits.data[j + 1] = hits.data[j];
      --j;
    }
    hits.data[j + 1] = v;
  }
  return count;
}
