// Fine bubbles: small bubbles scattered along the lines.
//
// A square grid finer than the cells carries one jittered point per square;
// hash and bubble mask decide which are active. Each active point measures
// its room between the cells and the grown junction bubbles, which caps its
// radius. Three smoothing runs then let every bubble give way to stronger
// neighbours (larger and luckier first), each run reading only the radii of
// the run before, so the result does not depend on the order of rows.
#include "effect/pattern/fine_bubbles.h"

#include <cmath>

#include "effect/pattern/cell_field.h"
#include "effect/pattern/cell_field_lanes.h"
#include "effect/pattern/fine_bubble_passes.h"
#include "effect/pattern/half_line_width.h"
#include "effect/pattern/hash_noise.h"
#include "effect/pattern/junction_bubble_passes.h"
#include "effect/pattern/junction_bubbles.h"

namespace {

template <typename T>
T Larger(T a, T b) {
  return a > b ? a : b;
}
template <typename T>
T Smaller(T a, T b) {
  return a < b ? a : b;
}

double Clamp01(double v) {
  if (v < 0.0) return 0.0;
  return v > 1.0 ? 1.0 : v;
}

// Every per-square array holds `count` entries (a failed growth leaves one short).
// The random draw of a square lives in `priority` until it becomes the
// priority, so `rand` is not kept: one array less on the largest blocks.
bool FineArraysHold(const FineGrid& f, uint64_t count) {
  return f.x.size >= count && f.y.size >= count && f.edge_distance.size >= count && f.radius_limit.size >= count &&
         f.radius.size >= count && f.line_half_width.size >= count &&
         f.priority.size >= count && f.active.size >= count;
}

// The radius a point's room allows, before and after smoothing alike.
double FineRadius(const RenderSettings& s, double room, double lhw) {
  const double gain = s.bubble_growth + 1.0;
  const double g = Larger(room - lhw, 0.0);
  const double cap = Larger(Smaller(g * s.fine_falloff, 0.6 * s.fine_reach), 0.6 * s.fine_radius_max);
  return Smaller(GrowRamp(s, room, lhw, s.fine_radius_max, gain) / gain, cap);
}

}  // namespace

// ---- FineSeedPass ---------------------------------------------------------------------------
void FineSeedPass(const FineSeedArgs* a, int32_t i) {
  PassScratchClaim claim(a->workspace);  // held for the iteration; no array is used
  const RenderSettings& s = *a->settings;
  FineGrid& f = *a->fine;
  if (i < 0 || i >= f.rows) return;
  const uint32_t state = HashSeed(static_cast<uint32_t>(a->fine_seed));
  const int32_t row = f.origin_j + i;
  ValueNoiseCache mask_noise[2] = {};
  for (int32_t c = 0; c < f.columns; ++c) {
    const uint64_t k = static_cast<uint64_t>(i) * f.columns + c;
    const int32_t gc = f.origin_i + c;
    const uint32_t H = PeriodicLatticeHash(state, gc, row, s.fine_columns, s.fine_rows);
    // Each point stays in the middle 80 % of its square.
    const double x = ((HashDraw(H, 1) - 0.5) * 0.8 + gc + 0.5) * a->spacing;
    const double y = ((HashDraw(H, 2) - 0.5) * 0.8 + row + 0.5) * a->spacing_y;
    const double u = HashDraw(H, 3);
    uint8_t active = 0;
    if (s.bubble_strength > u) {
      const double q =
          Clamp01((BubbleMaskNoise(s, x, y, mask_noise) - (s.bubble_threshold + 0.1 - 0.25)) / 0.5);
      active = s.bubble_strength * (3.0 - 2.0 * q) * q * q > u ? 1 : 0;
    }
    f.x.data[k] = x;
    f.y.data[k] = y;
    f.active.data[k] = active;
    f.priority.data[k] = HashDraw(H, 4);  // the square's random draw, until step 6
  }
}

// ---- FineLimitPass --------------------------------------------------------------------------
// Neighbouring squares of a row mostly see the same sites: their fields are
// evaluated together, a few at a time (cell_field_lanes.h), as long as the
// list stays the same. The list is copied, since the next square's is
// built where this one's was.
class FieldBatch {
 public:
  FieldBatch(const RenderSettings& s, FineGrid& f, FieldScratch& field) : s_(s), f_(f), field_(field) {}

  bool Holds(CellSite* const* list, int32_t n) const {
    if (n != n_) return false;
    for (int32_t t = 0; t < n; ++t)
      if (list[t] != list_[t]) return false;
    return true;
  }

  // A new list (at most 64 sites): what is pending goes first.
  void Start(CellSite* const* list, int32_t n) {
    Flush();
    n_ = n;
    for (int32_t t = 0; t < n; ++t) list_[t] = list[t];
  }

  void Add(uint64_t k, double x, double y, double half_width, double line_half_width) {
    k_[size_] = k;
    x_[size_] = x;
    y_[size_] = y;
    c_[size_] = half_width;
    lhw_[size_] = line_half_width;
    if (++size_ == kFieldLanes) Flush();
  }

  void Flush() {
    if (size_ == 0) return;
    double e[kFieldLanes], gradient[kFieldLanes];
    EvaluateCellFieldLanes(s_, list_, n_, x_, y_, c_, size_, field_, e, gradient);
    for (int32_t j = 0; j < size_; ++j) {
      f_.edge_distance.data[k_[j]] = e[j];
      f_.line_half_width.data[k_[j]] = lhw_[j];
      f_.radius_limit.data[k_[j]] = FineRadius(s_, e[j], lhw_[j]);
    }
    size_ = 0;
  }

 private:
  const RenderSettings& s_;
  FineGrid& f_;
  FieldScratch& field_;
  CellSite* list_[64];
  int32_t n_ = -1;
  int32_t size_ = 0;
  uint64_t k_[kFieldLanes];
  double x_[kFieldLanes], y_[kFieldLanes], c_[kFieldLanes], lhw_[kFieldLanes];
};

void FineLimitPass(const FineLimitArgs* a, int32_t i) {
  PassScratchClaim claim(a->workspace);
  const RenderSettings& s = *a->settings;
  const BandWorkspace& ws = *a->workspace;
  FineGrid& f = *a->fine;
  if (i < 0 || i >= f.rows) return;
  PassScratch& scratch = claim.scratch();
  if (scratch.cell_refs.size < 64) GrowResize(scratch.cell_refs, 64);
  if (scratch.cell_refs.size < 64) return;  // no memory: the row keeps its zeros
  CellSite** list = scratch.cell_refs.data;
  const uint64_t bubbles = Smaller(ws.bubbles.size, ws.bubble_cells_grown.size);
  // The row's points mostly share their lattice cell with the one before:
  // the 5 x 5 block at the head of the list is gathered again only when the
  // cell changes (bubbles are appended after it afresh for every point), and
  // the line-width noise keeps its lattice corners.
  CellBlockCache block;
  ValueNoiseCache width_noise[3] = {};
  FieldBatch batch(s, f, scratch.field);

  for (int32_t c = 0; c < f.columns; ++c) {
    const uint64_t k = static_cast<uint64_t>(i) * f.columns + c;
    if (!f.active.data[k]) continue;
    const double px = f.x.data[k], py = f.y.data[k];
    if (px < a->bounds_min_x - s.fine_extent || px > a->bounds_max_x + s.fine_extent ||
        py < a->bounds_min_y - s.fine_extent || py > a->bounds_max_y + s.fine_extent)
      continue;

    // Well inside a cell's inner disc there is no line to sit on.
    const int32_t n_cells = block.Gather(ws, px, py, list);
    bool inside = false;
    for (int32_t t = 0; t < n_cells && !inside; ++t) {
      const CellSite& cell = *list[t];
      const double dx = px - cell.x, dy = py - cell.y;
      const double inner = cell.min_radius - 0.03;
      inside = cell.min_radius > 0.03 && inner * inner > dx * dx + dy * dy;
    }
    if (inside) continue;

    int32_t n = n_cells;
    const int32_t h = QueryBubbleGrid(ws, px, py, a->grown_max + 0.12 + 1e-9, scratch);
    if (h > 0 && n_cells <= 63) {
      for (int32_t t = 0; t < h && n < 64; ++t) {
        const int32_t g = scratch.bubble_hits.data[t];
        if (g < 0 || static_cast<uint64_t>(g) >= bubbles) continue;
        const BubbleRecord& b = ws.bubbles.data[g];
        if (!(b.grown_radius > 0.0)) continue;
        const double dx = px - b.x, dy = py - b.y;
        const double reach = b.grown_radius + 0.12;
        if (reach * reach > dx * dx + dy * dy) list[n++] = ws.bubble_cells_grown.data + g;
      }
    }
    const double width = LineWidthNoise(s, px, py, width_noise);
    if (!batch.Holds(list, n)) batch.Start(list, n);
    batch.Add(k, px, py, HalfLineWidth(s, width), s.line_thickness * s.rim_mid * width);
  }
  batch.Flush();
}

// ---- FineSmoothPass -------------------------------------------------------------------------
void FineSmoothPass(const FineSmoothArgs* a, int32_t i) {
  PassScratchClaim claim(a->workspace);  // held for the iteration; no array is used
  const RenderSettings& s = *a->settings;
  const FineGrid& f = *a->fine;
  if (i < 0 || i >= f.rows) return;
  const int32_t R = a->reach_cells;
  const double m = a->smooth_margin;
  const double frm = a->fine_radius_max;
  for (int32_t c = 0; c < f.columns; ++c) {
    const uint64_t k = static_cast<uint64_t>(i) * f.columns + c;
    if (!f.active.data[k] || !(f.radius_limit.data[k] > 0.0)) continue;
    const double px = f.x.data[k], py = f.y.data[k];
    if (px < a->window_min_x - m || px > a->window_max_x + m || py < a->window_min_y - m ||
        py > a->window_max_y + m)
      continue;

    // Room left by stronger (lower priority) neighbours, from their radii of
    // the previous run.
    const double own_priority = f.priority.data[k];
    const double lhw = f.line_half_width.data[k];
    double u = f.edge_distance.data[k];
    const int32_t r0 = Larger(i - R, 0), r1 = Smaller(i + R, f.rows - 1);
    const int32_t c0 = Larger(c - R, 0), c1 = Smaller(c + R, f.columns - 1);
    for (int32_t r = r0; r <= r1; ++r) {
      for (int32_t cc = c0; cc <= c1; ++cc) {
        const uint64_t q = static_cast<uint64_t>(r) * f.columns + cc;
        if (q == k || !f.active.data[q] || !(f.priority.data[q] < own_priority)) continue;
        const double rn = a->input[q];
        const double t = Clamp01(rn / frm);
        const double dx = px - f.x.data[q], dy = py - f.y.data[q];
        const double room = (1.0 - (3.0 - 2.0 * t) * t * t) * lhw + std::sqrt(dx * dx + dy * dy) - rn;
        u = Smaller(u, room);
      }
    }
    a->output[k] = Smaller(FineRadius(s, u, lhw), f.radius_limit.data[k]);
  }
}

// ---- stage driver ----------------------------------------------------------------------------
void RunFineBubbleStage(const RenderSettings& s, BandWorkspace* ws, const BlockGeometry& block,
                        const PassRunner& runner, int32_t* pass_error) {
  FineGrid& f = ws->fine;
  f.count = 0;
  f.radius_peak = 0.0;

  // 1. The grid around the block, reaching fine_extent beyond it.
  const double sp = s.fine_spacing, sp_y = s.fine_spacing_y;
  const double oi = std::floor((block.bounds_min_x - s.fine_extent - 0.1) / sp);
  const double oj = std::floor((block.bounds_min_y - s.fine_extent - 0.1) / sp_y);
  const double ci = std::floor((block.bounds_max_x + s.fine_extent + 0.1) / sp) - oi + 1.0;
  const double cj = std::floor((block.bounds_max_y + s.fine_extent + 0.1) / sp_y) - oj + 1.0;
  // A block is about 48 cells wide, a few thousand squares per side at
  // most; anything else is a broken frame and gets no fine bubbles.
  if (!(ci >= 1.0 && cj >= 1.0 && ci * cj < 1e9 && std::fabs(oi) < 2e9 && std::fabs(oj) < 2e9))
    return;
  f.spacing = sp;
  f.spacing_y = sp_y;
  f.origin_i = static_cast<int32_t>(oi);
  f.origin_j = static_cast<int32_t>(oj);
  f.columns = static_cast<int32_t>(ci);
  f.rows = static_cast<int32_t>(cj);
  const uint64_t count = static_cast<uint64_t>(f.columns) * static_cast<uint64_t>(f.rows);

  // 2. Every array zeroed, so squares a pass skips stay 0.
  GrowAssign(f.x, count, 0.0);
  GrowAssign(f.y, count, 0.0);
  GrowAssign(f.edge_distance, count, 0.0);
  GrowAssign(f.radius_limit, count, 0.0);
  GrowAssign(f.radius, count, 0.0);
  GrowAssign(f.line_half_width, count, 0.0);
  GrowAssign(f.priority, count, 0.0);
  GrowAssign(f.active, count, static_cast<uint8_t>(0));
  GrowAssign(f.radius_next, count, 0.0);
  if (!FineArraysHold(f, count) || f.radius_next.size < count) {
    f.rows = 0;  // nothing for the passes, nothing for the shading
    f.columns = 0;
    return;
  }
  f.count = static_cast<int32_t>(count);

  // 3. Points.
  const FineSeedArgs seed{&s, ws, &f, static_cast<int32_t>(static_cast<uint32_t>(s.seed) ^ 0xA200u), sp, sp_y};
  FanOutPass<FineSeedArgs, FineSeedPass>(runner, f.rows, seed, pass_error);

  // 4. The junction bubbles at their grown radii.
  const uint64_t bubbles = ws->bubbles.size;
  FillBubbleSites(s, ws, ws->bubble_cells_grown, true);
  double g_max = 0.0;
  for (uint64_t k = 0; k < bubbles; ++k) g_max = Larger(g_max, ws->bubbles.data[k].grown_radius);

  // 5. Radius limits from the room at each point.
  const FineLimitArgs limit{&s,
                            ws,
                            &f,
                            block.bounds_min_x,
                            block.bounds_max_x,
                            block.bounds_min_y,
                            block.bounds_max_y,
                            ws->cell_i0,
                            ws->cell_j0,
                            ws->cell_columns,
                            ws->cell_rows,
                            g_max};
  FanOutPass<FineLimitArgs, FineLimitPass>(runner, f.rows, limit, pass_error);

  // 6. Priorities: lower is stronger, so large and lucky bubbles go first.
  // (The draw was kept in priority.)
  for (uint64_t k = 0; k < count; ++k)
    f.priority.data[k] = -(0.15 * f.priority.data[k] + f.radius_limit.data[k] / s.fine_radius_max);

  // 7, 8. Three smoothing runs alternating between the two radius arrays.
  GrowAssign(f.radius_next, count, 0.0);
  // A square's larger side widens the reach, its smaller side counts how
  // many squares that is (the two are one fine_spacing unless the pattern
  // repeats).
  const double sp_min = sp_y < sp ? sp_y : sp, sp_max = sp_y < sp ? sp : sp_y;
  const double step = 2.0 * s.fine_reach + sp_max;
  const int32_t reach = static_cast<int32_t>(std::ceil(step / sp_min));
  const double* input = f.radius_limit.data;
  for (int k = 0; k < 3; ++k) {
    GrowArray<double>& out = k == 1 ? f.radius : f.radius_next;
    GrowAssign(out, count, 0.0);
    if (out.size < count) {  // cannot happen within the capacity checked above
      f.count = 0;
      return;
    }
    const FineSmoothArgs smooth{&s,
                                ws,
                                &f,
                                block.bounds_min_x - s.fine_margin,
                                block.bounds_max_x + s.fine_margin,
                                block.bounds_min_y - s.fine_margin,
                                block.bounds_max_y + s.fine_margin,
                                (2 - k) * step,
                                reach,
                                input,
                                out.data,
                                s.fine_radius_max};
    FanOutPass<FineSmoothArgs, FineSmoothPass>(runner, f.rows, smooth, pass_error);
    input = out.data;
  }

  // 9. The last run wrote radius_next: make it the result.
  const GrowArray<double> last = f.radius_next;
  f.radius_next = f.radius;
  f.radius = last;

  // 10. Largest final radius, for the shading's gather margin.
  double peak = 0.0;
  for (uint64_t k = 0; k < count; ++k) peak = Larger(peak, f.radius.data[k]);
  f.radius_peak = peak;
}
