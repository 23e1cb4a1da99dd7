// The line coverage rule, evaluated at every pixel it is given.
#include "effect/shade/line_coverage.h"

#include "effect/pattern/cell_field.h"
#include "effect/pattern/half_line_width.h"
#include "effect/shade/pixel_to_pattern.h"
#include "effect/shade/pixel_writer.h"

namespace {

// Coverage of one pixel centre, moved by the wave: the field there (how deep
// the point lies in its cell once the line is cut away) through a smooth
// step one antialiasing width wide, made wider where the field is steep.
double PixelCoverage(const RenderContext& context, CellSite* const* sites, int32_t count,
                     FieldScratch& field, CoverageWork& work, int32_t x, int32_t y) {
  const RenderSettings& s = context.settings;
  PatternPoint p = PixelCentreToPattern(context, x, y);
  DisplaceWave(s, &p.u, &p.v, work.wave);
  double g = 1.0;
  const double c = LocalHalfLineWidth(s, p.u, p.v, work.line);
  const double f = EvaluateCellFieldWithHalfWidth(s, sites, count, p.u, p.v, c, field, &g, nullptr,
                                                  nullptr, nullptr, nullptr);
  const double a = (g > 0.35 ? g : 0.35) * s.antialias_width;  // a NaN g counts as 0.35
  double t = (f + a) / (2.0 * a);
  if (t < 0.0) t = 0.0;
  else t = t < 1.0 ? t : 1.0;
  return (3.0 - 2.0 * t) * (t * t);  // t squared first, then the slope factor
}

}  // namespace

void CoverPixels(const RenderContext& context, TileScratch& tile, CellSite* const* sites,
                 int32_t count, CoverageWork& work, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const bool blank = context.settings.line_thickness <= 0.0 || tile.site_count == 0;
  uint64_t evaluated = 0;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      double value = 0.0;
      if (!blank) {
        value = PixelCoverage(context, sites, count, tile.field, work, x, y);
        ++evaluated;
      }
      WriteOutputPixel(context, x, y, value);
    }
  }
  work.evaluated += evaluated;
}
