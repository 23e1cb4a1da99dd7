// The effect's parameter defaults as the smart render reads them, with the
// "Position" given in full-resolution layer pixels (the default is the
// layer's centre). Shared by every test that builds a frame without a host.
#pragma once

#include "effect/render/render_settings.h"

inline ParamValues DefaultParamValues(double position_x = 0.0, double position_y = 0.0) {
  ParamValues p{};
  p.pattern_size = 400.0;
  p.position_x = position_x;
  p.position_y = position_y;
  p.rotation_degrees = 0.0;
  p.random_seed = 0;
  p.cell_size = 100.0;
  p.cell_size_random = 100.0;
  p.disperse = 100.0;
  p.edge_curve = 55.0;
  p.cell_color[0] = 39.0f / 255.0f;
  p.cell_color[1] = 201.0f / 255.0f;
  p.cell_color[2] = 195.0f / 255.0f;
  p.bubble_amount = 50.0;
  p.bubble_size = 50.0;
  p.line_width = 5.0;
  p.line_width_random = 50.0;
  p.line_color[0] = p.line_color[1] = p.line_color[2] = 1.0f;
  p.evolution_degrees = 0.0;
  p.evolution_speed = 1.0;
  p.wave_amount = 100.0;
  p.wave_size = 100.0;
  p.output_mode = kOutputFullPattern;
  return p;
}
