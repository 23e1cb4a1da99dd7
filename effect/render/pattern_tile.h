// A frame that is one period of a pattern repeating in x and y: a texture
// tile. The period is made of whole lattice cells (an even number of rows,
// since odd rows sit half a column over), the cell hashes wrap with it, and
// every noise octave is nudged to a whole number of its squares per period
// and wraps too. The pattern keeps its look; only its scale moves a little
// so that the cells fit, slightly more across than down, or the other way,
// when the period's sides cannot hold them in their own ratio.
#pragma once

#include <cstdint>

#include "effect/render/render_settings.h"

struct PatternTileFit {
  int32_t columns, rows;                   // lattice cells per period
  double pattern_size_x, pattern_size_y;   // the "Pattern Size" that fits, across and down
};

// The lattice cells for a period of extent_x x extent_y full-resolution
// pixels (extent_x already stretched by the pixel aspect) when a pattern
// unit is `unit` pixels: the pair whose cells stay closest to square, then
// closest to the asked size. False when the period is not positive or far
// beyond any real frame.
bool FitPatternTile(double extent_x, double extent_y, double unit, int32_t* columns, int32_t* rows);

// The settings of a frame that repeats every width x height full-resolution
// layer pixels; the arguments before them are DeriveRenderSettings'. False,
// with the settings untouched, when the period cannot be honoured: not
// positive, too large, or a turned pattern ("Rotation" other than 0), whose
// repeats would not line up with the frame's edges.
bool DeriveTiledSettings(const ParamValues& values, double downsample_x, double downsample_y,
                         double pixel_aspect, double time_seconds, int32_t width, int32_t height,
                         RenderSettings* settings, PatternTileFit* fit);
