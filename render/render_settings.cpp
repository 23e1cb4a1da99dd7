// Derivation of a frame's constants from the parameter values. Each value is
// computed once, in the order of the record, and every later one refers only
// to values above it.
#include "render/render_settings.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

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

void DeriveRenderSettings(const ParamValues& p, double downsample_x, double /*downsample_y*/,
                          double pixel_aspect, double t, RenderSettings* out) {
  RenderSettings& s = *out;
  s = RenderSettings{};

  const double d = Clamp(p.disperse / 100.0, 0.0, 1.0);
  const double cs = Clamp(p.cell_size / 100.0, 0.5, 3.0);
  const double csr = Clamp(p.cell_size_random / 100.0, 0.0, 2.0);
  const double ec = Clamp(p.edge_curve / 100.0, 0.0, 1.0);
  const double lw = Clamp(p.line_width / 100.0, 0.0, 1.0);
  const double ba = Clamp(p.bubble_amount / 100.0, 0.0, 1.0);
  const double bs = Clamp(p.bubble_size / 100.0, 0.0, 2.0);
  const double bsl = bs < 1.0 ? bs : 1.0;
  double ws = p.wave_size / 100.0;
  if (ws > 3.0) ws = 3.0;
  // d squared is one value, formed before it is scaled: the order of the
  // products decides the last bit.
  const double d2 = d * d;
  const double R = cs * std::sqrt(1.0 - 0.2 * d2);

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

  s.pixel_scale = 1.0 / downsample_x;
  s.cell_scale = R;
  s.inv_cell_scale = 1.0 / R;
  const double unit = p.pattern_size * R;
  s.pattern_per_pixel = 1.0 / (unit > 2.0 ? unit : 2.0);
  s.rotation_cos = std::cos(s.rotation_degrees * kPi / 180.0);
  s.rotation_sin = std::sin(s.rotation_degrees * kPi / 180.0);
  s.evolution_phase = s.evolution_degrees * kPi / 180.0;
  s.seed = static_cast<int32_t>(static_cast<uint32_t>(p.random_seed) * 7919u + 17u);

  s.jitter = 0.5;
  s.relax_rate = 0.55 - 0.4 * d;
  s.warp_amount = 0.4 * d2;
  s.drop_chance = 0.12 * d2;
  s.warp_frequency = 0.22;
  for (int k = 0; k < 4; ++k) s.warp_seeds[k] = s.seed ^ (1521 + k);
  s.scale_reference = 1.14 - 0.05 * ba;
  s.size_min = 1.0 - 0.3 * (csr < 1.0 ? csr : 1.0) - 0.15 * (csr - 1.0 > 0.0 ? csr - 1.0 : 0.0);
  s.size_max = 1.0 + 0.6 * csr;
  s.size_pivot = s.size_min + (s.size_max - s.size_min) / 3.0;
  s.curve_a = 0.47 * ec;
  s.curve_b = 0.18 * ec;
  s.weight_gain = 0.4;
  s.weight_limit = 0.6;
  const double wsf = ws > 0.1 ? ws : 0.1;
  s.wave_frequency = 1.0 / wsf;
  const double amount = p.wave_amount / 200.0;
  const double wd1 = 0.11 * wsf, wd2 = 0.06 * (amount > 0.0 ? amount : 0.0);
  s.wave_displacement = wd1 < wd2 ? wd1 : wd2;
  s.evolution_x = 0.9 * std::cos(s.evolution_phase);
  s.evolution_y = 0.9 * std::sin(s.evolution_phase);
  for (int k = 0; k < 4; ++k) s.wave_seeds[k] = s.seed ^ (945 + k);

  const double g = PatternPow(lw, 1.1) * 0.3 + 0.004;
  const double f = lw > 0.0 ? g / R : 0.0;
  s.line_thickness = f;
  s.line_half_thickness = f / 2.0;
  s.line_variation = Clamp(p.line_width_random / 100.0, 0.0, 1.0);
  s.line_noise_x = 0.0;
  s.line_noise_y = 0.0;
  const double wide = (PatternPow(0.08, 1.1) * 0.3 + 0.004) / g;
  const double narrow = (PatternPow(0.06, 1.1) * 0.3 + 0.004) / g;
  s.line_ratio_wide = wide < 1.0 ? wide : 1.0;
  s.line_ratio_narrow = narrow < 1.0 ? narrow : 1.0;
  for (int k = 0; k < 3; ++k) s.line_seeds[k] = s.seed ^ (0x7a1 + k);
  s.shape_blend = (0.05 * ba + 0.004) / R + 0.6 * f;
  s.corner_round = (0.08 * ba + 0.006) / R + f;
  s.profile_outset = 0.01 / R + 0.8 * f + s.shape_blend;
  {
    const double a = Clamp(ba / 0.2, 0.0, 1.0);
    const double e = R < 1.0 ? 0.9 : 0.15;
    s.corner_softness = (Smooth(a) * 0.016 + 0.125 * ba) * 0.9 / R * PatternPow(R, e);
  }
  s.bubble_seeds[0] = s.seed ^ 0x6f1;
  s.bubble_seeds[1] = s.seed ^ 0x6f2;
  s.bubble_mask_contrast = 0.75 + 0.25 * d;
  s.bubble_threshold = 0.8 - 1.1 * ba;
  s.bubble_strength = Smooth(Clamp(ba / 0.3, 0.0, 1.0));
  if (f <= 0.0) s.bubble_strength = 0.0;  // no line width: no bubbles at all
  s.bubble_size_excess = bs - 1.0 > 0.0 ? bs - 1.0 : 0.0;
  s.bubble_size_gain = (1.0 + 1.2 * s.bubble_size_excess) * (0.6 + 0.8 * bsl);
  s.bubble_fill = 0.85 - 0.25 * s.bubble_size_excess;
  s.bubble_growth = 0.35 + 0.5 * bsl;
  const double k = ba + 0.5 > 1.0 ? ba + 0.5 : 1.0;
  const double brm = k * (0.05 + 0.16 * bs) / R;
  s.bubble_radius_max = brm < 0.4 ? brm : 0.4;
  const double frm = k * (0.018 + 0.04 * bs) / R;
  s.fine_radius_max = frm < 0.12 ? frm : 0.12;
  s.fine_spacing = 0.05 / R;
  s.bubble_rim = 0.38;
  s.bubble_radius_growth = 0.25;
  s.fine_gap = 0.45 * s.fine_radius_max;
  s.ramp_scale = 1.0;
  s.fine_reach = 2.5 * s.fine_radius_max;
  s.fine_falloff = 0.8 + 0.2 * bsl;
  s.fine_gather_margin = 0.3 / R;
  const double bgm = 0.3 / R > 0.3 ? 0.3 / R : 0.3;
  s.bubble_gather_margin = bgm * 0.85 / s.bubble_fill;
  s.fine_margin = s.fine_spacing + s.fine_gather_margin + s.fine_reach;
  s.fine_extent = s.fine_margin + 3.0 * (2.0 * s.fine_reach + s.fine_spacing);
  const double br1 = 0.45 / R, br2 = 1.25 * s.bubble_radius_max;
  s.bubble_reach = br1 > br2 ? br1 : br2;
  s.bubble_fill_ratio = 0.75 + 0.25 * bsl;
  s.feature_reach = 3.0 * s.bubble_reach + s.fine_extent + 0.25;
  s.rim_mid = (s.bubble_rim + 1.0) * 0.5;
  const double ps = s.pixel_scale > 0.01 ? s.pixel_scale : 0.01;
  s.pattern_per_output_pixel = ps / (unit > 2.0 ? unit : 2.0);
  s.antialias_width = 0.75 * s.pattern_per_output_pixel;
  for (int dir = 0; dir < 48; ++dir) {
    const double a = 2.0 * kPi * dir / 48.0;
    s.dir_cos[dir] = std::cos(a);
    s.dir_sin[dir] = std::sin(a);
  }
  // The noises' own frequencies; nothing repeats (the record starts zeroed).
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
