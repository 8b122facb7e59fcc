// The address policy per address, with the service address parsed again on every decision as
// the handlers do it. The service-address parse alone is measured beside it, so the figure
// shows what the policy adds to the parse.
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "address_policy.hpp"
#include "tolvaren_bench/report.hpp"

namespace {

constexpr std::string_view kService = "https://tolvaren.vn";

// What the web view of a course page asks about: the service's own pages most of all, then
// the embedded video services, the back-end, blank and data pages, and a few outside links.
constexpr std::string_view kMix[] = {
    "https://tolvaren.vn/workspace",
    "https://tolvaren.vn/khoa-hoc/tieng-anh-co-ban/bai-3?tab=video#ghi-chu",
    "https://tolvaren.vn/dang-nhap-app/nhan?ve=Zm9vYmFyLWJhei0xMjM0NTY3ODkw",
    "https://tolvaren.vn/",
    "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?rel=0&modestbranding=1",
    "https://iframe.videodelivery.net/5d5bc37ffcf54c9b82e996823bffbb81",
    "https://player.vimeo.com/video/76979871?h=8272103f6e",
    "https://abcdefghijklmnop.supabase.co/rest/v1/tien_do?select=*",
    "https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg",
    "about:blank",
    "data:text/html;charset=utf-8,%3Cp%3Exin%20chao%3C%2Fp%3E",
    "tarp://tarp.localhost/index.html",
    "https://www.facebook.com/tolvaren.vn",
    "https://zalo.me/g/abcdef",
    "mailto:hotro@tolvaren.vn",
    "https://notyoutube.com/watch",
};

// Reports the time of one decision ("per_address", in seconds).
// The comparisons printed at the end are per iteration: the 16 addresses of kMix against one
// parse.
void per_address(benchmark::State& state, std::size_t addresses) {
  state.counters["per_address"] = benchmark::Counter(
      static_cast<double>(addresses),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<tarp::Url> parsed_mix() {
  std::vector<tarp::Url> urls;
  for (std::string_view text : kMix) urls.push_back(tarp::parse_url(text).value());
  return urls;
}

void BM_IsAllowedUrl(benchmark::State& state) {
  const std::vector<tarp::Url> urls = parsed_mix();
  for (auto _ : state) {
    for (const tarp::Url& url : urls) {
      benchmark::DoNotOptimize(tolvaren::is_allowed_url_for(kService, url));
    }
  }
  per_address(state, urls.size());
  tolvaren::bench::note_load(state);
}
BENCHMARK(BM_IsAllowedUrl);

void BM_DecideNavigation(benchmark::State& state) {
  const std::vector<tarp::Url> urls = parsed_mix();
  for (auto _ : state) {
    for (const tarp::Url& url : urls) {
      benchmark::DoNotOptimize(tolvaren::decide_navigation(kService, url));
    }
  }
  per_address(state, urls.size());
  tolvaren::bench::note_load(state);
}
BENCHMARK(BM_DecideNavigation);

// The peer: the parse of the service address that every decision includes.
void BM_ParseServiceUrl(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tarp::parse_url(kService));
  per_address(state, 1);
  tolvaren::bench::note_load(state);
}
BENCHMARK(BM_ParseServiceUrl);

}  // namespace

int main(int argc, char** argv) {
  return tolvaren::bench::run_benchmarks(
      argc, argv,
      {{"BM_DecideNavigation", "BM_ParseServiceUrl",
        "16 navigation decisions (each parses the service address again) / one parse of the "
        "service address"},
       {"BM_IsAllowedUrl", "BM_ParseServiceUrl",
        "16 allow-list decisions / one parse of the service address"}});
}
