// The smart-render command. Every path after the output check-out returns
// all parameter check-outs, and every path after the block allocation frees
// all working memory, so nothing of a frame outlives its command except the
// process-wide allocation-failure flag.
#include "effect/render/smart_render.h"

#include <cmath>
#include <cstring>

#include "effect/entry/param_table.h"
#include "effect/platform/win_services.h"
#include "effect/render/block_loop.h"
#include "effect/render/pattern_tile.h"
#include "effect/render/render_settings.h"
#include "effect/render/work_buffers.h"
#include "effect/shade/pixel_writer.h"

SmartRenderProbe g_smart_render_probe = nullptr;

namespace {

// Indices the render never checks out, one bit each: those that hold no
// value. The mask is part of what a host sees (which check-outs a frame
// makes); a change to it must be deliberate.
constexpr uint32_t SkipMaskOf() {
  uint32_t mask = 0;
  for (int32_t index = 0; index < kParamCount; ++index)
    if (!ParamHoldsValue(static_cast<ParamIndex>(index))) mask |= 1u << index;
  return mask;
}
static_assert(kParamCount <= 32, "the skip mask has a bit per index");
constexpr uint32_t kSkipMask = SkipMaskOf();
static_assert(kSkipMask == 0x8633043u, "the indices the render checks out changed: confirm the new mask here");

// The check-out table of one command: a record and a mark per index; a mark
// is 1 exactly while the host holds that index's check-out.
struct CheckoutTable {
  PF_ParamDef params[kParamCount];
  uint8_t marks[kParamCount];
};

bool SkippedIndex(int32_t index) { return ((kSkipMask >> index) & 1u) != 0; }

// ---- values taken from in_data ---------------------------------------------------

// Output pixels per full-resolution pixel. A zero denominator, or a factor
// that is not positive (or not a number), counts as full resolution.
double DownsampleFactor(const PF_RationalScale& scale) {
  if (scale.den == 0) return 1.0;
  const double factor = static_cast<double>(scale.num) / static_cast<double>(scale.den);
  return factor > 0.0 ? factor : 1.0;
}

double PixelAspect(const PF_RationalScale& ratio) {
  if (ratio.den == 0) return 1.0;
  const double aspect = static_cast<double>(ratio.num) / static_cast<double>(ratio.den);
  return aspect > 0.0 ? aspect : 1.0;
}

double TimeSeconds(const PF_InData& in_data) {
  if (in_data.time_scale == 0) return 0.0;
  return static_cast<double>(in_data.current_time) / static_cast<double>(in_data.time_scale);
}

// ---- ParamValues from the checked-out records -------------------------------------

void ColorToFloats(const PF_Pixel& pixel, float rgb[3]) {
  rgb[0] = static_cast<float>(pixel.red) / 255.0f;
  rgb[1] = static_cast<float>(pixel.green) / 255.0f;
  rgb[2] = static_cast<float>(pixel.blue) / 255.0f;
}

double FixedToDouble(PF_Fixed v) { return static_cast<double>(v) / 65536.0; }

ParamValues ReadParamValues(const PF_ParamDef* p, double factor_x, double factor_y) {
  ParamValues v{};
  v.pattern_size = p[kParamPatternSize].u.fs_d.value;
  // The host delivers the point in downsampled layer pixels.
  v.position_x = FixedToDouble(p[kParamPosition].u.td.x_value) / factor_x;
  v.position_y = FixedToDouble(p[kParamPosition].u.td.y_value) / factor_y;
  v.rotation_degrees = FixedToDouble(p[kParamRotation].u.ad.value);
  v.random_seed = p[kParamRandomSeed].u.sd.value;
  v.cell_size = p[kParamCellSize].u.fs_d.value;
  v.cell_size_random = p[kParamCellSizeRandom].u.fs_d.value;
  v.disperse = p[kParamDisperse].u.fs_d.value;
  v.edge_curve = p[kParamEdgeCurve].u.fs_d.value;
  ColorToFloats(p[kParamCellColor].u.cd.value, v.cell_color);
  v.bubble_amount = p[kParamBubbleAmount].u.fs_d.value;
  v.bubble_size = p[kParamBubbleSize].u.fs_d.value;
  v.line_width = p[kParamLineWidth].u.fs_d.value;
  v.line_width_random = p[kParamLineWidthRandom].u.fs_d.value;
  ColorToFloats(p[kParamLineColor].u.cd.value, v.line_color);
  v.evolution_degrees = FixedToDouble(p[kParamEvolution].u.ad.value);
  v.evolution_speed = p[kParamEvolutionSpeed].u.fs_d.value;
  v.wave_amount = p[kParamWaveAmount].u.fs_d.value;
  v.wave_size = p[kParamWaveSize].u.fs_d.value;
  const int32_t mode = p[kParamOutput].u.pd.value;
  const bool known = mode == kOutputLinesOnly || mode == kOutputHeightMap;
  v.output_mode = known ? mode : kOutputFullPattern;
  return v;
}

// ---- the output world ------------------------------------------------------------------

// The deep flag is the fallback; the World suite's answer wins when the
// host gives one we know.
PixelFormat QueryPixelFormat(const PF_InData& in_data, PF_EffectWorld* world) {
  PixelFormat depth = (world->world_flags & PF_WorldFlag_DEEP) ? kPixelFormat16Bit : kPixelFormat8Bit;
  SPBasicSuite* basic = in_data.pica_basicP;
  if (!basic || !basic->AcquireSuite) return depth;
  const void* table = nullptr;
  // Only a suite handed out with a table was acquired, and only that one is
  // released again.
  if (basic->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &table) != 0 || !table)
    return depth;
  const PF_WorldSuite2* suite = static_cast<const PF_WorldSuite2*>(table);
  PF_PixelFormat format = PF_PixelFormat_INVALID;
  if (suite->PF_GetPixelFormat && suite->PF_GetPixelFormat(world, &format) == 0) {
    if (format == PF_PixelFormat_ARGB128) depth = kPixelFormatFloat;
    else if (format == PF_PixelFormat_ARGB32) depth = kPixelFormat8Bit;
    else if (format == PF_PixelFormat_ARGB64) depth = kPixelFormat16Bit;
  }
  if (basic->ReleaseSuite) basic->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
  return depth;
}

// The emulated host can ask, through a suite of its own, for a frame that
// is one period of a repeating pattern. After Effects offers no such suite;
// without it, or without a period, the settings stay as derived. The suite
// is released here, within the command, like every other.
void ApplyTileRequest(const PF_InData& in_data, const ParamValues& values, double factor_x,
                      double factor_y, double aspect, double t, RenderSettings* settings) {
  SPBasicSuite* basic = in_data.pica_basicP;
  if (!basic || !basic->AcquireSuite) return;
  const void* table = nullptr;
  if (basic->AcquireSuite(kNeriluneTileSuite, kNeriluneTileSuiteVersion1, &table) != 0 || !table) return;
  const NeriluneTileSuite1* suite = static_cast<const NeriluneTileSuite1*>(table);
  A_long width = 0, height = 0;
  PatternTileFit fit{};
  if (suite->GetTilePeriod && suite->GetTilePeriod(in_data.effect_ref, &width, &height) == PF_Err_NONE &&
      width > 0 && height > 0 &&
      DeriveTiledSettings(values, factor_x, factor_y, aspect, t, width, height, settings, &fit) &&
      suite->ReportTile) {
    const NeriluneTileReport report{fit.columns, fit.rows, fit.pattern_size_x, fit.pattern_size_y};
    suite->ReportTile(in_data.effect_ref, &report);
  }
  if (basic->ReleaseSuite) basic->ReleaseSuite(kNeriluneTileSuite, kNeriluneTileSuiteVersion1);
}

// Tile edge of about half a cell in output pixels, 16 to 128. Clamped while
// still a double: a huge or undefined product must not reach the integer
// conversion.
int32_t TileSize(const RenderSettings& s) {
  const double pixel_scale = s.pixel_scale > 0.01 ? s.pixel_scale : 0.01;
  const double edge = std::floor(s.pattern_size * s.cell_scale / pixel_scale * 0.5);
  if (edge > 128.0) return 128;
  if (edge >= 16.0) return static_cast<int32_t>(edge);
  return 16;  // also for a value that is not a number
}

// ---- the frame ----------------------------------------------------------------------

// Everything between the check-outs and the check-ins, for an output that
// has pixels. The context lives on this frame's stack and outlives the loop.
PF_Err RenderFrame(PF_InData* in_data, PF_EffectWorld* world, const PF_ParamDef* params) {
  RenderContext ctx;
  std::memset(static_cast<void*>(&ctx), 0, sizeof(ctx));

  const double factor_x = DownsampleFactor(in_data->downsample_x);
  const double factor_y = DownsampleFactor(in_data->downsample_y);
  const double aspect = PixelAspect(in_data->pixel_aspect_ratio);
  const double t = TimeSeconds(*in_data);
  ctx.scale_x = 1.0 / factor_x;
  ctx.scale_y = 1.0 / factor_y;

  const ParamValues values = ReadParamValues(params, factor_x, factor_y);
  DeriveRenderSettings(values, factor_x, factor_y, aspect, t, &ctx.settings);
  ApplyTileRequest(*in_data, values, factor_x, factor_y, aspect, t, &ctx.settings);

  ctx.output_world = world;
  ctx.pixel_format = QueryPixelFormat(*in_data, world);
  ctx.world_origin_x = static_cast<double>(world->origin_x);
  ctx.world_origin_y = static_cast<double>(world->origin_y);
  ctx.output_width = world->width;
  ctx.output_height = world->height;
  ctx.tile_size = TileSize(ctx.settings);
  SetBaseColor(&ctx);
  // The product has no setting outside its parameters: the every-pixel
  // switch and the evaluation counter stay off here (the zero-filled
  // context) and are set only by tests and benchmarks that drive the block
  // loop themselves.

  HANDLE heap = GetProcessHeap();
  BandWorkspace* workspace = static_cast<BandWorkspace*>(HeapAlloc(heap, 0, sizeof(BandWorkspace)));
  ThreadScratch* scratch = static_cast<ThreadScratch*>(HeapAlloc(heap, 0, sizeof(ThreadScratch)));
  if (!workspace || !scratch) {
    // Not a growth failure: the flag stays as it is.
    if (scratch) HeapFree(heap, 0, scratch);
    if (workspace) HeapFree(heap, 0, workspace);
    return PF_Err_OUT_OF_MEMORY;
  }
  PrepareWorkBlocks(workspace, scratch);
  ctx.workspace = workspace;
  ctx.scratch = scratch;

  if (g_smart_render_probe) g_smart_render_probe(ctx);
  const PF_Err loop_err = RunBlockLoop(in_data, &ctx);
  // This frame's own growth failures: another frame rendering at the same
  // time reports its own, whichever finishes first.
  const bool own_failure = workspace->allocation_failed.load(std::memory_order_relaxed) != 0;

  ReleaseWorkBlocks(workspace, scratch);
  HeapFree(heap, 0, scratch);
  HeapFree(heap, 0, workspace);

  if (loop_err != PF_Err_NONE) return loop_err;
  if (own_failure) {
    g_allocation_failed.store(0, std::memory_order_relaxed);  // reported
    return PF_Err_OUT_OF_MEMORY;
  }
  return PF_Err_NONE;
}

// Checks out every index the render reads, in ascending order; stops at the
// first failure and returns its code.
PF_Err CheckOutParams(PF_InData* in_data, CheckoutTable* table) {
  for (int32_t index = 0; index < kParamCount; ++index) {
    table->marks[index] = 0;
    std::memset(static_cast<void*>(&table->params[index]), 0, sizeof(PF_ParamDef));
    if (SkippedIndex(index)) continue;
    const PF_Err err = in_data->inter.checkout_param(in_data->effect_ref, index,
                                                     in_data->current_time, in_data->time_step,
                                                     in_data->time_scale, &table->params[index]);
    if (err != PF_Err_NONE) return err;
    table->marks[index] = 1;
  }
  return PF_Err_NONE;
}

void CheckInParams(PF_InData* in_data, CheckoutTable* table) {
  for (int32_t index = 0; index < kParamCount; ++index) {
    if (!table->marks[index]) continue;
    in_data->inter.checkin_param(in_data->effect_ref, &table->params[index]);
    table->marks[index] = 0;
  }
}

}  // namespace

PF_Err SmartRender(PF_InData* in_data, PF_OutData* /*out_data*/, PF_SmartRenderExtra* extra) {
  // Without these the frame cannot even be started or its check-outs
  // returned; refuse before taking anything from the host.
  if (!in_data || !extra || !extra->cb || !extra->cb->checkout_output ||
      !in_data->inter.checkout_param || !in_data->inter.checkin_param)
    return PF_Err_INVALID_CALLBACK;

  CheckoutTable table;
  std::memset(table.marks, 0, sizeof(table.marks));
  PF_EffectWorld* world = nullptr;

  PF_Err err = extra->cb->checkout_output(in_data->effect_ref, &world);
  if (err != PF_Err_NONE) return err;

  err = CheckOutParams(in_data, &table);
  if (err == PF_Err_NONE && world && world->data && world->width > 0 && world->height > 0)
    err = RenderFrame(in_data, world, table.params);

  CheckInParams(in_data, &table);
  return err;
}
