// Placeholder until the tile shading lands.
#include "shade/tile_driver.h"

PF_Err ShadeTileCallback(void*, A_long, A_long, A_long) { return PF_Err_NONE; }
