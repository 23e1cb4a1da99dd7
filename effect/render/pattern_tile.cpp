// Fitting the pattern to a period and making every random value repeat with
// it. The lattice, the junction and the fine-bubble hashes wrap their cell
// indices (effect/pattern/hash_noise.h); here the period is chosen and the noise
// octaves and the fine grid are fitted to it.
#include "effect/render/pattern_tile.h"

#include <cmath>
#include <initializer_list>  // the range-for over {floor, ceil} below

#include "effect/pattern/seed_lattice.h"

namespace {

// Far beyond any real frame (a 30000-pixel layer at the smallest pattern
// holds some 15000 cells); keeps every period and its products in 32 bits.
constexpr double kMaxCells = 1e7;
constexpr double kMaxNoiseSquares = 1073741824.0;  // 2^30

// A cell stretched by a few percent shows more than a pattern a few
// percent larger, so the stretch weighs four times the change of size.
constexpr double kStretchWeight = 4.0;

double Larger(double a, double b) { return a > b ? a : b; }

// How far a pair of cell sizes (pixels per pattern unit across and down)
// is from square cells of the asked size.
double FitCost(double unit_x, double unit_y, double unit) {
  return kStretchWeight * std::fabs(std::log(unit_x / unit_y)) +
         std::fabs(std::log(std::sqrt(unit_x * unit_y) / unit));
}

// An octave that samples m * base * coordinate, with base_x, base_y the
// scales in front of it across and down, refitted so that a whole number
// of its squares spans the period pu x pv (pattern units). At least two
// squares: with one, both corners of every square would be the same
// lattice value and the noise would not vary along that side at all.
bool FitOctave(double m, double base_x, double base_y, double pu, double pv, NoiseOctave* out) {
  const double nx = Larger(2.0, std::nearbyint(m * base_x * pu));
  const double ny = Larger(2.0, std::nearbyint(m * base_y * pv));
  if (!(nx <= kMaxNoiseSquares && ny <= kMaxNoiseSquares)) return false;
  *out = {nx / (base_x * pu), ny / (base_y * pv), {static_cast<int32_t>(nx), static_cast<int32_t>(ny)}};
  return true;
}

}  // namespace

bool FitPatternTile(double extent_x, double extent_y, double unit, int32_t* columns, int32_t* rows) {
  if (!(extent_x > 0.0 && extent_y > 0.0 && unit > 0.0)) return false;  // also NaN
  const double ideal_c = extent_x / unit / kLatticeColumnSpacing;
  const double ideal_r = extent_y / unit / kLatticeRowSpacing;
  if (!(ideal_c <= kMaxCells && ideal_r <= kMaxCells)) return false;

  // Rows come in pairs. Around the ideal count (half to twice it, or a
  // window of 2000 pairs on huge periods), each row count takes the two
  // column counts nearest to square cells.
  const double span = ideal_r < 2000.0 ? ideal_r : 2000.0;
  double r_lo = 2.0 * std::floor((ideal_r - 0.5 * span) / 2.0);
  if (r_lo < 2.0) r_lo = 2.0;
  const double r_hi = 2.0 * std::ceil((ideal_r + span) / 2.0) + 2.0;
  double best = HUGE_VAL;
  for (double r = r_lo; r <= r_hi; r += 2.0) {
    const double unit_y = extent_y / (r * kLatticeRowSpacing);
    const double square_c = extent_x / (unit_y * kLatticeColumnSpacing);
    for (double c : {std::floor(square_c), std::ceil(square_c)}) {
      if (c < 2.0) c = 2.0;
      if (!(c <= kMaxCells)) continue;
      const double cost = FitCost(extent_x / (c * kLatticeColumnSpacing), unit_y, unit);
      if (cost < best) {
        best = cost;
        *columns = static_cast<int32_t>(c);
        *rows = static_cast<int32_t>(r);
      }
    }
  }
  return best < HUGE_VAL;
}

bool DeriveTiledSettings(const ParamValues& values, double downsample_x, double downsample_y,
                         double pixel_aspect, double t, int32_t width, int32_t height,
                         RenderSettings* settings, PatternTileFit* fit) {
  if (width <= 0 || height <= 0 || values.rotation_degrees != 0.0) return false;
  RenderSettings s;
  DeriveRenderSettings(values, downsample_x, downsample_y, pixel_aspect, t, &s);
  const double R = s.cell_scale;
  const double asked = values.pattern_size * R;
  const double unit = asked > 2.0 ? asked : 2.0;  // the pixels of a pattern unit, as derived
  const double extent_x = width * s.pixel_aspect, extent_y = static_cast<double>(height);
  int32_t columns = 0, rows = 0;
  if (!FitPatternTile(extent_x, extent_y, unit, &columns, &rows)) return false;

  // The period in pattern units, and the pixels of a unit across and down
  // that make the frame exactly one period.
  const double pu = columns * kLatticeColumnSpacing, pv = rows * kLatticeRowSpacing;
  const double unit_x = extent_x / pu, unit_y = extent_y / pv;

  // Derived again at the fitted size, so every size-dependent constant
  // agrees; the unit is then set exactly, and the pixel aspect takes the
  // stretch across.
  ParamValues fitted = values;
  fitted.pattern_size = unit_y / R;
  DeriveRenderSettings(fitted, downsample_x, downsample_y, pixel_aspect, t, &s);
  s.pattern_per_pixel = 1.0 / unit_y;
  const double ps = s.pixel_scale > 0.01 ? s.pixel_scale : 0.01;
  s.pattern_per_output_pixel = ps / unit_y;
  s.antialias_width = 0.75 * s.pattern_per_output_pixel;
  s.pixel_aspect = pixel_aspect * (unit_y / unit_x);

  // Every noise a whole number of squares per period.
  const double wave_base = R * s.wave_frequency;
  bool fitted_all = FitOctave(s.warp_frequency, 1.0, 1.0, pu, pv, &s.warp_octaves[0]);
  fitted_all = fitted_all && FitOctave(2.3, s.warp_octaves[0].x, s.warp_octaves[0].y, pu, pv, &s.warp_octaves[1]);
  fitted_all = fitted_all && FitOctave(0.3, 1.0, 1.0, pu, pv, &s.bubble_octaves[0]);
  fitted_all = fitted_all && FitOctave(1.3, 1.0, 1.0, pu, pv, &s.bubble_octaves[1]);
  fitted_all = fitted_all && FitOctave(4.6, R, R, pu, pv, &s.line_octaves[0]);
  fitted_all = fitted_all && FitOctave(12.2, R, R, pu, pv, &s.line_octaves[1]);
  fitted_all = fitted_all && FitOctave(30.0, R, R, pu, pv, &s.line_octaves[2]);
  fitted_all = fitted_all && FitOctave(0.8, wave_base, wave_base, pu, pv, &s.wave_octaves[0]);
  fitted_all = fitted_all && FitOctave(2.1, wave_base, wave_base, pu, pv, &s.wave_octaves[1]);
  if (!fitted_all) return false;
  // The wave's steepest change follows its steeper side.
  s.wave_slope = 0.7 * 2.0 * 1.875 * Larger(s.wave_octaves[0].x, s.wave_octaves[0].y) +
                 0.3 * 2.0 * 1.875 * Larger(s.wave_octaves[1].x, s.wave_octaves[1].y);

  // Fine-bubble squares: whole ones per period, never larger than the
  // spacing the frame's margins were derived from.
  const double fine_c = std::ceil(pu / s.fine_spacing), fine_r = std::ceil(pv / s.fine_spacing);
  if (!(fine_c >= 1.0 && fine_r >= 1.0 && fine_c <= kMaxNoiseSquares && fine_r <= kMaxNoiseSquares))
    return false;
  s.fine_spacing = pu / fine_c;
  s.fine_spacing_y = pv / fine_r;
  s.fine_columns = static_cast<int32_t>(fine_c);
  s.fine_rows = static_cast<int32_t>(fine_r);
  s.tile_columns = columns;
  s.tile_rows = rows;

  *settings = s;
  fit->columns = columns;
  fit->rows = rows;
  fit->pattern_size_x = unit_x / R;
  fit->pattern_size_y = unit_y / R;
  return true;
}
