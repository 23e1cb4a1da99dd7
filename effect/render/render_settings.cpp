// Derivation of a frame's constants from the parameter values. Each value is
// computed once, in the order of the record, and every later one refers only
// to values above it.
#include "effect/render/render_settings.h"

#include <cmath>

#include "effect/pattern/pi.h"

namespace {

// A value that is not a number has no place in the range; it takes the
// low end, so no slider can carry a NaN into the frame's constants.
double Clamp(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  if (v > hi) return hi;
  return v;
}

// Cubic smoothstep of a value already in [0, 1]: (3 - 2a) times a squared.
double Smooth(double a) { return (3.0 - 2.0 * a) * (a * a); }

}  // namespace

double PatternPow(double a, double b) {
  if (b == 0.0) return 1.0;
  if (!(a > 0.0)) return 0.0;
  if (b == 1.0) return a;
  const double e = b * std::log(a);
  if (e > 709.78) return HUGE_VAL;
  if (e < -745.2) return 0.0;
  return std::exp(e);
}

namespace {

// ---- the steps of the derivation ---------------------------------------------------

// The sliders as fractions of their full ranges, clamped, and the cell
// scale they give; every step below works from these.
struct SliderFractions {
  double disperse;
  double disperse_squared;
  double cell_size;
  double cell_size_random;
  double edge_curve;
  double line_width;
  double bubble_amount;
  double bubble_size;
  double bubble_size_to_one;  // the bubble size, at most 1
  double wave_size;           // not clamped below: the wave step floors it
  double cell_scale;          // the pattern units of one average cell
};

SliderFractions FractionsOf(const ParamValues& p) {
  SliderFractions f;
  f.disperse = Clamp(p.disperse / 100.0, 0.0, 1.0);
  f.cell_size = Clamp(p.cell_size / 100.0, 0.5, 3.0);
  f.cell_size_random = Clamp(p.cell_size_random / 100.0, 0.0, 2.0);
  f.edge_curve = Clamp(p.edge_curve / 100.0, 0.0, 1.0);
  f.line_width = Clamp(p.line_width / 100.0, 0.0, 1.0);
  f.bubble_amount = Clamp(p.bubble_amount / 100.0, 0.0, 1.0);
  f.bubble_size = Clamp(p.bubble_size / 100.0, 0.0, 2.0);
  f.bubble_size_to_one = f.bubble_size < 1.0 ? f.bubble_size : 1.0;
  f.wave_size = p.wave_size / 100.0;
  if (f.wave_size > 3.0) f.wave_size = 3.0;
  // The disperse squared is one value, formed before it is scaled: the
  // order of the products decides the last bit.
  f.disperse_squared = f.disperse * f.disperse;
  f.cell_scale = f.cell_size * std::sqrt(1.0 - 0.2 * f.disperse_squared);
  return f;
}

// The values as the host gave them, and the time folded into the evolution.
void CopyParameterValues(const ParamValues& p, double pixel_aspect, double t, RenderSettings& s) {
  s.pattern_size = p.pattern_size;
  s.cell_size_pct = p.cell_size;
  s.cell_size_random_pct = p.cell_size_random;
  s.disperse_pct = p.disperse;
  s.edge_curve_pct = p.edge_curve;
  s.line_width_pct = p.line_width;
  s.line_width_random_pct = p.line_width_random;
  s.bubble_amount_pct = p.bubble_amount;
  s.bubble_size_pct = p.bubble_size;
  s.wave_amount_pct = p.wave_amount;
  s.wave_size_pct = p.wave_size;
  // "Evolution Speed" is in units of 36 degrees per second.
  s.evolution_degrees = p.evolution_speed * 36.0 * t + p.evolution_degrees;
  // A speed the host should never send (not a number, infinite, or so large
  // that the angle in radians overflows) turns nothing: the "Evolution"
  // angle alone, which is a 16.16 value and always finite.
  if (!std::isfinite(s.evolution_degrees * kPi)) s.evolution_degrees = p.evolution_degrees;
  s.position_x = p.position_x;
  s.position_y = p.position_y;
  s.rotation_degrees = p.rotation_degrees;
  s.random_seed = p.random_seed;
  for (int c = 0; c < 3; ++c) {
    s.line_color[c] = p.line_color[c];
    s.cell_color[c] = p.cell_color[c];
  }
  s.output_mode = p.output_mode;
  s.pixel_aspect = pixel_aspect;
}

// Layer pixels per pattern unit: "Pattern Size" times the cell scale, at
// least 2.
double PixelsPerPatternUnit(const RenderSettings& s) {
  const double unit = s.pattern_size * s.cell_scale;
  return unit > 2.0 ? unit : 2.0;
}

// How pixels map into pattern space, and the seed of every random choice.
void DeriveView(const SliderFractions& f, double downsample_x, RenderSettings& s) {
  s.pixel_scale = 1.0 / downsample_x;
  s.cell_scale = f.cell_scale;
  s.inv_cell_scale = 1.0 / f.cell_scale;
  s.pattern_per_pixel = 1.0 / PixelsPerPatternUnit(s);
  s.rotation_cos = std::cos(s.rotation_degrees * kPi / 180.0);
  s.rotation_sin = std::sin(s.rotation_degrees * kPi / 180.0);
  s.evolution_phase = s.evolution_degrees * kPi / 180.0;
  s.seed = static_cast<int32_t>(static_cast<uint32_t>(s.random_seed) * 7919u + 17u);
}

// The seed lattice: jitter, relaxation and the warp that "Disperse" brings.
void DeriveSeedLattice(const SliderFractions& f, RenderSettings& s) {
  s.jitter = 0.5;
  s.relax_rate = 0.55 - 0.4 * f.disperse;
  s.warp_amount = 0.4 * f.disperse_squared;
  s.drop_chance = 0.12 * f.disperse_squared;
  s.warp_frequency = 0.22;
  for (int k = 0; k < 4; ++k) s.warp_seeds[k] = s.seed ^ (1521 + k);
}

// The cells' sizes and the curve of their edges.
void DeriveCellSizes(const SliderFractions& f, RenderSettings& s) {
  const double random = f.cell_size_random;
  s.scale_reference = 1.14 - 0.05 * f.bubble_amount;
  s.size_min = 1.0 - 0.3 * (random < 1.0 ? random : 1.0) - 0.15 * (random - 1.0 > 0.0 ? random - 1.0 : 0.0);
  s.size_max = 1.0 + 0.6 * random;
  s.size_pivot = s.size_min + (s.size_max - s.size_min) / 3.0;
  s.curve_a = 0.47 * f.edge_curve;
  s.curve_b = 0.18 * f.edge_curve;
  s.weight_gain = 0.4;
  s.weight_limit = 0.6;
}

// The wave that moves the shading's samples.
void DeriveWave(const ParamValues& p, const SliderFractions& f, RenderSettings& s) {
  const double wave_size = f.wave_size > 0.1 ? f.wave_size : 0.1;
  s.wave_frequency = 1.0 / wave_size;
  const double amount = p.wave_amount / 200.0;
  const double size_limit = 0.11 * wave_size, amount_limit = 0.06 * (amount > 0.0 ? amount : 0.0);
  s.wave_displacement = size_limit < amount_limit ? size_limit : amount_limit;
  s.evolution_x = 0.9 * std::cos(s.evolution_phase);
  s.evolution_y = 0.9 * std::sin(s.evolution_phase);
  for (int k = 0; k < 4; ++k) s.wave_seeds[k] = s.seed ^ (945 + k);
}

// A line width fraction w as the line's thickness in pattern units, before
// the cell scale divides it.
double LineThicknessOf(double w) { return PatternPow(w, 1.1) * 0.3 + 0.004; }

// The line between the cells and how its width varies along it.
void DeriveLines(const ParamValues& p, const SliderFractions& f, RenderSettings& s) {
  const double thickness = LineThicknessOf(f.line_width);
  const double scaled = f.line_width > 0.0 ? thickness / f.cell_scale : 0.0;
  s.line_thickness = scaled;
  s.line_half_thickness = scaled / 2.0;
  s.line_variation = Clamp(p.line_width_random / 100.0, 0.0, 1.0);
  s.line_noise_x = 0.0;
  s.line_noise_y = 0.0;
  const double wide = LineThicknessOf(0.08) / thickness;
  const double narrow = LineThicknessOf(0.06) / thickness;
  s.line_ratio_wide = wide < 1.0 ? wide : 1.0;
  s.line_ratio_narrow = narrow < 1.0 ? narrow : 1.0;
  for (int k = 0; k < 3; ++k) s.line_seeds[k] = s.seed ^ (0x7a1 + k);
}

// How the outlines blend into each other and round their corners.
void DeriveOutlineShape(const SliderFractions& f, RenderSettings& s) {
  const double amount = f.bubble_amount, scale = f.cell_scale, line = s.line_thickness;
  s.shape_blend = (0.05 * amount + 0.004) / scale + 0.6 * line;
  s.corner_round = (0.08 * amount + 0.006) / scale + line;
  s.profile_outset = 0.01 / scale + 0.8 * line + s.shape_blend;
  const double ramp = Clamp(amount / 0.2, 0.0, 1.0);
  const double exponent = scale < 1.0 ? 0.9 : 0.15;
  s.corner_softness = (Smooth(ramp) * 0.016 + 0.125 * amount) * 0.9 / scale * PatternPow(scale, exponent);
}

// The junction bubbles and the fine bubbles along the lines, and how far
// any feature reaches from the cell that holds it.
void DeriveBubbles(const SliderFractions& f, RenderSettings& s) {
  const double amount = f.bubble_amount, size = f.bubble_size, size_to_one = f.bubble_size_to_one;
  const double scale = f.cell_scale;
  s.bubble_seeds[0] = s.seed ^ 0x6f1;
  s.bubble_seeds[1] = s.seed ^ 0x6f2;
  s.bubble_mask_contrast = 0.75 + 0.25 * f.disperse;
  s.bubble_threshold = 0.8 - 1.1 * amount;
  s.bubble_strength = Smooth(Clamp(amount / 0.3, 0.0, 1.0));
  if (s.line_thickness <= 0.0) s.bubble_strength = 0.0;  // no line width: no bubbles at all
  s.bubble_size_excess = size - 1.0 > 0.0 ? size - 1.0 : 0.0;
  s.bubble_size_gain = (1.0 + 1.2 * s.bubble_size_excess) * (0.6 + 0.8 * size_to_one);
  s.bubble_fill = 0.85 - 0.25 * s.bubble_size_excess;
  s.bubble_growth = 0.35 + 0.5 * size_to_one;
  const double boost = amount + 0.5 > 1.0 ? amount + 0.5 : 1.0;
  const double bubble_radius = boost * (0.05 + 0.16 * size) / scale;
  s.bubble_radius_max = bubble_radius < 0.4 ? bubble_radius : 0.4;
  const double fine_radius = boost * (0.018 + 0.04 * size) / scale;
  s.fine_radius_max = fine_radius < 0.12 ? fine_radius : 0.12;
  s.fine_spacing = 0.05 / scale;
  s.bubble_rim = 0.38;
  s.bubble_radius_growth = 0.25;
  s.fine_gap = 0.45 * s.fine_radius_max;
  s.ramp_scale = 1.0;
  s.fine_reach = 2.5 * s.fine_radius_max;
  s.fine_falloff = 0.8 + 0.2 * size_to_one;
  s.fine_gather_margin = 0.3 / scale;
  const double gather = 0.3 / scale > 0.3 ? 0.3 / scale : 0.3;
  s.bubble_gather_margin = gather * 0.85 / s.bubble_fill;
  s.fine_margin = s.fine_spacing + s.fine_gather_margin + s.fine_reach;
  s.fine_extent = s.fine_margin + 3.0 * (2.0 * s.fine_reach + s.fine_spacing);
  const double cell_reach = 0.45 / scale, radius_reach = 1.25 * s.bubble_radius_max;
  s.bubble_reach = cell_reach > radius_reach ? cell_reach : radius_reach;
  s.bubble_fill_ratio = 0.75 + 0.25 * size_to_one;
  s.feature_reach = 3.0 * s.bubble_reach + s.fine_extent + 0.25;
  s.rim_mid = (s.bubble_rim + 1.0) * 0.5;
}

// The size of an output pixel in pattern units, and the antialiasing
// width that follows from it.
void DeriveSampling(RenderSettings& s) {
  const double pixel_scale = s.pixel_scale > 0.01 ? s.pixel_scale : 0.01;
  s.pattern_per_output_pixel = pixel_scale / PixelsPerPatternUnit(s);
  s.antialias_width = 0.75 * s.pattern_per_output_pixel;
}

void DeriveOutlineDirections(RenderSettings& s) {
  for (int32_t dir = 0; dir < kOutlineDirections; ++dir) {
    const double a = OutlineDirectionAngle(dir);
    s.dir_cos[dir] = std::cos(a);
    s.dir_sin[dir] = std::sin(a);
  }
}

// The noises' own frequencies; nothing repeats (the record starts zeroed).
void SetNoiseOctaves(RenderSettings& s) {
  s.warp_octaves[0] = {s.warp_frequency, s.warp_frequency, {0, 0}};
  s.warp_octaves[1] = {2.3, 2.3, {0, 0}};
  s.bubble_octaves[0] = {0.3, 0.3, {0, 0}};
  s.bubble_octaves[1] = {1.3, 1.3, {0, 0}};
  s.line_octaves[0] = {4.6, 4.6, {0, 0}};
  s.line_octaves[1] = {12.2, 12.2, {0, 0}};
  s.line_octaves[2] = {30.0, 30.0, {0, 0}};
  s.wave_octaves[0] = {0.8, 0.8, {0, 0}};
  s.wave_octaves[1] = {2.1, 2.1, {0, 0}};
  // 0.7 * 2 * 1.875 * 0.8 + 0.3 * 2 * 1.875 * 2.1, 1.875 being the quintic
  // fade's largest slope.
  s.wave_slope = 4.4625;
  s.fine_spacing_y = s.fine_spacing;
}

}  // namespace

void DeriveRenderSettings(const ParamValues& p, double downsample_x, double /*downsample_y*/,
                          double pixel_aspect, double t, RenderSettings* out) {
  RenderSettings& s = *out;
  s = RenderSettings{};
  const SliderFractions f = FractionsOf(p);
  CopyParameterValues(p, pixel_aspect, t, s);
  DeriveView(f, downsample_x, s);
  DeriveSeedLattice(f, s);
  DeriveCellSizes(f, s);
  DeriveWave(p, f, s);
  DeriveLines(p, f, s);
  DeriveOutlineShape(f, s);
  DeriveBubbles(f, s);
  DeriveSampling(s);
  DeriveOutlineDirections(s);
  SetNoiseOctaves(s);
}
