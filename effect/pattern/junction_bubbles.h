// Bubbles where three cells meet: found from the cells' junction links,
// centred in the open gap, sized from the room they have, then shrunk away
// from overlapping bubbles of lower rank.
#pragma once

#include <cstdint>

#include "effect/pattern/block_geometry.h"
#include "effect/pattern/pass_runner.h"
#include "effect/render/render_settings.h"
#include "effect/render/work_buffers.h"

// Maps the spare room e - lhw to a radius: zero until the room passes a
// threshold, then joining the straight line gain * (e - lhw).
double GrowRamp(const RenderSettings& settings, double e, double lhw, double c, double gain);

// The whole junction-bubble stage of one block (bubble_strength > 0).
void RunJunctionBubbleStage(const RenderSettings& settings, BandWorkspace* workspace,
                            const BlockGeometry& block, const PassRunner& runner,
                            int32_t* pass_error);
