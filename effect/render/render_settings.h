// Every constant of one frame, derived once from the parameter values and
// read-only afterwards by all threads. Field order and names are those the
// pattern and shading code use.
#pragma once

#include <cstdint>

#include "effect/pattern/outline_directions.h"

// What the frame shows: the "Output" popup's items, numbered from 1 as the
// host numbers them. The records below hold it in an int32_t.
enum OutputMode : int32_t {
  kOutputFullPattern = 1,
  kOutputLinesOnly = 2,
  kOutputHeightMap = 3,
};
constexpr int32_t kOutputModeCount = 3;

// The parameter values a frame reads, in the units the host delivers after
// the conversions of the smart render (points in full-resolution layer
// pixels, angles in degrees, colours in 0..1, the popup already folded to
// an OutputMode).
struct ParamValues {
  double pattern_size;
  double position_x, position_y;
  double rotation_degrees;
  int32_t random_seed;
  double cell_size;
  double cell_size_random;
  double disperse;
  double edge_curve;
  float cell_color[3];
  double bubble_amount;
  double bubble_size;
  double line_width;
  double line_width_random;
  float line_color[3];
  double evolution_degrees;   // the "Evolution" angle alone
  double evolution_speed;
  double wave_amount;
  double wave_size;
  int32_t output_mode;  // an OutputMode
};

// Where a noise lattice repeats: every `columns` squares along x and `rows`
// along y; 0 x 0 when it never does.
struct NoiseWrap {
  int32_t columns, rows;
};

// How one noise octave samples the pattern: the multipliers of the x and y
// its formula hands it, and where its lattice repeats. The multipliers are
// constants of the look; only a repeating pattern nudges them, so that a
// whole number of noise squares spans the period.
struct NoiseOctave {
  double x, y;
  NoiseWrap wrap;
};

struct RenderSettings {
  double pattern_size;
  double cell_size_pct;
  double cell_size_random_pct;
  double disperse_pct;
  double edge_curve_pct;
  double line_width_pct;
  double line_width_random_pct;
  double bubble_amount_pct;
  double bubble_size_pct;
  double wave_amount_pct;
  double wave_size_pct;
  double evolution_degrees;
  double position_x, position_y;
  double rotation_degrees;
  int32_t random_seed;
  float line_color[3];
  float cell_color[3];
  int32_t output_mode;  // an OutputMode
  double pixel_aspect;
  double pixel_scale;
  double cell_scale;
  double inv_cell_scale;
  double pattern_per_pixel;
  double rotation_cos;
  double rotation_sin;
  double evolution_phase;
  int32_t seed;
  double jitter;
  double relax_rate;
  double warp_amount;
  double drop_chance;
  double warp_frequency;
  int32_t warp_seeds[4];
  double scale_reference;
  double size_min;
  double size_max;
  double size_pivot;
  double curve_a;
  double curve_b;
  double weight_gain;
  double weight_limit;
  double wave_frequency;
  double wave_displacement;
  double evolution_x;
  double evolution_y;
  int32_t wave_seeds[4];
  double line_thickness;
  double line_half_thickness;
  double line_variation;
  double line_noise_x;
  double line_noise_y;
  double line_ratio_wide;
  double line_ratio_narrow;
  int32_t line_seeds[3];
  double shape_blend;
  double corner_round;
  double profile_outset;
  double corner_softness;
  int32_t bubble_seeds[2];
  double bubble_mask_contrast;
  double bubble_threshold;
  double bubble_strength;
  double bubble_size_excess;
  double bubble_size_gain;
  double bubble_fill;
  double bubble_growth;
  double bubble_radius_max;
  double fine_radius_max;
  double fine_spacing;
  double bubble_rim;
  double bubble_radius_growth;
  double fine_gap;
  double ramp_scale;
  double fine_reach;
  double fine_falloff;
  double fine_gather_margin;
  double bubble_gather_margin;
  double fine_margin;
  double fine_extent;
  double bubble_reach;
  double bubble_fill_ratio;
  double feature_reach;
  double rim_mid;
  double pattern_per_output_pixel;
  double antialias_width;
  // Cosine and sine of each outline direction's angle.
  double dir_cos[kOutlineDirections];
  double dir_sin[kOutlineDirections];
  // The octaves of the noises: the seed warp (octave 0 scales the lattice
  // position, octave 1 octave 0's sample), the bubble mask (pattern units),
  // the line width (pattern units times cell_scale) and the wave (its U, V).
  NoiseOctave warp_octaves[2];
  NoiseOctave bubble_octaves[2];
  NoiseOctave line_octaves[3];
  NoiseOctave wave_octaves[2];
  // The steepest the wave's octaves together change per unit of U or V.
  double wave_slope;
  // A pattern that repeats: lattice cells and fine-bubble squares per
  // period (0: it does not repeat), and the fine squares' height, which
  // then differs a little from their width (fine_spacing).
  int32_t tile_columns, tile_rows;
  int32_t fine_columns, fine_rows;
  double fine_spacing_y;
};

// The power function the pattern uses everywhere: 1 for b = 0, 0 for a <= 0
// or NaN, a for b = 1, otherwise e^(b ln a) with explicit overflow and
// underflow limits so every build agrees.
double PatternPow(double a, double b);

// Fill the settings from the values, the two downsample factors (output
// pixels per full-resolution pixel), the pixel aspect and the time in seconds.
void DeriveRenderSettings(const ParamValues& values, double downsample_x,
                          double downsample_y, double pixel_aspect,
                          double time_seconds, RenderSettings* settings);
