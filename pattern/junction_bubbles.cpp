// Placeholder until the junction bubbles land.
#include "pattern/junction_bubbles.h"

double GrowRamp(const RenderSettings&, double, double, double, double) { return 0.0; }

void RunJunctionBubbleStage(const RenderSettings&, BandWorkspace*, const BlockGeometry&,
                            const PassRunner&, int32_t*) {}
