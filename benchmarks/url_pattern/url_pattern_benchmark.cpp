// Matching a parsed page address against a capability's remote pattern, as the access
// check does for every page command; the regular-expression path is measured beside it.
#include <benchmark/benchmark.h>

#include "tarp/url_pattern.hpp"
#include "tolvaren_bench/report.hpp"

namespace {

// Unwraps with value(), so every pattern text used in these benchmarks must compile.
tarp::UrlPattern make(const char* text) {
  return tarp::UrlPattern::create(text).value();
}
// Unwraps with value(), so every address text used here must parse.
tarp::Url parse(const char* text) {
  return tarp::parse_url(text).value();
}

void BM_TestParsedUrlMatching(benchmark::State& state) {
  // A host and a trailing wildcard only: main reports this benchmark as the fast path that the
  // regular-expression path is divided by.
  const tarp::UrlPattern pattern = make("https://tolvaren.vn/*");
  // The address carries a deep path, a query and a fragment, as a real page would, and the
  // trailing wildcard has to accept all of them.
  const tarp::Url url = parse("https://tolvaren.vn/workspace/khoa-hoc/12?tab=bai-hoc#muc-3");
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(url));
  tolvaren::bench::note_load(state);
}
BENCHMARK(BM_TestParsedUrlMatching);

void BM_TestParsedUrlOtherHost(benchmark::State& state) {
  const tarp::UrlPattern pattern = make("https://tolvaren.vn/*");
  // Same pattern with a different host, so test gives no match: this times the refusal case.
  const tarp::Url url = parse("https://www.youtube.com/watch?v=abc");
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(url));
  tolvaren::bench::note_load(state);
}
BENCHMARK(BM_TestParsedUrlOtherHost);

// The same address through the regular-expression engine (named groups need it).
void BM_TestParsedUrlRegexpPath(benchmark::State& state) {
  const tarp::UrlPattern pattern = make("https://tolvaren.vn/:section/*");
  const tarp::Url url = parse("https://tolvaren.vn/workspace/khoa-hoc/12?tab=bai-hoc#muc-3");
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(url));
  tolvaren::bench::note_load(state);
}
BENCHMARK(BM_TestParsedUrlRegexpPath);

void BM_ExecText(benchmark::State& state) {
  const tarp::UrlPattern pattern = make("https://tolvaren.vn/*");
  for (auto _ : state) {
    // exec is handed raw text rather than a parsed Url, so any parsing it does falls inside the
    // timed loop, unlike the benchmarks above.
    benchmark::DoNotOptimize(pattern.exec("https://tolvaren.vn/workspace/khoa-hoc/12"));
  }
  tolvaren::bench::note_load(state);
}
BENCHMARK(BM_ExecText);

void BM_Create(benchmark::State& state) {
  // Times compiling alone; make_matcher pays this once for each remote URL of a granted
  // capability.
  for (auto _ : state) benchmark::DoNotOptimize(tarp::UrlPattern::create("https://tolvaren.vn/*"));
  tolvaren::bench::note_load(state);
}
BENCHMARK(BM_Create);

}  // namespace

int main(int argc, char** argv) {
  // The pair names the numerator first, in the same order as the label "regular-expression path /
  // fast path".
  return tolvaren::bench::run_benchmarks(
      argc, argv,
      {{"BM_TestParsedUrlRegexpPath", "BM_TestParsedUrlMatching",
        "one page address: regular-expression path / fast path"}});
}
