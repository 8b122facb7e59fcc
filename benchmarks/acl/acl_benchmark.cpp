// Building the manifests, granting the title-bar capability and checking one command; and the
// whole path of a page command as the platform runs it (both addresses parsed, their origins
// compared, the window found, the check, the handler found and called, the reply), on the
// tests' recording backend with the program's own manifests.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "fake_backend.hpp"
#include "tarp/acl.hpp"
#include "tarp/app.hpp"
#include "tarp/url.hpp"
#include "tarp/window.hpp"
#include "tolvaren/manifests.hpp"
#include "tolvaren_bench/report.hpp"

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
  tolvaren::bench::note_load(state);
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
  tolvaren::bench::note_load(state);
}
BENCHMARK(BM_GrantTitleBarCapability);

// Resolution alone, without compiling the URL pattern.
void BM_ResolveCoreDefault(benchmark::State& state) {
  const tarp::ManifestMap manifests = tolvaren::build_permission_manifests();
  for (auto _ : state) {
    auto resolved = tarp::resolve_permission(manifests, "core:default");
    benchmark::DoNotOptimize(resolved);
  }
  tolvaren::bench::note_load(state);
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
  tolvaren::bench::note_load(state);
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

// An application on the recording backend with the program's manifests, the title-bar grant
// and one window labelled "main".
class PageCommandApp {
 public:
  PageCommandApp() {
    auto backend = std::make_unique<tarp::testing::FakeBackend>();
    fake_ = backend.get();
    tarp::AppContext context;
    context.authority = tarp::AccessAuthority(tolvaren::build_permission_manifests());
    auto built = tarp::backend::build_application_with(
        tarp::create_app_builder(), std::move(context), tarp::testing::hand_over(backend));
    if (!built) std::abort();
    app_.emplace(std::move(built).value());
    if (!tarp::grant_capability(*app_, title_bar_capability())) std::abort();
    auto window = tarp::build_window(
        tarp::new_window_builder(*app_, "main", tarp::BuiltinPage{"index.html"}));
    if (!window) std::abort();
    id_ = window->id();
  }
  ~PageCommandApp() { fake_->created.clear(); }
  PageCommandApp(const PageCommandApp&) = delete;
  PageCommandApp& operator=(const PageCommandApp&) = delete;

  // One page command from `page` (the address the view shows too); whether it was allowed.
  bool run(const char* command, const char* page) {
    bool allowed = false;
    fake_->host->page_command(
        id_, command, nlohmann::json::object(), page, page,
        [&](tarp::Result<nlohmann::json, tarp::BoxedError> reply) { allowed = reply.ok(); });
    return allowed;
  }
  // The backend records each window operation; dropped now and then so it does not grow.
  void forget_calls() { fake_->calls.clear(); }

 private:
  tarp::testing::FakeBackend* fake_ = nullptr;
  std::optional<tarp::Application> app_;
  tarp::WindowId id_ = 0;
};

void page_command(benchmark::State& state, const char* command, const char* page,
                  bool expect_allowed) {
  PageCommandApp app;
  if (app.run(command, page) != expect_allowed) std::abort();
  std::size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(app.run(command, page));
    if (++n % 4096 == 0) app.forget_calls();
  }
  tolvaren::bench::note_load(state);
}

void BM_PageCommandServicePageAllowed(benchmark::State& state) {
  page_command(state, "plugin:window|start_dragging", "https://tolvaren.vn/workspace", true);
}
BENCHMARK(BM_PageCommandServicePageAllowed);

void BM_PageCommandLocalPageAllowed(benchmark::State& state) {
  page_command(state, "plugin:window|start_dragging", "tarp://tarp.localhost/index.html", true);
}
BENCHMARK(BM_PageCommandLocalPageAllowed);

void BM_PageCommandUnknownCommandRefused(benchmark::State& state) {
  page_command(state, "plugin:dialog|message", "https://tolvaren.vn/workspace", false);
}
BENCHMARK(BM_PageCommandUnknownCommandRefused);

}  // namespace

int main(int argc, char** argv) {
  return tolvaren::bench::run_benchmarks(
      argc, argv,
      {{"BM_PageCommandServicePageAllowed", "BM_CheckServicePageAllowed",
        "a service page's allowed command: whole page-command path / the access check alone"},
       {"BM_PageCommandLocalPageAllowed", "BM_CheckLocalPageAllowed",
        "a local page's allowed command: whole page-command path / the access check alone"},
       {"BM_PageCommandUnknownCommandRefused", "BM_CheckUnknownCommandRefused",
        "a refused command: whole page-command path / the access check alone"}});
}
