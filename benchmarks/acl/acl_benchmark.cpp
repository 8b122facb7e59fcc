// Building the manifests, granting the title-bar capability and checking one command.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "tarp/acl.hpp"
#include "tarp/url.hpp"
#include "tolvaren/manifests.hpp"

namespace {

tarp::CapabilityGrant title_bar_capability() {
  auto capability = tarp::create_runtime_capability("tolvaren-thanh-tieu-de");
  capability.add_remote_url("https://tolvaren.vn/*").set_local(true).add_window("*");
  for (const char* id :
       {"core:window:allow-start-dragging", "core:window:allow-internal-toggle-maximize",
        "core:window:allow-set-background-color"}) {
    if (!capability.add_permission(id)) std::abort();
  }
  return capability;
}

void BM_BuildManifests(benchmark::State& state) {
  for (auto _ : state) {
    tarp::ManifestMap manifests = tolvaren::build_permission_manifests();
    benchmark::DoNotOptimize(manifests);
  }
}
BENCHMARK(BM_BuildManifests);

void BM_GrantTitleBarCapability(benchmark::State& state) {
  const tarp::ManifestMap manifests = tolvaren::build_permission_manifests();
  const tarp::CapabilityGrant capability = title_bar_capability();
  for (auto _ : state) {
    state.PauseTiming();
    tarp::AccessAuthority authority{tarp::ManifestMap(manifests)};
    state.ResumeTiming();
    auto granted = authority.grant(capability);
    benchmark::DoNotOptimize(granted);
    state.PauseTiming();
    authority = tarp::AccessAuthority{};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GrantTitleBarCapability);

// Resolution alone, without compiling the URL pattern.
void BM_ResolveCoreDefault(benchmark::State& state) {
  const tarp::ManifestMap manifests = tolvaren::build_permission_manifests();
  for (auto _ : state) {
    auto resolved = tarp::resolve_permission(manifests, "core:default");
    benchmark::DoNotOptimize(resolved);
  }
}
BENCHMARK(BM_ResolveCoreDefault);

void check_page(benchmark::State& state, const char* command, const char* page, bool local) {
  tarp::AccessAuthority authority(tolvaren::build_permission_manifests());
  if (!authority.grant(title_bar_capability())) std::abort();
  auto url = tarp::parse_url(page);
  if (!url) std::abort();
  for (auto _ : state) {
    auto checked = authority.check(command, "main", *url, local);
    benchmark::DoNotOptimize(checked);
  }
}

void BM_CheckServicePageAllowed(benchmark::State& state) {
  check_page(state, "plugin:window|start_dragging", "https://tolvaren.vn/workspace", false);
}
BENCHMARK(BM_CheckServicePageAllowed);

void BM_CheckLocalPageAllowed(benchmark::State& state) {
  check_page(state, "plugin:window|start_dragging", "tarp://tarp.localhost/index.html", true);
}
BENCHMARK(BM_CheckLocalPageAllowed);

// A refusal builds its message, so it costs more than an allowance.
void BM_CheckUnknownCommandRefused(benchmark::State& state) {
  check_page(state, "plugin:dialog|message", "https://tolvaren.vn/workspace", false);
}
BENCHMARK(BM_CheckUnknownCommandRefused);

}  // namespace

BENCHMARK_MAIN();
