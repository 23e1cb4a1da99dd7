// The line coverage rule, evaluated at every pixel it is given, a few
// pixels at a time.
#include "effect/shade/line_coverage.h"

#include "effect/pattern/cell_field_lanes.h"
#include "effect/pattern/half_line_width.h"
#include "effect/shade/pixel_points_avx2.h"
#include "effect/shade/pixel_to_pattern.h"
#include "effect/shade/pixel_writer.h"

namespace {

// Coverage from the field f and its gradient norm g at a pixel centre: a
// smooth step one antialiasing width wide, made wider where the field is
// steep.
double CoverageOf(const RenderSettings& s, double f, double g) {
  const double a = (g > 0.35 ? g : 0.35) * s.antialias_width;  // a NaN g counts as 0.35
  double t = (f + a) / (2.0 * a);
  if (t < 0.0) t = 0.0;
  else t = t < 1.0 ? t : 1.0;
  return (3.0 - 2.0 * t) * (t * t);  // t squared first, then the slope factor
}

// Up to kFieldLanes pixels of a rectangle, gathered in row order and
// evaluated together: the pattern point of each centre moved by the wave,
// the half line width there, then the field at all of them at once.
class PixelBatch {
 public:
  PixelBatch(const RenderContext& context, CellSite* const* sites, int32_t count, FieldScratch& field,
             CoverageWork& work)
      : context_(context), sites_(sites), count_(count), field_(field), work_(work) {}

  void Add(int32_t x, int32_t y) {
    px_[size_] = x;
    py_[size_] = y;
    if (++size_ == kFieldLanes) Flush();
  }

  void Flush() {
    if (size_ == 0) return;
    const RenderSettings& s = context_.settings;
    double u[kFieldLanes], v[kFieldLanes], c[kFieldLanes];
#if NERILUNE_AVX2_LANES
    // The lanes of the field go with lanes for its sampling points (a
    // repeating pattern's wrapped noises stay point by point).
    if (CurrentFieldLanesTarget() == FieldLanesTarget::kAvx2 && s.tile_columns <= 0) {
      PixelPointsAvx2(context_, px_, py_, size_, work_.wave, work_.line, u, v, c);
    } else
#endif
    {
      for (int32_t k = 0; k < size_; ++k) {
        PatternPoint p = PixelCentreToPattern(context_, px_[k], py_[k]);
        DisplaceWave(s, &p.u, &p.v, work_.wave);
        u[k] = p.u;
        v[k] = p.v;
        c[k] = LocalHalfLineWidth(s, p.u, p.v, work_.line);
      }
    }
    double f[kFieldLanes], g[kFieldLanes];
    EvaluateCellFieldLanes(s, sites_, count_, u, v, c, size_, field_, f, g);
    for (int32_t k = 0; k < size_; ++k) WriteOutputPixel(context_, px_[k], py_[k], CoverageOf(s, f[k], g[k]));
    size_ = 0;
  }

 private:
  const RenderContext& context_;
  CellSite* const* sites_;
  int32_t count_;
  FieldScratch& field_;
  CoverageWork& work_;
  int32_t size_ = 0;
  int32_t px_[kFieldLanes], py_[kFieldLanes];
};

}  // namespace

void CoverPixels(const RenderContext& context, TileScratch& tile, CellSite* const* sites,
                 int32_t count, CoverageWork& work, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x1 <= x0 || y1 <= y0) return;
  if (context.settings.line_thickness <= 0.0 || tile.site_count == 0) {
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) WriteOutputPixel(context, x, y, 0.0);
    return;
  }
  PixelBatch batch(context, sites, count, tile.field, work);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) batch.Add(x, y);
  batch.Flush();
  work.evaluated += static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
}
