// Junction bubbles: circles in the open gaps where three cells meet.
//
// Every junction stored by the cell pass is scanned once, by the interior
// cell that owns it. Its vertex is the centre of the circle tangent to the
// three cells' weight circles, so it depends only on the three cells and
// every block that sees the junction finds the same one. A hash of the three
// cells and the bubble mask decide whether it gets a bubble; the bubble is
// then pulled into the open part of the gap and sized from the room there.
// After compaction and bucketing, each bubble shrinks away from overlapping
// bubbles of lower rank, which keep their size.
#include "effect/pattern/junction_bubbles.h"

#include <cmath>

#include "effect/pattern/cell_field.h"
#include "effect/pattern/hash_noise.h"
#include "effect/pattern/junction_bubble_passes.h"
#include "effect/pattern/pi.h"

namespace {

double Clamp01(double v) {
  if (v < 0.0) return 0.0;
  return v > 1.0 ? 1.0 : v;
}

// The cell (col, row) of the grid, or null when it lies outside the grid or
// beyond the cells the array holds.
const CellSite* CellAt(const BandWorkspace& ws, int32_t cell_i0, int32_t cell_j0,
                       int32_t columns, int32_t rows, int32_t col, int32_t row) {
  const int64_t c = static_cast<int64_t>(col) - cell_i0;
  const int64_t r = static_cast<int64_t>(row) - cell_j0;
  if (c < 0 || c >= columns || r < 0 || r >= rows) return nullptr;
  const uint64_t k = static_cast<uint64_t>(r * columns + c);
  return k < ws.cells.size ? ws.cells.data + k : nullptr;
}

// Weight of the site of (col, row); false when the site arrays do not hold it.
bool SiteWeight(const BubbleScanArgs& a, int32_t col, int32_t row, double* w) {
  const int64_t c = static_cast<int64_t>(col) - a.site_i0;
  const int64_t r = static_cast<int64_t>(row) - a.site_j0;
  if (c < 0 || c >= a.site_columns || r < 0) return false;
  const uint64_t k = static_cast<uint64_t>(r * a.site_columns + c);
  if (k >= a.workspace->site_weight.size) return false;
  *w = a.workspace->site_weight.data[k];
  return true;
}

struct Point {
  double x, y;
};

// Centre of the circle externally tangent to the circles (O, N), (Q, M) and
// (P, Rp). X = X0 + r D solves the two linear equations of the differences;
// |X - O| = r + N then gives r. Returns false when there is no usable root.
bool TangentVertex(Point O, Point Q, Point P, double N, double M, double Rp, Point* V) {
  const double det = 4.0 * ((Q.x - O.x) * (P.y - O.y) - (Q.y - O.y) * (P.x - O.x));
  if (std::fabs(det) < 1e-12) return false;  // collinear sites
  const double a11 = 2.0 * (Q.x - O.x), a12 = 2.0 * (Q.y - O.y);
  const double a21 = 2.0 * (P.x - O.x), a22 = 2.0 * (P.y - O.y);
  const double oo = O.x * O.x + O.y * O.y;
  // Right-hand sides: constant part and the factor of r.
  const double b1c = Q.x * Q.x + Q.y * Q.y - oo - M * M + N * N;
  const double b1r = -2.0 * (M - N);
  const double b2c = P.x * P.x + P.y * P.y - oo - Rp * Rp + N * N;
  const double b2r = -2.0 * (Rp - N);
  const double x0 = (b1c * a22 - a12 * b2c) / det;
  const double y0 = (a11 * b2c - b1c * a21) / det;
  const double dx = (b1r * a22 - a12 * b2r) / det;
  const double dy = (a11 * b2r - b1r * a21) / det;

  const double ex = x0 - O.x, ey = y0 - O.y;
  const double A = dx * dx + dy * dy - 1.0;
  const double B = 2.0 * (dx * ex + dy * ey - N);
  const double C = ex * ex + ey * ey - N * N;
  double roots[2];
  int count;
  if (std::fabs(A) < 1e-10) {
    if (std::fabs(B) < 1e-12) return false;
    roots[0] = -C / B;
    count = 1;
  } else {
    const double disc = B * B - 4.0 * A * C;
    if (disc < 0.0) return false;
    const double sq = std::sqrt(disc);
    roots[0] = (-B - sq) / (2.0 * A);
    roots[1] = (-B + sq) / (2.0 * A);
    count = 2;
  }
  // A root is usable when the tangent circle has positive size against the
  // smallest of the three; of two, the one nearer the triangle's centroid.
  const double r_min = Rp < M ? (Rp < N ? Rp : N) : (M < N ? M : N);
  const double tx = (O.x + Q.x + P.x) / 3.0, ty = (O.y + Q.y + P.y) / 3.0;
  double best = 1e30;
  bool found = false;
  for (int k = 0; k < count; ++k) {
    const double r = roots[k];
    if (!(r_min + r > 0.0)) continue;
    const double vx = x0 + r * dx, vy = y0 + r * dy;
    const double d = (vx - tx) * (vx - tx) + (vy - ty) * (vy - ty);
    if (d < best) {
      best = d;
      *V = {vx, vy};
      found = true;
    }
  }
  return found;
}

// Of a repeating pattern, the three cells' places within the period are
// hashed, so the junction a period away draws the same values.
uint32_t JunctionHash(const RenderSettings& s, int32_t seed, const CellSite& O, const CellSite& Q,
                      const CellSite& P) {
  const int32_t nc = s.tile_columns, nr = s.tile_rows;
  const uint32_t colmix = static_cast<uint32_t>(WrapIndex(Q.col, nc)) * 19349663u ^
                          static_cast<uint32_t>(WrapIndex(P.col, nc)) * 83492791u ^
                          static_cast<uint32_t>(WrapIndex(O.col, nc)) * 73856093u;
  const uint32_t rowmix = static_cast<uint32_t>(WrapIndex(Q.row, nr)) * 40503u ^
                          static_cast<uint32_t>(WrapIndex(P.row, nr)) * 9973u ^
                          static_cast<uint32_t>(WrapIndex(O.row, nr)) * 2654435u;
  return LatticeHash(HashSeed(static_cast<uint32_t>(seed) ^ 0xC100u), static_cast<int32_t>(colmix),
                     static_cast<int32_t>(rowmix));
}

template <typename T>
T Larger(T a, T b) {
  return a > b ? a : b;
}
template <typename T>
T Smaller(T a, T b) {
  return a < b ? a : b;
}

// Files the bubbles into square buckets of at least twice the largest
// radius, keeping list order within a bucket. Leaves columns = 0 when the
// arrays cannot hold the grid.
void BuildBubbleGrid(BandWorkspace* ws, double r_max) {
  BubbleGrid& grid = ws->bubble_grid;
  grid.columns = 0;
  grid.rows = 0;
  const uint64_t count = ws->bubbles.size;
  const BubbleRecord* b = ws->bubbles.data;
  double min_x = b[0].x, min_y = b[0].y, max_x = b[0].x, max_y = b[0].y;
  for (uint64_t k = 1; k < count; ++k) {
    min_x = Smaller(min_x, b[k].x);
    min_y = Smaller(min_y, b[k].y);
    max_x = Larger(max_x, b[k].x);
    max_y = Larger(max_y, b[k].y);
  }
  const double cs = Larger(2.0 * r_max + 0.12, 0.25);
  const double fc = std::floor((max_x - min_x) / cs) + 1.0;
  const double fr = std::floor((max_y - min_y) / cs) + 1.0;
  // Bubbles lie within the block and its reach, so this never binds in a
  // sound frame; it keeps the bucket count representable.
  if (!(fc >= 1.0 && fr >= 1.0 && fc * fr < 1e8)) return;
  const int32_t columns = static_cast<int32_t>(fc), rows = static_cast<int32_t>(fr);
  const uint64_t buckets = static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows);
  grid.min_x = min_x;
  grid.min_y = min_y;
  grid.cell_size = cs;

  GrowAssign(grid.bucket_start, buckets + 1, 0);
  GrowResize(grid.bucket_items, count);
  GrowAssign(ws->scan_index, buckets, 0);
  if (grid.bucket_start.size != buckets + 1 || grid.bucket_items.size != count ||
      ws->scan_index.size != buckets)
    return;
  auto bucket_of = [&](const BubbleRecord& r) {
    const int32_t cx = Smaller(static_cast<int32_t>(std::floor((r.x - min_x) / cs)), columns - 1);
    const int32_t cy = Smaller(static_cast<int32_t>(std::floor((r.y - min_y) / cs)), rows - 1);
    return static_cast<uint64_t>(cy) * columns + cx;
  };
  int32_t* start = grid.bucket_start.data;
  for (uint64_t k = 0; k < count; ++k) ++start[bucket_of(b[k]) + 1];
  for (uint64_t k = 1; k <= buckets; ++k) start[k] += start[k - 1];
  int32_t* cursor = ws->scan_index.data;
  for (uint64_t k = 0; k < count; ++k) {
    const uint64_t q = bucket_of(b[k]);
    grid.bucket_items.data[start[q] + cursor[q]] = static_cast<int32_t>(k);
    ++cursor[q];
  }
  grid.columns = columns;
  grid.rows = rows;
}

}  // namespace

double GrowRamp(const RenderSettings& settings, double e, double lhw, double c, double gain) {
  const double v = Larger(gain * (e - lhw), 0.0);
  const double lo = Smaller(0.35 * c, 1.25 * lhw) * settings.ramp_scale;
  if (lo >= v) return 0.0;
  const double hi = settings.ramp_scale * Smaller(0.8 * c, 2.8 * lhw);
  if (v >= hi) return v;
  return (v - lo) * hi / (hi - lo);
}

void BuildRingOffsets(const RenderSettings& settings, double offsets[kRingCount][2]) {
  offsets[0][0] = 0.0;
  offsets[0][1] = 0.0;
  int32_t k = 1;
  for (int m = 1; m <= 2; ++m) {
    const double radius = 0.06 * m * settings.inv_cell_scale;
    for (int j = 0; j < 6 * m; ++j) {
      const double a = 2.0 * kPi * j / (6.0 * m);
      offsets[k][0] = radius * std::cos(a);
      offsets[k][1] = radius * std::sin(a);
      ++k;
    }
  }
}

CellSite BubbleSite(const RenderSettings& s, const BubbleRecord& bubble, double r) {
  CellSite site = DefaultCellSite();
  const double cap = Smaller(0.5 * s.fine_radius_max, 2.0 * s.line_thickness);
  site.x = bubble.x;
  site.y = bubble.y;
  site.base_radius = r;
  site.max_radius = r;
  site.min_radius = 0.0;
  site.field_scale = s.bubble_fill;
  site.edge_bias = r < cap ? 1.5 * (cap - r) : 0.0;
  site.noise_weight = s.bubble_rim;
  site.shaped = 0;
  site.removed = 0;
  return site;
}

void FillBubbleSites(const RenderSettings& s, BandWorkspace* ws, GrowArray<CellSite>& sites,
                     bool grown) {
  const uint64_t count = ws->bubbles.size;
  GrowResize(sites, count);
  const uint64_t n = Smaller(sites.size, count);  // short after a failed growth
  for (uint64_t k = 0; k < n; ++k) {
    const BubbleRecord& b = ws->bubbles.data[k];
    CellSite& c = sites.data[k];
    // The profile and the lattice fields are never read for round sites.
    const CellSite round = BubbleSite(s, b, grown ? b.grown_radius : b.radius);
    c.x = round.x;
    c.y = round.y;
    c.base_radius = round.base_radius;
    c.min_radius = round.min_radius;
    c.max_radius = round.max_radius;
    c.field_scale = round.field_scale;
    c.edge_bias = round.edge_bias;
    c.noise_weight = round.noise_weight;
    c.shaped = 0;
    c.removed = 0;
    c.col = c.row = c.link_start = c.link_count = 0;
  }
}

// ---- BubbleScanPass -----------------------------------------------------------------------
void BubbleScanPass(const BubbleScanArgs* a, int32_t i) {
  PassScratchClaim claim(a->workspace);
  const RenderSettings& s = *a->settings;
  BandWorkspace& ws = *a->workspace;
  if (a->interior_columns <= 0 || i < 0) return;
  const int32_t gcol = i % a->interior_columns + 2, grow = i / a->interior_columns + 2;
  const uint64_t cell_index = static_cast<uint64_t>(grow) * a->cell_columns + gcol;
  if (cell_index >= ws.cells.size || static_cast<uint64_t>(i) >= ws.scan_index.size) return;
  const CellSite& O = ws.cells.data[cell_index];
  if (O.removed || O.link_count <= 0) return;

  FieldScratch& field = claim.scratch().field;
  const FieldContext context{&s, &ws};
  const uint64_t slots = Smaller(ws.bubble_candidates.size, ws.bubble_keep.size);
  const int32_t s0 = ws.scan_index.data[i];
  for (int32_t j = 0; j < O.link_count; ++j) {
    const uint64_t slot = static_cast<uint64_t>(s0) + j;
    const uint64_t link = static_cast<uint64_t>(O.link_start) + j;
    if (s0 < 0 || slot >= slots || link >= ws.cell_links.size) return;
    ws.bubble_keep.data[slot] = 0;
    const CellLink& l = ws.cell_links.data[link];
    // P is the later of the two in (row, then col) order.
    const bool a_later = l.row_a > l.row_b || (l.row_a == l.row_b && l.col_a > l.col_b);
    const int32_t pc = a_later ? l.col_a : l.col_b, pr = a_later ? l.row_a : l.row_b;
    const int32_t qc = a_later ? l.col_b : l.col_a, qr = a_later ? l.row_b : l.row_a;
    const CellSite* P = CellAt(ws, a->cell_i0, a->cell_j0, a->cell_columns, a->cell_rows, pc, pr);
    const CellSite* Q = CellAt(ws, a->cell_i0, a->cell_j0, a->cell_columns, a->cell_rows, qc, qr);
    if (!P || !Q || P->removed || Q->removed) continue;

    double wo, wq, wp;
    if (!SiteWeight(*a, O.col, O.row, &wo) || !SiteWeight(*a, qc, qr, &wq) ||
        !SiteWeight(*a, pc, pr, &wp))
      continue;
    Point V{0.0, 0.0};
    if (!TangentVertex({O.x, O.y}, {Q->x, Q->y}, {P->x, P->y}, wo + 0.5, wq + 0.5, wp + 0.5, &V))
      continue;

    // Acceptance by hash against the bubble mask.
    const uint32_t J = JunctionHash(s, a->seed, O, *Q, *P);
    const double q =
        Clamp01((BubbleMaskNoise(s, V.x, V.y) - (s.bubble_threshold - 0.05 - 0.25)) / 0.5);
    if (!(HashDraw(J, 3) < s.bubble_strength * (3.0 - 2.0 * q) * q * q)) continue;

    if (V.x < a->bounds_min_x - s.feature_reach || V.x > a->bounds_max_x + s.feature_reach ||
        V.y < a->bounds_min_y - s.feature_reach || V.y > a->bounds_max_y + s.feature_reach)
      continue;

    // Lean into the open part of the gap: weights grow with the cube of the
    // field (positive on lines and gaps, zero inside cells).
    // The ring's points and its centre lie within a fraction of a cell.
    FieldProbe probe(context);
    double ring_x[kRingCount], ring_y[kRingCount], ring_field[kRingCount];
    const int32_t ring = Smaller(a->ring_count, kRingCount);
    for (int32_t k = 0; k < ring; ++k) {
      ring_x[k] = V.x + a->ring_offsets[k][0];
      ring_y[k] = V.y + a->ring_offsets[k][1];
    }
    probe.AtRun(ring_x, ring_y, ring, field, ring_field);
    double sw = 0.0, sx = 0.0, sy = 0.0;
    for (int32_t k = 0; k < ring; ++k) {
      const double f = Larger(ring_field[k], 0.0);
      const double w = f * f * f;
      sw += w;
      sx += w * ring_x[k];
      sy += w * ring_y[k];
    }
    const double cx = sw > 1e-12 ? sx / sw : V.x;
    const double cy = sw > 1e-12 ? sy / sw : V.y;

    // Size from the room at the centre.
    double width;
    const double e = probe.At(cx, cy, field, &width);
    const double lhw = s.line_thickness * s.rim_mid * width;
    const double cap = Larger(Smaller(Larger(e - lhw, 0.0) * s.bubble_fill_ratio, s.bubble_reach),
                              (0.75 + 0.5 * HashDraw(J, 0x300)) * s.bubble_radius_max);
    const double radius = Smaller(GrowRamp(s, e, lhw, cap, s.bubble_size_gain + 1.0), cap);

    BubbleRecord& c = ws.bubble_candidates.data[slot];
    c.x = cx;
    c.y = cy;
    c.edge_distance = e;
    c.line_half_width = lhw;
    c.radius_cap = cap;
    c.rank = HashDraw(J, 4);
    c.radius = radius;
    c.grown_radius = 0.0;
    c.col = O.col;
    c.row = O.row;
    c.vertex_x = V.x;
    c.vertex_y = V.y;
    ws.bubble_keep.data[slot] = 1;
  }
}

// ---- BubbleGrowPass -------------------------------------------------------------------------
void BubbleGrowPass(const BubbleGrowArgs* a, int32_t i) {
  PassScratchClaim claim(a->workspace);
  const RenderSettings& s = *a->settings;
  BandWorkspace& ws = *a->workspace;
  if (i < 0 || static_cast<uint64_t>(i) >= ws.bubbles.size) return;
  BubbleRecord& me = ws.bubbles.data[i];
  if (me.radius <= 0.0) return;
  PassScratch& scratch = claim.scratch();

  double e = me.edge_distance;
  if (scratch.cell_refs.size < 64) GrowResize(scratch.cell_refs, 64);
  if (scratch.cell_refs.size >= 64) {  // otherwise no memory: size against the cells alone
    CellSite** list = scratch.cell_refs.data;
    const int32_t k = GatherCellBlock(ws, me.x, me.y, list);
    const int32_t h = QueryBubbleGrid(ws, me.x, me.y, me.radius + a->radius_max + 0.1 + 1e-9, scratch);
    if (h >= 1 && k <= 63) {
      int32_t n = k;
      const uint64_t usable = Smaller(ws.bubbles.size, ws.bubble_cells.size);
      for (int32_t t = 0; t < h && n < 64; ++t) {
        const int32_t g = scratch.bubble_hits.data[t];
        if (g == i || g < 0 || static_cast<uint64_t>(g) >= usable) continue;
        const BubbleRecord& other = ws.bubbles.data[g];
        if (!(me.rank > other.rank) || !(other.radius > 0.0)) continue;
        const double dx = other.x - me.x, dy = other.y - me.y;
        const double reach = other.radius + me.radius + 0.1;
        if (reach * reach > dx * dx + dy * dy) list[n++] = ws.bubble_cells.data + g;
      }
      if (n > k)
        e = EvaluateCellField(s, list, n, me.x, me.y, scratch.field, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
    }
  }
  const double grown = GrowRamp(s, e, me.line_half_width, me.radius_cap, s.bubble_size_gain + 1.0);
  me.grown_radius = Smaller(Smaller(grown, me.radius_cap), me.radius);
}

// ---- stage driver ----------------------------------------------------------------------------
void RunJunctionBubbleStage(const RenderSettings& s, BandWorkspace* ws, const BlockGeometry& block,
                            const PassRunner& runner, int32_t* pass_error) {
  ws->bubbles.size = 0;
  ws->bubble_grid.columns = 0;
  ws->bubble_grid.rows = 0;
  ws->bubble_grown_max = 0.0;

  double rings[kRingCount][2];
  BuildRingOffsets(s, rings);

  // Interior cells and the running sum of their links: the candidate slots.
  const int32_t columns = ws->cell_columns, rows = ws->cell_rows;
  const int32_t interior_columns = columns - 4;
  const int64_t interior = (columns < 5 || rows < 5) ? 0 : static_cast<int64_t>(interior_columns) * (rows - 4);
  GrowResize(ws->scan_index, static_cast<uint64_t>(interior) + 1);
  int32_t scan_count = 0;
  int64_t total = 0;
  if (ws->scan_index.size == static_cast<uint64_t>(interior) + 1) {
    for (int64_t c = 0; c < interior; ++c) {
      ws->scan_index.data[c] = static_cast<int32_t>(total);
      const uint64_t k = static_cast<uint64_t>(c / interior_columns + 2) * columns +
                         static_cast<uint64_t>(c % interior_columns + 2);
      if (k < ws->cells.size && !ws->cells.data[k].removed && ws->cells.data[k].link_count > 0)
        total += ws->cells.data[k].link_count;
    }
    ws->scan_index.data[interior] = static_cast<int32_t>(total);
    scan_count = static_cast<int32_t>(interior);
  }
  GrowResize(ws->bubble_candidates, static_cast<uint64_t>(total));
  GrowResize(ws->bubble_keep, static_cast<uint64_t>(total));

  const BubbleScanArgs scan{&s,
                            ws,
                            interior_columns,
                            columns,
                            ws->cell_i0,
                            ws->cell_j0,
                            rows,
                            s.seed,
                            block.site_i0,
                            block.site_j0,
                            block.site_columns,
                            block.bounds_min_x,
                            block.bounds_max_x,
                            block.bounds_min_y,
                            block.bounds_max_y,
                            kRingCount,
                            rings};
  FanOutPass<BubbleScanArgs, BubbleScanPass>(runner, scan_count, scan, pass_error);

  // Compaction in slot order.
  const uint64_t slots = Smaller(Smaller(ws->bubble_candidates.size, ws->bubble_keep.size),
                                 static_cast<uint64_t>(total));
  for (uint64_t k = 0; k < slots; ++k)
    if (ws->bubble_keep.data[k]) GrowAppend(ws->bubbles, ws->bubble_candidates.data[k]);

  const uint64_t count = ws->bubbles.size;
  if (count == 0) {
    GrowResize(ws->bubble_cells, 0);
    return;
  }
  double r_max = 0.0;
  for (uint64_t k = 0; k < count; ++k) r_max = Larger(r_max, ws->bubbles.data[k].radius);
  BuildBubbleGrid(ws, r_max);

  FillBubbleSites(s, ws, ws->bubble_cells, false);

  const BubbleGrowArgs grow{&s, ws, ws->cell_i0, ws->cell_j0, columns, rows, r_max};
  FanOutPass<BubbleGrowArgs, BubbleGrowPass>(runner, static_cast<int32_t>(count), grow, pass_error);

  double grown_max = 0.0;
  for (uint64_t k = 0; k < count; ++k) grown_max = Larger(grown_max, ws->bubbles.data[k].grown_radius);
  ws->bubble_grown_max = grown_max;
}
