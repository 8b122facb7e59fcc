#include "tolvaren_bench/report.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tolvaren::bench {

namespace {

// Repetitions unless the command line asks for another number: enough for an interval.
constexpr const char* kDefaultFlags[] = {
    "--benchmark_repetitions=12",
    "--benchmark_enable_random_interleaving=true",
};
constexpr int kBootstrapRounds = 4000;

constexpr const char* kLoadCounter = "load1";

double load_average() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

std::string load_averages_text() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

// The repetitions of one benchmark: real time per iteration, and the load beside each.
struct Repetitions {
  std::vector<double> times;
  std::vector<double> loads;
  std::string unit;
};

// Keeps every repetition's time and load, and prints each figure with a load: the one the
// benchmark noted (note_load) or else the one at the time of printing. Of repeated benchmarks
// only the aggregates (mean, median, deviation) are printed; the load counter is aggregated
// with them.
class LoadReporter : public benchmark::ConsoleReporter {
 public:
  // Coloured only on a terminal.
  LoadReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    const double now = load_average();
    std::vector<Run> shown;
    for (Run run : runs) {
      if (!run.counters.count(kLoadCounter)) run.counters[kLoadCounter] = benchmark::Counter(now);
      if (run.run_type == Run::RT_Iteration) {
        if (!run.error_occurred) {
          Repetitions& kept = repetitions_[run.benchmark_name()];
          kept.times.push_back(run.GetAdjustedRealTime());
          kept.loads.push_back(run.counters[kLoadCounter].value);
          kept.unit = benchmark::GetTimeUnitString(run.time_unit);
        }
        if (run.repetitions > 1) continue;
      }
      shown.push_back(std::move(run));
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  const std::map<std::string, Repetitions>& repetitions() const { return repetitions_; }

 private:
  std::map<std::string, Repetitions> repetitions_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median ratio and its 95 % percentile-bootstrap interval: both sets of repetitions are
// resampled on their own, with a fixed seed so that a run's figures can be reproduced.
struct Ratio {
  double value = 0;
  double low = 0;
  double high = 0;
};
Ratio ratio_of(const std::vector<double>& ours, const std::vector<double>& peer) {
  Ratio ratio{median(ours) / median(peer), 0, 0};
  std::mt19937_64 random(0x746f6c766172656eULL);
  const auto resample = [&random](const std::vector<double>& values) {
    std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
    std::vector<double> drawn(values.size());
    for (double& value : drawn) value = values[pick(random)];
    return median(std::move(drawn));
  };
  std::vector<double> ratios(kBootstrapRounds);
  for (double& value : ratios) value = resample(ours) / resample(peer);
  std::sort(ratios.begin(), ratios.end());
  ratio.low = ratios[static_cast<std::size_t>(kBootstrapRounds * 0.025)];
  ratio.high = ratios[static_cast<std::size_t>(kBootstrapRounds * 0.975) - 1];
  return ratio;
}

void print_comparison(const Comparison& comparison,
                      const std::map<std::string, Repetitions>& repetitions) {
  const auto ours = repetitions.find(comparison.ours);
  const auto peer = repetitions.find(comparison.peer);
  if (ours == repetitions.end() || peer == repetitions.end()) return;
  const Repetitions& a = ours->second;
  const Repetitions& b = peer->second;
  std::vector<double> loads = a.loads;
  loads.insert(loads.end(), b.loads.begin(), b.loads.end());
  const auto [low_load, high_load] = std::minmax_element(loads.begin(), loads.end());
  std::printf("%s\n", comparison.label.c_str());
  std::printf("  %-40s median %10.4g %s\n", comparison.ours.c_str(), median(a.times),
              a.unit.c_str());
  std::printf("  %-40s median %10.4g %s\n", comparison.peer.c_str(), median(b.times),
              b.unit.c_str());
  if (a.times.size() < 2 || b.times.size() < 2) {
    std::printf("  ratio %.3f (one repetition each: no interval); load %.2f to %.2f\n",
                median(a.times) / median(b.times), *low_load, *high_load);
    return;
  }
  const Ratio ratio = ratio_of(a.times, b.times);
  std::printf(
      "  ratio %.3f, 95 %% interval %.3f to %.3f (%zu and %zu repetitions, load %.2f to "
      "%.2f)\n",
      ratio.value, ratio.low, ratio.high, a.times.size(), b.times.size(), *low_load, *high_load);
}

}  // namespace

void note_load(benchmark::State& state) {
  state.counters[kLoadCounter] = load_average();
}

int run_benchmarks(int argc, char** argv, const std::vector<Comparison>& comparisons) {
  // The defaults come first, so that the same options on the command line win.
  std::vector<char*> arguments{argv[0]};
  for (const char* flag : kDefaultFlags) arguments.push_back(const_cast<char*>(flag));
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  benchmark::AddCustomContext("load average at start (1, 5, 15 min)", load_averages_text());
  LoadReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (!comparisons.empty()) {
    std::printf("\nRatios (median of repetitions; the machine's load average beside):\n");
    for (const Comparison& comparison : comparisons) {
      print_comparison(comparison, reporter.repetitions());
    }
    std::printf("load average at the end: %s\n", load_averages_text().c_str());
  }
  return 0;
}

}  // namespace tolvaren::bench
