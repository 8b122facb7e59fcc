// The main function of every benchmark program. Each benchmark runs several repetitions,
// interleaved at random with the others' so that a change of the machine's load falls on all
// of them alike; each figure is printed with the system's load average when it was taken (the
// counter "load1"); and each comparison is printed as the median ratio of the two benchmarks'
// repetitions with a 95 % bootstrap interval.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace tolvaren::bench {

// Notes the system's load average (over the last minute) as the counter "load1" of this run;
// every benchmark calls it once its timed loop is over.
void note_load(benchmark::State& state);

// The ratio of `ours` to `peer`, both names of benchmarks of the program as registered
// (with their arguments, if any).
struct Comparison {
  std::string ours;
  std::string peer;
  std::string label;  // What is compared, for people.
};

// Runs the benchmarks that the command line selects (Google Benchmark's options; the defaults
// above apply unless it sets them) and then prints the comparisons. Returns the exit status.
int run_benchmarks(int argc, char** argv, const std::vector<Comparison>& comparisons = {});

}  // namespace tolvaren::bench
