// A pattern fitted to a period: the period is whole lattice cells (rows in
// pairs) close to square cells of the asked size, the frame's pixels span
// exactly one period, every hash and noise repeats with it, the shading's
// bounds still hold with the refitted noises, and nothing repeats (or
// changes) without a period.
#include "effect/render/pattern_tile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "effect/pattern/hash_noise.h"
#include "effect/pattern/seed_lattice.h"
#include "effect/shade/line_width_bound.h"
#include "effect/shade/wave.h"
#include "test_support/default_params.h"

namespace {

// Compares the stored bytes instead of the values, so 0.0 and -0.0 count as different and a NaN
// matches a NaN of the same bits. That is stricter than EXPECT_EQ, which is what a claim of
// "nothing changed" needs.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// The extents and the unit share one length scale, since the checks divide one by the other.
struct FitCase {
  double extent_x, extent_y, unit;
};

TEST(PatternTile, FitsWholeCellsInPairsOfRowsCloseToTheAskedSquareCells) {
  // Besides ordinary sizes the list holds very elongated periods, one with thousands of cells each
  // way (30000 at 4.5) and one smaller than the asked cell (256 at 360), where the minimum of two
  // takes over.
  const FitCase cases[] = {{1024, 1024, 90},  {2048, 2048, 90},  {1920, 1080, 180}, {1080, 1920, 60},
                           {512, 512, 40},    {4096, 1024, 35},  {300, 200, 25},    {1000, 1000, 4.5},
                           {30000, 30000, 4.5}, {256, 256, 360}, {100, 3000, 50}};
  for (const FitCase& c : cases) {
    int32_t columns = 0, rows = 0;
    ASSERT_TRUE(FitPatternTile(c.extent_x, c.extent_y, c.unit, &columns, &rows));
    EXPECT_GE(columns, 2);
    EXPECT_GE(rows, 2);
    EXPECT_EQ(rows % 2, 0) << "odd rows sit half a column over, so the period needs them in pairs";
    // A period smaller than a cell still gets two each way: the pattern
    // shrinks to fit.
    if (c.extent_x < 2 * kLatticeColumnSpacing * c.unit) {
      EXPECT_EQ(columns, 2);
    }
  }
  // Periods of ten cells or more each way: cells within a few percent of
  // square and a quarter of the asked size, and much closer on average.
  std::mt19937_64 rng(11);
  // The seed is fixed, so a failing draw comes back on the next run with the same library.
  std::uniform_real_distribution<double> side(100.0, 8000.0), unit(5.0, 400.0);
  double stretch_sum = 0, size_sum = 0;
  int n = 0;
  // Draws that are skipped do not advance n, so the averages rest on 3000 accepted fits.
  while (n < 3000) {
    const FitCase c{side(rng), side(rng), unit(rng)};
    // With few cells, rounding to a whole count moves the size a lot: near ten cells, one more or
    // less changes it by about a tenth. Such periods are left out, or the limits below would have
    // to be much looser.
    if (c.extent_x / c.unit < 10 * kLatticeColumnSpacing || c.extent_y / c.unit < 10 * kLatticeRowSpacing) continue;
    int32_t columns = 0, rows = 0;
    ASSERT_TRUE(FitPatternTile(c.extent_x, c.extent_y, c.unit, &columns, &rows));
    // Turns the counts back into the cell size the fit really gives along each axis: the extent
    // divided by what that many columns or rows span at a unit of 1.
    const double unit_x = c.extent_x / (columns * kLatticeColumnSpacing);
    const double unit_y = c.extent_y / (rows * kLatticeRowSpacing);
    // The logarithm of the ratio treats too wide and too tall alike. A limit of 0.06 allows the
    // two sizes to differ by a factor of about 1.06 either way.
    const double stretch = std::fabs(std::log(unit_x / unit_y));
    // The geometric mean of the two sizes stands for the cell's overall size, so a pure stretch
    // does not count here. The limit 0.25 allows a factor between about 0.78 and 1.28 of the asked
    // unit.
    const double size = std::fabs(std::log(std::sqrt(unit_x * unit_y) / c.unit));
    ASSERT_LT(stretch, 0.06) << c.extent_x << "x" << c.extent_y << " unit " << c.unit;
    ASSERT_LT(size, 0.25) << c.extent_x << "x" << c.extent_y << " unit " << c.unit;
    stretch_sum += stretch;
    size_sum += size;
    ++n;
  }
  // The averages catch a fit that stays inside the per-case limits but picks a poor neighbouring
  // count too often.
  EXPECT_LT(stretch_sum / n, 0.01);
  EXPECT_LT(size_sum / n, 0.05);
  // Left unset on purpose: a refused fit is judged by its return value alone, and the counts are
  // not read afterwards.
  int32_t columns, rows;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(FitPatternTile(0, 100, 10, &columns, &rows));
  EXPECT_FALSE(FitPatternTile(100, -1, 10, &columns, &rows));
  EXPECT_FALSE(FitPatternTile(100, 100, nan, &columns, &rows));
  // At a unit of 1 this would take a column count in the order of 1e12, far past the 2^31 - 1 an
  // int32_t can hold, so the fit has to refuse before converting.
  EXPECT_FALSE(FitPatternTile(1e12, 100, 1, &columns, &rows));
}

// Frame size in full-resolution pixels, followed by the sliders the cases vary. The one downsample
// value serves both axes. Another test file has a struct of the same name; the unnamed namespaces
// keep the two apart.
struct TileCase {
  int32_t width, height;
  double pattern_size, cell_size, disperse, aspect, downsample, wave_size;
};

// The cases mix wide and tall frames, non-square pixels, several downsample factors, disperse at 0
// and above, and a pattern size (400) larger than its frame (256).
const TileCase kTiles[] = {{512, 512, 100, 100, 100, 1.0, 1.0, 100},  {1920, 1080, 200, 50, 0, 1.0, 1.0, 20},
                           {640, 960, 70, 300, 60, 10.0 / 11.0, 2.0, 300}, {256, 256, 400, 100, 100, 1.0, 4.0, 100},
                           {1000, 700, 45, 100, 100, 2.0, 1.0, 10}};

// Centres the pattern in the frame and applies the case's sliders. The wave amount and the line
// width variation are non-zero in all cases, because an amount of 0 gives no displacement and the
// wave checks would then prove little.
ParamValues ParamsOf(const TileCase& c) {
  ParamValues p = DefaultParamValues(c.width / 2.0, c.height / 2.0);
  p.pattern_size = c.pattern_size;
  p.cell_size = c.cell_size;
  p.disperse = c.disperse;
  p.wave_size = c.wave_size;
  p.wave_amount = 300;
  p.line_width_random = 100;
  return p;
}

// Derives settings with a period at time 0. It uses EXPECT because ASSERT only works in functions
// returning void; after a refusal the caller still goes on, with settings that were not filled in.
RenderSettings Tiled(const TileCase& c, PatternTileFit* fit) {
  RenderSettings s;
  EXPECT_TRUE(DeriveTiledSettings(ParamsOf(c), c.downsample, c.downsample, c.aspect, 0.0, c.width, c.height, &s, fit));
  return s;
}

TEST(PatternTile, TheFrameSpansExactlyOnePeriod) {
  for (const TileCase& c : kTiles) {
    PatternTileFit fit{};
    const RenderSettings s = Tiled(c, &fit);
    // The hashes wrap by the counts in the settings, while these tests compute the period from the
    // fit, so the two must agree.
    EXPECT_EQ(s.tile_columns, fit.columns);
    EXPECT_EQ(s.tile_rows, fit.rows);
    // The layer's width and height through the pixel mapping (pixel aspect
    // and pattern scale), against the lattice's period.
    const double across = c.width * s.pixel_aspect * s.pattern_per_pixel;
    // Only the width carries the pixel aspect. The height therefore fixes pattern_per_pixel, and
    // the width then fixes pixel_aspect, which is why the settings' aspect is read here and not
    // the case's own. Neither is divided by the downsample factor.
    const double down = c.height * s.pattern_per_pixel;
    EXPECT_NEAR(across / (fit.columns * kLatticeColumnSpacing), 1.0, 1e-13) << c.width << "x" << c.height;
    EXPECT_NEAR(down / (fit.rows * kLatticeRowSpacing), 1.0, 1e-13) << c.width << "x" << c.height;
    // The fine grid: whole squares per period, none wider than the frame's
    // margins assume.
    RenderSettings plain;
    DeriveRenderSettings(ParamsOf(c), c.downsample, c.downsample, c.aspect, 0.0, &plain);
    // The fine grid has counts of its own, and they too must fill the period exactly, or its
    // squares would be cut at the seam.
    EXPECT_NEAR(s.fine_spacing * s.fine_columns / (fit.columns * kLatticeColumnSpacing), 1.0, 1e-13);
    EXPECT_NEAR(s.fine_spacing_y * s.fine_rows / (fit.rows * kLatticeRowSpacing), 1.0, 1e-13);
    // Making the count whole may only shrink a square. For a period of 10 and a plain spacing of
    // 0.3, 34 squares of 0.294 are allowed, while 33 squares of 0.303 would be too wide.
    EXPECT_LE(s.fine_spacing, plain.fine_spacing);
    EXPECT_LE(s.fine_spacing_y, plain.fine_spacing);
  }
}

TEST(PatternTile, EveryHashAndNoiseRepeatsWithThePeriod) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> place(-30.0, 30.0);
  // Negative cells are included, so the wrap has to bring indices on both sides of zero into the
  // same range.
  std::uniform_int_distribution<int32_t> cell(-500, 500);
  for (const TileCase& c : kTiles) {
    PatternTileFit fit{};
    const RenderSettings s = Tiled(c, &fit);
    // One period in pattern units, the step by which sample points are moved below.
    const double pu = fit.columns * kLatticeColumnSpacing, pv = fit.rows * kLatticeRowSpacing;
    const uint32_t state = HashSeed(static_cast<uint32_t>(s.seed));
    double worst = 0.0;
    for (int k = 0; k < 2000; ++k) {
      const int32_t col = cell(rng), row = cell(rng);
      // The remainder keeps the sign of the drawn number, as in -7 % 5 = -2, so the moves run from
      // -4 to 4 whole periods.
      const int32_t turns_x = cell(rng) % 5, turns_y = cell(rng) % 5;
      // Cell indices are integers, so moving by whole periods must give the identical hash, with
      // no tolerance.
      ASSERT_EQ(PeriodicLatticeHash(state, col, row, s.tile_columns, s.tile_rows),
                PeriodicLatticeHash(state, col + turns_x * fit.columns, row + turns_y * fit.rows, s.tile_columns,
                                    s.tile_rows));
      ASSERT_EQ(PeriodicLatticeHash(state, col, row, s.fine_columns, s.fine_rows),
                PeriodicLatticeHash(state, col + turns_x * s.fine_columns, row + turns_y * s.fine_rows,
                                    s.fine_columns, s.fine_rows));
      const double u = place(rng), v = place(rng);
      // Adding the period rounds the coordinates, so the noises at the two points are compared
      // with a tolerance instead of bit for bit.
      const double u2 = u + turns_x * pu, v2 = v + turns_y * pv;
      double du, dv, du2, dv2;
      WaveDirection(s, u, v, &du, &dv);
      WaveDirection(s, u2, v2, &du2, &dv2);
      for (double d : {LineWidthNoise(s, u, v) - LineWidthNoise(s, u2, v2),
                       BubbleMaskNoise(s, u, v) - BubbleMaskNoise(s, u2, v2), du - du2, dv - dv2})
        worst = std::max(worst, std::fabs(d));
      // The warp samples its noise at lattice positions.
      for (int o = 0; o < 2; ++o) {
        const NoiseOctave& w = s.warp_octaves[o];
        const uint32_t ws = HashSeed(static_cast<uint32_t>(s.warp_seeds[o]));
        // The second warp octave's frequency is relative to the first. With factors of 0.2 and
        // then 2, for example, it samples at 0.4 u; the first octave has nothing before it, hence
        // 1.
        const double base_x = o == 0 ? 1.0 : s.warp_octaves[0].x, base_y = o == 0 ? 1.0 : s.warp_octaves[0].y;
        worst = std::max(worst, std::fabs(ValueNoise(ws, w.x * base_x * u, w.y * base_y * v, w.wrap) -
                                          ValueNoise(ws, w.x * base_x * u2, w.y * base_y * v2, w.wrap)));
      }
    }
    // Rounding of the sample points alone: far below anything visible.
    EXPECT_LT(worst, 1e-9) << c.width << "x" << c.height;
  }
}

// The shading's bounds were derived for the noises' own frequencies; the
// refitted ones keep them.
TEST(PatternTile, WaveAndLineWidthBoundsHoldForTheRefittedNoises) {
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> place(-20.0, 20.0), unit(0.0, 1.0);
  for (const TileCase& c : kTiles) {
    PatternTileFit fit{};
    const RenderSettings s = Tiled(c, &fit);
    // The caches start empty for each case and are then shared by all of its boxes, so the bound
    // is also tested with entries left by earlier boxes.
    ValueNoiseCache cache[3] = {};
    for (int k = 0; k < 1500; ++k) {
      // Spreads the box sizes evenly over orders of magnitude: a draw of 0 gives 0.001, 0.5 gives
      // about 0.045 and 1 gives 2. An even spread over lengths would hardly test small boxes.
      const double edge = 1e-3 * std::pow(2e3, unit(rng));
      const double u0 = place(rng), v0 = place(rng);
      const PatternBox box{u0, v0, u0 + edge, v0 + edge * (0.5 + unit(rng))};
      const PatternBox bound = WaveBound(s, box);
      const double high = LineWidthNoiseHigh(s, box, cache);
      // Eight points sampled inside the box must respect both bounds. A bound that is too loose
      // passes; only one that is too tight fails.
      for (int q = 0; q < 8; ++q) {
        double u = box.u_min + unit(rng) * (box.u_max - box.u_min);
        double v = box.v_min + unit(rng) * (box.v_max - box.v_min);
        // Must come before DisplaceWave, which moves u and v in place: the width bound is for
        // points of the box itself, the wave bound for where they end up.
        ASSERT_LE(LineWidthNoise(s, u, v), high);
        DisplaceWave(s, &u, &v);
        ASSERT_GE(u, bound.u_min);
        ASSERT_LE(u, bound.u_max);
        ASSERT_GE(v, bound.v_min);
        ASSERT_LE(v, bound.v_max);
      }
    }
  }
}

// Without a period nothing wraps: the wrapping forms of the noise give the
// plain noise bit for bit, and the settings are those derived.
TEST(PatternTile, WithoutAPeriodNothingWrapsOrChanges) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> place(-1e4, 1e4);
  // Zero counts mean no wrapping.
  const NoiseWrap none{0, 0};
  // Each form fills a cache of its own, so neither can be answered from an entry the other one
  // left.
  ValueNoiseCache plain_cache{}, wrap_cache{};
  for (int k = 0; k < 5000; ++k) {
    const uint32_t state = HashSeed(static_cast<uint32_t>(k));
    const double x = place(rng), y = place(rng);
    ASSERT_TRUE(SameBits(ValueNoise(state, x, y), ValueNoise(state, x, y, none)));
    ASSERT_TRUE(SameBits(ValueNoise(state, x, y, plain_cache), ValueNoise(state, x, y, wrap_cache, none)));
    // The cast cuts towards zero, and the range of 1e4 either way fits easily. The cells only need
    // to include both signs.
    const int32_t col = static_cast<int32_t>(x), row = static_cast<int32_t>(y);
    ASSERT_EQ(LatticeHash(state, col, row), PeriodicLatticeHash(state, col, row, 0, 0));
  }
  const ParamValues p = DefaultParamValues(960, 540);
  RenderSettings s;
  DeriveRenderSettings(p, 1.0, 1.0, 1.0, 0.0, &s);
  EXPECT_EQ(s.tile_columns, 0);
  EXPECT_EQ(s.tile_rows, 0);
  EXPECT_EQ(s.fine_columns, 0);
  // Without a period the fine grid is square; only a fit to a period gives its two directions
  // different spacings.
  EXPECT_TRUE(SameBits(s.fine_spacing_y, s.fine_spacing));
  // All nine noise octaves of the settings tested here: two each for warp, bubble and wave, three
  // for the lines.
  for (const NoiseOctave* o : {&s.warp_octaves[0], &s.warp_octaves[1], &s.bubble_octaves[0], &s.bubble_octaves[1],
                               &s.line_octaves[0], &s.line_octaves[1], &s.line_octaves[2], &s.wave_octaves[0],
                               &s.wave_octaves[1]}) {
    EXPECT_EQ(o->wrap.columns, 0);
    EXPECT_EQ(o->wrap.rows, 0);
    EXPECT_TRUE(SameBits(o->x, o->y));
  }
}

TEST(PatternTile, DeclinesWhatCannotRepeat) {
  const TileCase c = kTiles[0];
  ParamValues turned = ParamsOf(c);
  // Turned by 30 degrees, the lattice axes no longer run along the frame's edges, so a frame
  // cannot span whole columns and rows.
  turned.rotation_degrees = 30.0;
  RenderSettings s;
  // Fills the settings first, so there is a real state for the refused calls to leave alone.
  DeriveRenderSettings(turned, 1.0, 1.0, 1.0, 0.0, &s);
  const RenderSettings before = s;
  PatternTileFit fit{};
  // The same settings pass through all three refusals, so the comparisons below cover each of
  // them. The last two calls use unturned parameters and fail on the frame size alone.
  EXPECT_FALSE(DeriveTiledSettings(turned, 1.0, 1.0, 1.0, 0.0, 512, 512, &s, &fit));
  EXPECT_FALSE(DeriveTiledSettings(ParamsOf(c), 1.0, 1.0, 1.0, 0.0, 0, 512, &s, &fit));
  EXPECT_FALSE(DeriveTiledSettings(ParamsOf(c), 1.0, 1.0, 1.0, 0.0, 512, -3, &s, &fit));
  // Declined: the settings stay as derived.
  EXPECT_TRUE(SameBits(before.pattern_per_pixel, s.pattern_per_pixel));
  // Scale, aspect and noise frequencies are values a fit to a period adjusts, so a half-finished
  // change would show here.
  EXPECT_TRUE(SameBits(before.pixel_aspect, s.pixel_aspect));
  EXPECT_TRUE(SameBits(before.line_octaves[0].x, s.line_octaves[0].x));
  EXPECT_EQ(s.tile_columns, 0);
}

}  // namespace
