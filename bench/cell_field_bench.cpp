// Cost of one cell field evaluation on a block built with the default
// parameters: over the 5 x 5 gather of the construction passes, and over a
// tile-sized list like the shading's (every live cell whose outline comes
// within 1.3 of a 0.36-unit tile box, about a 128-pixel tile at the default
// pattern size).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "effect/pattern/cell_field.h"
#include "test_support/pattern_test_support.h"

namespace {

struct Block {
  RenderSettings st = pattern_test::DefaultSettings();
  pattern_test::Workspace ws;
  Block() {
    const BlockGeometry g = pattern_test::GeometryFor(st, 0.0, 0.0, 12.0, 12.0);
    pattern_test::ThreadRunner runner(2);
    pattern_test::BuildCells(st, ws.ws.get(), g, runner.runner);
  }
};

Block& SharedBlock() {
  static Block block;
  return block;
}

// Points spread over the block's interior.
std::vector<std::pair<double, double>> Points(int count, double lo, double hi, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<std::pair<double, double>> p(count);
  for (auto& q : p) q = {u(rng), u(rng)};
  return p;
}

void BM_FieldAtPointFiveByFive(benchmark::State& state) {
  Block& b = SharedBlock();
  FieldScratch scratch{};
  const auto points = Points(4096, 1.0, 11.0, 1);
  std::vector<std::vector<CellSite*>> lists;
  for (const auto& p : points) {
    CellSite* l[25];
    const int32_t n = GatherCellBlock(*b.ws, p.first, p.second, l);
    lists.emplace_back(l, l + n);
  }
  size_t k = 0;
  uint64_t sites = 0, resolved = 0;
  for (auto _ : state) {
    const auto& p = points[k & 4095];
    const auto& l = lists[k & 4095];
    double grad;
    benchmark::DoNotOptimize(EvaluateCellField(b.st, l.data(), static_cast<int32_t>(l.size()),
                                               p.first, p.second, scratch, &grad, nullptr,
                                               nullptr, nullptr, nullptr));
    sites += l.size();
    for (size_t i = 0; i < l.size(); ++i) resolved += l[i]->shaped ? scratch.resolved.data[i] : 0;
    ++k;
  }
  state.counters["sites_per_call"] = static_cast<double>(sites) / k;
  state.counters["outlines_interpolated"] = static_cast<double>(resolved) / k;
  ReleaseFieldScratch(scratch);
}
BENCHMARK(BM_FieldAtPointFiveByFive);

void BM_FieldTileList(benchmark::State& state) {
  Block& b = SharedBlock();
  FieldScratch scratch{};
  // One tile box in the middle of the block and its gathered cells.
  const double u0 = 5.0, v0 = 5.0, u1 = 5.36, v1 = 5.36;
  std::vector<CellSite*> list;
  for (uint64_t i = 0; i < b.ws->cells.size; ++i) {
    CellSite& c = b.ws->cells.data[i];
    if (c.removed) continue;
    const double dx = std::max({c.x - u1, u0 - c.x, 0.0});
    const double dy = std::max({c.y - v1, v0 - c.y, 0.0});
    if (std::sqrt(dx * dx + dy * dy) - c.max_radius <= 1.3) list.push_back(&c);
  }
  const auto points = Points(4096, 5.0, 5.36, 2);
  size_t k = 0;
  uint64_t resolved = 0;
  for (auto _ : state) {
    const auto& p = points[k & 4095];
    double grad, off;
    benchmark::DoNotOptimize(EvaluateCellField(b.st, list.data(),
                                               static_cast<int32_t>(list.size()), p.first,
                                               p.second, scratch, &grad, nullptr, nullptr,
                                               nullptr, &off));
    for (size_t i = 0; i < list.size(); ++i) resolved += scratch.resolved.data[i];
    ++k;
  }
  state.counters["sites_per_call"] = static_cast<double>(list.size());
  state.counters["outlines_interpolated"] = static_cast<double>(resolved) / k;
  ReleaseFieldScratch(scratch);
}
BENCHMARK(BM_FieldTileList);

}  // namespace

BENCHMARK_MAIN();
