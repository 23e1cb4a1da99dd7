// libFuzzer target over the values a host can hand the smart render: every
// double of the twelve float sliders (any bit pattern, NaN and infinities
// included), the 16.16 angles and point, the seed and popup at any 32-bit
// value, the colours, and a small output world in any depth with row
// padding. The frame's geometry from in_data (render scale, pixel aspect,
// origin, time) stays within what a host sends.
//
// Each input must render with result 0, every check-out returned, the heap
// back where it was, the padding untouched and every pixel written and
// defined: in 8 and 16 bits no pixel keeps the fill, in float every channel
// is finite and alpha lies in [0, 1].
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "effect/entry/param_table.h"
#include "effect/platform/win_services.h"
#include "effect/render/smart_render.h"
#include "test_support/direct_host.h"

namespace {

using reliability::DirectHost;

PF_Err SmartRenderEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[],
                        PF_LayerDef*, void* extra) {
  if (cmd != PF_Cmd_SMART_RENDER) return PF_Err_NONE;
  return SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra));
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "nerilune fuzz: %s\n", what);
  std::abort();
}

double SliderValue(FuzzedDataProvider& in, double lo, double hi, double dflt) {
  static const double kHostile[] = {std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::max(),
                                    -std::numeric_limits<double>::max(),
                                    std::numeric_limits<double>::denorm_min(),
                                    -0.0,
                                    1e300,
                                    -1e300};
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: return dflt;
    case 1: return in.ConsumeFloatingPointInRange<double>(lo, hi);
    case 2: return in.PickValueInArray(kHostile);
    case 3: return in.ConsumeFloatingPoint<double>();
    default: {
      const uint64_t bits = in.ConsumeIntegral<uint64_t>();
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
  }
}

bool PixelsDefined(const DirectHost& h) {
  const int bpp = DirectHost::BytesPerPixel(h.frame.depth);
  for (A_long y = 0; y < h.world.height; ++y) {
    const uint8_t* row = h.Row(y);
    for (A_long x = 0; x < h.world.width; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * bpp;
      if (h.frame.depth == 16) {
        uint16_t c[4];
        std::memcpy(c, p, sizeof c);
        for (uint16_t v : c)
          if (v > 32768) return false;
      } else if (h.frame.depth == 32) {
        float c[4];
        std::memcpy(c, p, sizeof c);
        for (float v : c)
          if (!std::isfinite(v)) return false;
        if (!(c[0] >= 0.0f && c[0] <= 1.0f)) return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  static DirectHost* host = new DirectHost;  // one host, reset for every input
  DirectHost& h = *host;
  reliability::SetDefaultParams(h.values);

  // Every float slider over its valid range, from the parameter table.
  for (const ParamRow& row : kParamRows)
    if (row.type == PF_Param_FLOAT_SLIDER)
      h.values[row.index].u.fs_d.value = SliderValue(in, row.valid_min, row.valid_max, row.dephault);
  h.values[kParamPosition].u.td.x_value = in.ConsumeIntegral<int32_t>();
  h.values[kParamPosition].u.td.y_value = in.ConsumeIntegral<int32_t>();
  h.values[kParamRotation].u.ad.value = in.ConsumeIntegral<int32_t>();
  h.values[kParamEvolution].u.ad.value = in.ConsumeIntegral<int32_t>();
  h.values[kParamRandomSeed].u.sd.value = in.ConsumeIntegral<int32_t>();
  h.values[kParamOutput].u.pd.value =
      in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(0, 4) : in.ConsumeIntegral<int32_t>();
  for (int index : {kParamCellColor, kParamLineColor}) {
    h.values[index].u.cd.value.alpha = in.ConsumeIntegral<uint8_t>();
    h.values[index].u.cd.value.red = in.ConsumeIntegral<uint8_t>();
    h.values[index].u.cd.value.green = in.ConsumeIntegral<uint8_t>();
    h.values[index].u.cd.value.blue = in.ConsumeIntegral<uint8_t>();
  }

  reliability::DirectFrame& f = h.frame;
  f = reliability::DirectFrame{};
  // Small worlds at full or half resolution: a pattern far below its valid
  // size puts up to two lattice columns in every output pixel, and a block
  // then costs in proportion to its area in lattice units.
  f.width = in.ConsumeIntegralInRange<A_long>(1, 24);
  f.height = in.ConsumeIntegralInRange<A_long>(1, 24);
  static const int kDepths[] = {8, 16, 32};
  f.depth = in.PickValueInArray(kDepths);
  f.row_padding_bytes = in.ConsumeIntegralInRange<A_long>(0, 40);
  f.origin_x = in.ConsumeIntegralInRange<A_long>(-100000, 100000);
  f.origin_y = in.ConsumeIntegralInRange<A_long>(-100000, 100000);
  f.downsample_x = PF_RationalScale{1, in.ConsumeIntegralInRange<A_u_long>(1, 2)};
  f.downsample_y = PF_RationalScale{1, in.ConsumeIntegralInRange<A_u_long>(1, 2)};
  f.pixel_aspect = PF_RationalScale{in.ConsumeIntegralInRange<A_long>(1, 4), in.ConsumeIntegralInRange<A_u_long>(1, 4)};
  f.time_scale = in.ConsumeIntegralInRange<A_u_long>(1, 1000);
  f.current_time = in.ConsumeIntegral<A_long>();

  // NERILUNE_FUZZ_PRINT=1 shows what an input means (to replay a finding).
  static const bool print = std::getenv("NERILUNE_FUZZ_PRINT") != nullptr;
  if (print) {
    for (const ParamRow& row : kParamRows)
      if (row.type == PF_Param_FLOAT_SLIDER)
        std::fprintf(stderr, "[%d]=%.17g ", row.index, h.values[row.index].u.fs_d.value);
    std::fprintf(stderr,
                 "\nposition %d,%d rotation %d evolution %d seed %d output %d (raw 32-bit values)\n"
                 "world %dx%d depth %d padding %d origin %d,%d downsample 1/%u 1/%u aspect %d/%u time %d/%u\n",
                 h.values[3].u.td.x_value, h.values[3].u.td.y_value, h.values[4].u.ad.value,
                 h.values[23].u.ad.value, h.values[5].u.sd.value, h.values[28].u.pd.value, f.width, f.height,
                 f.depth, f.row_padding_bytes, f.origin_x, f.origin_y, f.downsample_x.den, f.downsample_y.den,
                 f.pixel_aspect.num, f.pixel_aspect.den, f.current_time, f.time_scale);
  }

  const int64_t live = PlatformHeapGetStats().live_blocks;
  // 8-bit pixels can hold any byte: render twice over two fills, and a
  // pixel that differs between them was never written.
  std::vector<uint8_t> first;
  const int passes = f.depth == 8 ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    f.fill_byte = pass == 0 ? 0xFF : 0x00;
    if (h.Render(&SmartRenderEntry) != PF_Err_NONE) Fail("a frame did not render");
    if (!h.Balanced()) Fail("check-outs or suites left unbalanced");
    if (PlatformHeapGetStats().live_blocks != live) Fail("working memory left behind");
    if (!h.PaddingUntouched()) Fail("row padding written");
    if (!PixelsDefined(h)) Fail("a pixel unwritten or undefined");
    if (pass == 0) first = h.Pixels();
  }
  if (passes == 2 && h.Pixels() != first) Fail("an 8-bit pixel left unwritten");
  return 0;
}
