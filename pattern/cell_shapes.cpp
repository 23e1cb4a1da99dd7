// Cell outlines of the additively weighted partition of the relaxed sites.
//
// Each cell walks 48 rays from its centre and intersects them with the
// weighted bisectors of up to 24 neighbours. Three boundaries are kept per
// ray: F, smoothed with a corner width that varies with the angle between
// neighbours and a noise lobe; E, smoothed evenly; and G, the hard minimum.
// F becomes the outline; where E or F leave G the outline is at a corner,
// and the bulge that rounds straight stretches fades out there. The ray's
// nearest neighbour changing from one ray to the next marks a junction.
#include "pattern/cell_shapes.h"

#include <cmath>

#include "pattern/hash_noise.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kDirections = 48;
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
  for (int k = 0; k < kDirections; ++k) cell.profile[k] = -1.0;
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
  cell.link_start = i * kLinkIntsPerCell;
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

  // 1. Neighbours, in scan order.
  const double own_weight = ws.site_weight.data[own];
  Neighbour list[kMaxNeighbours];
  int count = 0;
  for (int dr = -2; dr <= 2; ++dr) {
    for (int dc = -2; dc <= 2; ++dc) {
      if (dr == 0 && dc == 0) continue;
      const int32_t ncol = col + dc, nrow = row + dr;
      const int64_t k = sites.Index(ncol, nrow);
      if (k < 0) continue;
      if (DropTest(s, CellHashFromKey(ws.site_hash.data[k]))) continue;
      const double dx = ws.site_anchor_x.data[k] - x;
      const double dy = ws.site_anchor_y.data[k] - y;
      const double h = std::sqrt(dx * dx + dy * dy);
      if (h < 1e-6) continue;  // on top of the site: no direction to divide by
      const double dw = own_weight - ws.site_weight.data[k];
      if (-0.97 * h >= dw) {  // the neighbour's weight circle nearly holds this site
        MarkRemoved(cell);
        return;
      }
      list[count++] = {dx / h, dy / h, h, dw, (h - dw) / 2.0, ncol, nrow};
    }
  }

  // 2. Smoothing widths.
  const double base = 4.0 * s.profile_outset;
  double size_term = PatternPow(ws.site_size.data[own] / s.size_pivot, 0.7);
  if (size_term > 1.4) size_term = 1.4;
  const double D = 4.0 * s.corner_softness * size_term;
  const double wide = 2.08 * D + base;
  const double narrow = D + base;
  double lobe[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  if (D > 0.0) SampleLobes(s, x, y, lobe);
  // The corner width never exceeds `wide` (angle weight 1.3 times lobe 1.6);
  // the slack covers the rounding of that product, so skipping the width
  // below changes no result.
  const double wide_bound = wide * (1.0 + 1e-12) + 1e-300;

  // 3. Three boundaries along each ray.
  double raw[kDirections], gap[kDirections], half[kDirections];
  int near[kDirections];
  struct Ray {
    double c, sn, X;       // direction and lobe factor
    double F, E, G, m;     // boundaries so far, half-distance of the nearest
    int L;                 // nearest neighbour so far
  };
  const auto start = [&](int k) {
    Ray r{s.dir_cos[k], s.dir_sin[k], 1.0, 2.0, 2.0, 2.0, 1.0, -1};
    if (D > 0.0) {
      const double H = 8.0 * k / 48.0;
      const double I = std::floor(H);
      const double f = H - I;
      const int li = static_cast<int>(I);
      r.X = (1.0 - f) * lobe[li] + f * lobe[(li + 1) % 8];
    }
    return r;
  };
  const auto step = [&](Ray& r, const Neighbour& nb, int j) __attribute__((always_inline)) {
    const double Q = (r.c * nb.nx + r.sn * nb.ny) * nb.h - nb.dw;
    if (Q <= 0.02 * nb.h) return;  // this ray never meets the bisector
    const double J = (nb.h * nb.h - nb.dw * nb.dw) / (2.0 * Q);

    const double fj = r.F < J ? r.F : J;
    const double cap_f = 1.2 * fj;
    if ((cap_f < wide_bound ? cap_f : wide_bound) <= std::fabs(r.F - J)) {
      r.F = fj;  // too far apart for any blend: the plain minimum
    } else {
      double W = 1.0;
      if (r.L >= 0) {
        const double cosang = nb.nx * list[r.L].nx + nb.ny * list[r.L].ny;
        if (cosang < 0.0) {
          W = 1.3;
        } else {
          const double t = 1.0 - cosang * cosang;
          W = std::sqrt(t > 0.0 ? t : 0.0) / 0.866;
          if (W > 1.3) W = 1.3;
        }
      }
      const double width = W * D * r.X + base;
      r.F = SmoothMin(r.F, J, cap_f < width ? cap_f : width).value;
    }

    const double ej = r.E < J ? r.E : J;
    const double cap_e = 1.2 * ej;
    const double width_e = cap_e < narrow ? cap_e : narrow;
    // Boundaries at least the width apart blend to their plain minimum.
    r.E = std::fabs(r.E - J) >= width_e ? ej : SmoothMin(r.E, J, width_e).value;

    if (J < r.G) {
      r.G = J;
      r.L = j;
      r.m = nb.mid;
    }
  };
  double sum = 0.0;
  const auto finish = [&](const Ray& r, int k) {
    raw[k] = r.F;
    gap[k] = r.G - (r.E < r.F ? r.E : r.F);
    half[k] = r.m;
    near[k] = r.L;
    sum += r.F;
  };
  // The neighbours are the outer loop and all 48 rays the inner one: each
  // ray's boundaries form a chain of dependent divisions, and with the rays
  // side by side the processor works on many independent chains at once
  // while the neighbour stays in registers. Each ray still sees its
  // neighbours in list order, and the sum is taken ray by ray in order.
  Ray rays[kDirections];
  for (int k = 0; k < kDirections; ++k) rays[k] = start(k);
  for (int j = 0; j < count; ++j) {
    const Neighbour& nb = list[j];
    for (int k = 0; k < kDirections; ++k) step(rays[k], nb, j);
  }
  for (int k = 0; k < kDirections; ++k) finish(rays[k], k);

  // 4. Wobble: two and three lobes of the cell's own hash.
  const double mean = sum / 48.0;
  const uint32_t E = CellHashFromKey(ws.site_hash.data[own]);
  const double A2 = (0.3 + 0.7 * HashDraw(E, 0x13u)) * s.curve_a * mean;
  const double P2 = 2.0 * kPi * HashDraw(E, 0x14u);
  const double A3 = HashDraw(E, 0x16u) * s.curve_b * mean;
  const double P3 = 2.0 * kPi * HashDraw(E, 0x17u);

  // 5. Final profile: outset, raw boundary and a bulge along straight stretches.
  const double po = s.profile_outset;
  double min_r = 1e9, max_r = 0.0;
  for (int k = 0; k < kDirections; ++k) {
    const double theta = 2.0 * kPi * k / 48.0;
    const double w = A2 * std::cos(2.0 * (theta - P2)) + A3 * std::cos(3.0 * (theta - P3));
    const double q = Clamp01((gap[k] - 0.2 * po) / (1.2 * po - 0.2 * po));
    const double fade = 1.0 - (3.0 - 2.0 * q) * q * q;
    const double b = fade * ((std::sqrt(w * w + 1e-4) + w) * 0.5 - 0.005);
    const double p = po + raw[k] + 2.0 * (0.25 * b * half[k]) / (0.25 * half[k] + b + 1e-9);
    cell.profile[k] = p;
    if (p < min_r) min_r = p;
    if (p > max_r) max_r = p;
  }

  // 6. Summary fields; small cells get a steeper field.
  cell.base_radius = po + mean;
  cell.min_radius = min_r;
  cell.max_radius = max_r;
  double fs = PatternPow(s.scale_reference * 0.5 * 1.07457 / (mean > 1e-6 ? mean : 1e-6), 1.6);
  if (fs < 0.5) fs = 0.5;
  if (fs > 2.0) fs = 2.0;
  cell.field_scale = fs;
  cell.edge_bias = 0.0;
  cell.noise_weight = 1.0;

  // 7. Junctions: where the nearest neighbour changes between two rays.
  const uint64_t link_base = static_cast<uint64_t>(i) * kLinkIntsPerCell;
  if (ws.cell_links.size < link_base + kLinkIntsPerCell) return;  // no room for links
  int32_t* links = ws.cell_links.data + link_base;
  int32_t stored = 0;
  for (int m = 0; m < kDirections; ++m) {
    const int p = near[(m + 47) % 48], q = near[m];
    if (p < 0 || q < 0 || p == q) continue;
    const Neighbour& a = list[p];
    const Neighbour& b = list[q];
    if (!ComesBefore(col, row, a.col, a.row) || !ComesBefore(col, row, b.col, b.row)) continue;
    bool known = false;
    for (int t = 0; t < stored && !known; ++t) {
      const int32_t* l = links + 4 * t;
      known = (l[0] == a.col && l[1] == a.row && l[2] == b.col && l[3] == b.row) ||
              (l[0] == b.col && l[1] == b.row && l[2] == a.col && l[3] == a.row);
    }
    if (known || stored >= kLinksPerCell) continue;
    int32_t* l = links + 4 * stored;
    l[0] = a.col;
    l[1] = a.row;
    l[2] = b.col;
    l[3] = b.row;
    ++stored;
  }
  cell.link_count = stored;
}
