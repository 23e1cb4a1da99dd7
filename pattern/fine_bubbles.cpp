// Placeholder until the fine bubbles land.
#include "pattern/fine_bubbles.h"

void RunFineBubbleStage(const RenderSettings&, BandWorkspace*, const BlockGeometry&,
                        const PassRunner&, int32_t*) {}
