// Placeholder until the cell field lands.
#include "pattern/cell_field.h"

// Each function here answers as if no cell or bubble existed: field values come back as 1e9,
// gather and query counts as 0, and reserving scratch does nothing. The four named output pointers
// may be null, since each is tested before it is written.
double EvaluateCellField(const RenderSettings&, CellSite* const*, int32_t, double, double,
                         FieldScratch&, double* gradient_norm, int32_t* nearest_index,
                         double* nearest_distance, double* nearest_edge, double*) {
  if (nearest_index) *nearest_index = -1;
  if (nearest_distance) *nearest_distance = 0.0;
  if (nearest_edge) *nearest_edge = 1e9;
  if (gradient_norm) *gradient_norm = 1.0;
  return 1e9;
}
int32_t GatherCellBlock(const BandWorkspace&, double, double, CellSite**) { return 0; }
double FieldAtPoint(const FieldContext&, double, double, FieldScratch&) { return 1e9; }
int32_t QueryBubbleGrid(const BandWorkspace&, double, double, double, PassScratch&) { return 0; }
void ReserveFieldScratch(FieldScratch&, int32_t) {}
