// The widest the line can be over a box of pattern space. The whole-rectangle
// test and the site culling must allow for the line's width anywhere in their
// box; the width's noise over a box a few pixels across varies far less than
// over the whole pattern, so its bound there lets far more rectangles settle.
#pragma once

#include "effect/pattern/hash_noise.h"
#include "effect/render/render_settings.h"
#include "effect/shade/wave.h"

// An upper bound of LineWidthNoise anywhere in the pattern: its three octaves
// at their largest.
double LineWidthNoiseCeiling(const RenderSettings& settings);

// The narrowest LineWidthNoise can be anywhere: its octaves at their lowest.
double LineWidthNoiseFloor(const RenderSettings& settings);

// An upper bound of LineWidthNoise at every point of the box, never above the
// ceiling. The caches are the ones the pixels sample with (any state works).
double LineWidthNoiseHigh(const RenderSettings& settings, const PatternBox& box,
                          ValueNoiseCache cache[3]);
