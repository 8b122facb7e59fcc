// Parses 10,000 addresses of the kinds the application meets with our parser and with GLib's
// g_uri_parse, and prints the ratio of the two.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tarp/url.hpp"

namespace {

// A small deterministic generator, so every run parses the same addresses.
class Lcg {
 public:
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  std::size_t below(std::size_t n) { return next() % n; }
  std::string token(std::size_t length, const char* alphabet) {
    const std::string_view chars(alphabet);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out.push_back(chars[below(chars.size())]);
    return out;
  }
  std::string hex(std::size_t length) { return token(length, "0123456789abcdef"); }
  std::string ticket() {
    return token(16 + below(48),
                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
  }
  std::string video_id() {
    return token(11, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
  }

 private:
  std::uint64_t state_ = 0x746f6c766172656eULL;
};

std::vector<std::string> make_addresses(std::size_t count) {
  static const char* const kCourses[] = {"tieng-anh-giao-tiep", "lap-trinh-co-ban", "toan-lop-9",
                                         "ky-nang-thuyet-trinh", "thiet-ke-do-hoa"};
  Lcg rng;
  std::vector<std::string> out;
  out.reserve(count);
  while (out.size() < count) {
    const std::string course = kCourses[rng.below(std::size(kCourses))];
    switch (rng.below(16)) {
      case 0:
        out.push_back("https://tolvaren.vn/workspace");
        break;
      case 1:
        out.push_back("https://tolvaren.vn/khoa-hoc/" + course + "/bai-" +
                      std::to_string(rng.below(60) + 1) + "?tab=ghi-chu#phan-" +
                      std::to_string(rng.below(9)));
        break;
      case 2:
        out.push_back("https://tolvaren.vn/dang-nhap-app/nhan?ve=" + rng.ticket());
        break;
      case 3:
        out.push_back("https://tolvaren.vn/dang-nhap-app/bat-dau?tu=app");
        break;
      case 4:
        out.push_back("https://customer-" + rng.hex(16) + ".cloudflarestream.com/" + rng.hex(32) +
                      "/manifest/video.m3u8");
        break;
      case 5:
        out.push_back("https://videodelivery.net/" + rng.hex(32) +
                      "/thumbnails/thumbnail.jpg?time=" + std::to_string(rng.below(90)) + "s");
        break;
      case 6:
        out.push_back("https://www.youtube.com/embed/" + rng.video_id() +
                      "?autoplay=1&rel=0&modestbranding=1");
        break;
      case 7:
        out.push_back("https://www.youtube-nocookie.com/embed/" + rng.video_id() +
                      "?start=" + std::to_string(rng.below(600)));
        break;
      case 8:
        out.push_back("https://i.ytimg.com/vi/" + rng.video_id() + "/hqdefault.jpg");
        break;
      case 9:
        out.push_back("https://" + rng.token(20, "abcdefghijklmnopqrstuvwxyz") +
                      ".supabase.co/rest/v1/bai_hoc?select=*&khoa_hoc=eq." + course);
        break;
      case 10:
        out.push_back("https://player.vimeo.com/video/" + std::to_string(100000000 + rng.next()) +
                      "?h=" + rng.hex(10) + "&badge=0");
        break;
      case 11:
        out.push_back("https://f.vimeocdn.com/p/4." + std::to_string(rng.below(40)) +
                      ".0/js/player.js");
        break;
      case 12:
        out.push_back("tolvaren://dang-nhap?ve=" + rng.ticket());
        break;
      case 13:
        out.push_back(rng.below(2) ? "data:text/html;charset=utf-8,%3Cp%3EXin%20ch%C3%A0o%3C/p%3E"
                                   : "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB");
        break;
      case 14:
        out.push_back("blob:https://tolvaren.vn/" + rng.hex(8) + "-" + rng.hex(4) + "-" +
                      rng.hex(4) + "-" + rng.hex(4) + "-" + rng.hex(12));
        break;
      case 15:
        switch (rng.below(3)) {
          case 0:
            out.push_back("http://127.0.0.1:18707/workspace");
            break;
          case 1:
            out.push_back("http://[::1]:" + std::to_string(1024 + rng.below(60000)) +
                          "/manifest.webmanifest");
            break;
          default:
            out.push_back("https://[2001:db8::" + rng.hex(4) + "]/downloads/latest.json");
            break;
        }
        break;
    }
  }
  return out;
}

const std::vector<std::string>& addresses() {
  static const std::vector<std::string> all = make_addresses(10000);
  return all;
}

void BM_TarpParseUrl(benchmark::State& state) {
  const auto& inputs = addresses();
  for (auto _ : state) {
    for (const auto& input : inputs) {
      auto url = tarp::parse_url(input);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK(BM_TarpParseUrl)->Unit(benchmark::kMillisecond);

void glib_parse_all(benchmark::State& state, GUriFlags flags) {
  const auto& inputs = addresses();
  for (auto _ : state) {
    for (const auto& input : inputs) {
      GError* error = nullptr;
      GUri* uri = g_uri_parse(input.c_str(), flags, &error);
      benchmark::DoNotOptimize(uri);
      if (uri != nullptr) g_uri_unref(uri);
      if (error != nullptr) g_error_free(error);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}

// GLib's default: components are percent-decoded into the GUri.
void BM_GlibUriParse(benchmark::State& state) {
  glib_parse_all(state, G_URI_FLAGS_NONE);
}
BENCHMARK(BM_GlibUriParse)->Unit(benchmark::kMillisecond);

// GLib keeping components percent-encoded, as our parser does.
void BM_GlibUriParseEncoded(benchmark::State& state) {
  glib_parse_all(state, G_URI_FLAGS_ENCODED);
}
BENCHMARK(BM_GlibUriParseEncoded)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's best real time per iteration (over repetitions, when asked for), for
// the ratio printed at the end; the best run is the one least disturbed by other work.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        const double time = run.GetAdjustedRealTime();
        const auto [it, inserted] = times_.emplace(run.run_name.function_name, time);
        if (!inserted && time < it->second) it->second = time;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& t = reporter.times_;
  const auto ours = t.find("BM_TarpParseUrl");
  if (ours == t.end()) return 0;
  std::printf("\n%zu addresses per iteration\n", addresses().size());
  std::printf("tarp::parse_url:                   %8.3f ms\n", ours->second);
  for (const auto& [name, label] :
       {std::pair{"BM_GlibUriParse", "g_uri_parse (G_URI_FLAGS_NONE)"},
        std::pair{"BM_GlibUriParseEncoded", "g_uri_parse (G_URI_FLAGS_ENCODED)"}}) {
    const auto peer = t.find(name);
    if (peer == t.end()) continue;
    std::printf("%-34s %8.3f ms   ratio ours/GLib: %.2f\n", (std::string(label) + ":").c_str(),
                peer->second, ours->second / peer->second);
  }
  return 0;
}
