// The height map's domes for a run of pixels at once: on processors with
// AVX2 four in the lanes of one register, since each dome is a chain of
// divisions and square roots and the divider takes four as readily as one.
// Every way gives DomeHeight's bits.
#pragma once

#include <cstdint>

#include "effect/render/render_settings.h"

// The dome from b, c and d of a cell of base radius base_radius (the
// cell's only field DomeHeight reads).
double DomeHeightOf(const RenderSettings& settings, double b, double c, double d, double base_radius);

// heights[k] = DomeHeightOf(settings, b[k], c[k], d[k], base_radius[k]) for
// k < count.
void DomeHeights(const RenderSettings& settings, const double* b, const double* c, const double* d,
                 const double* base_radius, int32_t count, double* heights);
