// Small bubbles scattered along the lines: a jittered fine grid, a radius
// limit from the room between cells and junction bubbles, and three rounds
// in which bubbles give way to stronger neighbours.
#pragma once

#include <cstdint>

#include "effect/pattern/block_geometry.h"
#include "effect/pattern/pass_runner.h"
#include "effect/render/render_settings.h"
#include "effect/render/work_buffers.h"

// The whole fine-bubble stage of one block (bubble_strength > 0).
void RunFineBubbleStage(const RenderSettings& settings, BandWorkspace* workspace,
                        const BlockGeometry& block, const PassRunner& runner,
                        int32_t* pass_error);
