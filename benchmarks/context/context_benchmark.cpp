// Start-up and asset costs of the context. Targets: building the context without the
// icon within 100 µs, a missed asset lookup within 50 ns, reading "/index.html" within
// 20 µs. Loading the icon, and every size of it, is measured on its own for comparison.
#include <benchmark/benchmark.h>

#include "tarp/assets.hpp"
#include "tolvaren/context.hpp"
#include "tolvaren/context_build.hpp"
#include "tolvaren/window_icon.hpp"
#include "tolvaren_bench/report.hpp"

namespace {

void BM_GeneratedContextWithoutIcon(benchmark::State& state) {
  const tarp::EmbeddedAssetTable table = tolvaren::embedded_asset_table();
  for (auto _ : state) {
    tarp::AppContext context = tolvaren::build_generated_context(table, nullptr);
    benchmark::DoNotOptimize(context);
  }
  tolvaren::bench::note_load(state);
}
BENCHMARK(BM_GeneratedContextWithoutIcon)->Unit(benchmark::kMicrosecond);

void BM_GeneratedContextWithIcon(benchmark::State& state) {
  const tarp::EmbeddedAssetTable table = tolvaren::embedded_asset_table();
  for (auto _ : state) {
    tarp::AppContext context = tolvaren::generated_context(table);
    benchmark::DoNotOptimize(context);
  }
  tolvaren::bench::note_load(state);
}
BENCHMARK(BM_GeneratedContextWithIcon)->Unit(benchmark::kMicrosecond);

void BM_LoadDefaultWindowIcon(benchmark::State& state) {
  for (auto _ : state) {
    auto icon = tolvaren::load_default_window_icon();
    benchmark::DoNotOptimize(icon);
  }
  tolvaren::bench::note_load(state);
}
BENCHMARK(BM_LoadDefaultWindowIcon)->Unit(benchmark::kMicrosecond);

// Every size of the icon, which the GTK backend decodes on a worker thread while the main
// thread goes on to the first window.
void BM_LoadWindowIconSizes(benchmark::State& state) {
  const tarp::WindowIconSizesLoader load = tolvaren::window_icon_sizes_loader();
  for (auto _ : state) {
    auto icons = load();
    benchmark::DoNotOptimize(icons);
  }
}
BENCHMARK(BM_LoadWindowIconSizes)->Unit(benchmark::kMicrosecond);

void BM_ReadAssetMiss(benchmark::State& state) {
  const tarp::EmbeddedAssetTable table = tolvaren::embedded_asset_table();
  const std::string_view keys[] = {"/missing.html", "index.html", "/INDEX.HTML", "/"};
  std::size_t i = 0;
  for (auto _ : state) {
    auto read = tarp::read_asset(table, keys[i++ & 3]);
    benchmark::DoNotOptimize(read);
  }
  tolvaren::bench::note_load(state);
}
BENCHMARK(BM_ReadAssetMiss);

void BM_ReadIndexHtml(benchmark::State& state) {
  const tarp::EmbeddedAssetTable table = tolvaren::embedded_asset_table();
  for (auto _ : state) {
    auto read = tarp::read_asset(table, "/index.html");
    benchmark::DoNotOptimize(read);
  }
  tolvaren::bench::note_load(state);
}
BENCHMARK(BM_ReadIndexHtml)->Unit(benchmark::kMicrosecond);

void BM_ReadIconPng(benchmark::State& state) {
  const tarp::EmbeddedAssetTable table = tolvaren::embedded_asset_table();
  for (auto _ : state) {
    auto read = tarp::read_asset(table, "/icon.png");
    benchmark::DoNotOptimize(read);
  }
  tolvaren::bench::note_load(state);
}
BENCHMARK(BM_ReadIconPng)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return tolvaren::bench::run_benchmarks(
      argc, argv,
      {{"BM_GeneratedContextWithIcon", "BM_GeneratedContextWithoutIcon",
        "the context: with the icon's decode / without it"}});
}
