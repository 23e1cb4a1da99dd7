// Placeholder until the cell shapes land.
#include "pattern/cell_shapes.h"

void CellBuildPass(const CellBuildArgs*, int32_t) {}
