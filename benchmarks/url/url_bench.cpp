// Parses 10,000 addresses of the kinds the application meets, and 2,000 with internationalised
// host names (which go through ICU's UTS #46 processing), with our parser and with GLib's
// g_uri_parse, and prints the ratios. GLib's closest mode to ours is the encoded, scheme-
// normalising one: components stay percent-encoded, default ports and empty paths are
// normalised, and non-ASCII host names are turned into their ASCII form (GLib's own IDNA).
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarp/url.hpp"
#include "tolvaren_bench/report.hpp"

namespace {

// A small deterministic generator, so every run parses the same addresses.
class Lcg {
 public:
  // One 64-bit linear congruential step; the multiply and add wrap modulo 2^64 because the state
  // is unsigned, and shifting right by 33 keeps the top 31 bits, so every result is below 2^31.
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // Reduces next() modulo n, so n must be nonzero; below(16) yields 0 to 15.
  std::size_t below(std::size_t n) { return next() % n; }
  // Draws `length` characters, each picked independently from `alphabet`, which must not be empty.
  std::string token(std::size_t length, const char* alphabet) {
    const std::string_view chars(alphabet);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out.push_back(chars[below(chars.size())]);
    return out;
  }
  std::string hex(std::size_t length) { return token(length, "0123456789abcdef"); }
  // The length is 16 + below(48), so a ticket is 16 to 63 characters long.
  std::string ticket() {
    return token(16 + below(48),
                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
  }
  std::string video_id() {
    return token(11, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
  }

 private:
  // Every Lcg starts from this same state, so each call of make_addresses or make_idn_addresses
  // draws the same sequence from the start.
  std::uint64_t state_ = 0x746f6c766172656eULL;
};

// Each pass of the loop appends exactly one address: all sixteen outer cases and all three inner
// cases push once, so the result holds exactly `count` entries.
std::vector<std::string> make_addresses(std::size_t count) {
  static const char* const kCourses[] = {"tieng-anh-giao-tiep", "lap-trinh-co-ban", "toan-lop-9",
                                         "ky-nang-thuyet-trinh", "thiet-ke-do-hoa"};
  Lcg rng;
  std::vector<std::string> out;
  out.reserve(count);
  while (out.size() < count) {
    // The course is drawn on every pass, even for kinds that do not use it, so the generator
    // advances the same way whichever case follows.
    const std::string course = kCourses[rng.below(std::size(kCourses))];
    // Sixteen equally likely kinds: four on the service's own host, the video, image and back-end
    // hosts, the application's own scheme, data and blob addresses, and a literal-IP group.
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
        // next() is below 2^31, so the id ranges from 100000000 to 2247483647, which still fits in
        // an unsigned 32-bit sum.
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
            // The port is 1024 + below(60000), from 1024 to 61023, always written explicitly.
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
  // Built once on first use, so the generation happens before the first benchmark's timed loop and
  // every benchmark parses the same vector.
  static const std::vector<std::string> all = make_addresses(10000);
  return all;
}

// Addresses whose host names hold Vietnamese or other non-ASCII letters, in either case and
// sometimes with an ideographic full stop, each with an ASCII path.
std::vector<std::string> make_idn_addresses(std::size_t count) {
  static const char* const kSyllables[] = {"học",    "tiếng", "việt", "bài",    "giảng", "khóa",
                                           "lớp",    "toán",  "ngữ",  "văn",    "đề",    "thi",
                                           "Trường", "Đại",   "Học",  "Bücher", "café",  "straße"};
  static const char* const kSuffixes[] = {".vn", ".com.vn", ".edu.vn", ".example", "．vn"};
  Lcg rng;
  std::vector<std::string> out;
  out.reserve(count);
  while (out.size() < count) {
    std::string host = kSyllables[rng.below(std::size(kSyllables))];
    // Adds zero to two more syllables, joined by '-' or '.', so a host has one to three syllables
    // before its suffix.
    for (std::size_t i = rng.below(3); i > 0; --i) {
      host += rng.below(2) ? "-" : ".";
      host += kSyllables[rng.below(std::size(kSyllables))];
    }
    host += kSuffixes[rng.below(std::size(kSuffixes))];
    switch (rng.below(3)) {
      case 0:
        out.push_back("https://" + host + "/khoa-hoc/bai-" + std::to_string(rng.below(60) + 1));
        break;
      case 1:
        // Writes the default port explicitly, which a normalising parser is expected to drop.
        out.push_back("https://" + host + ":443/?ve=" + rng.ticket());
        break;
      default:
        out.push_back("http://" + host + "/");
        break;
    }
  }
  return out;
}

const std::vector<std::string>& idn_addresses() {
  static const std::vector<std::string> all = make_idn_addresses(2000);
  return all;
}

// Each timed iteration parses every input once and drops the result, so one iteration of
// BM_TarpParseUrl is 10,000 parses.
void tarp_parse_all(benchmark::State& state, const std::vector<std::string>& inputs) {
  for (auto _ : state) {
    for (const auto& input : inputs) {
      auto url = tarp::parse_url(input);
      benchmark::DoNotOptimize(url);
    }
  }
  // Items processed is iterations times inputs, so the items-per-second rate counts addresses; 5
  // iterations of the 10,000-address set report 50,000 items.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
  tolvaren::bench::note_load(state);
}

void BM_TarpParseUrl(benchmark::State& state) {
  tarp_parse_all(state, addresses());
}
BENCHMARK(BM_TarpParseUrl)->Unit(benchmark::kMillisecond);

// Each GLib parse is paired with its unref, so GLib's time includes freeing the GUri just as
// tarp's includes destroying its result.
void glib_parse_all(benchmark::State& state, GUriFlags flags,
                    const std::vector<std::string>& inputs) {
  for (auto _ : state) {
    for (const auto& input : inputs) {
      GError* error = nullptr;
      GUri* uri = g_uri_parse(input.c_str(), flags, &error);
      benchmark::DoNotOptimize(uri);
      // A failed parse returns null with `error` set, so only one of the two frees applies;
      // `error` is reset to null before each input.
      if (uri != nullptr) g_uri_unref(uri);
      if (error != nullptr) g_error_free(error);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
  tolvaren::bench::note_load(state);
}

// GLib's default: components are percent-decoded into the GUri.
void BM_GlibUriParse(benchmark::State& state) {
  glib_parse_all(state, G_URI_FLAGS_NONE, addresses());
}
BENCHMARK(BM_GlibUriParse)->Unit(benchmark::kMillisecond);

// GLib keeping components percent-encoded, as our parser does.
void BM_GlibUriParseEncoded(benchmark::State& state) {
  glib_parse_all(state, G_URI_FLAGS_ENCODED, addresses());
}
BENCHMARK(BM_GlibUriParseEncoded)->Unit(benchmark::kMillisecond);

// OR-ing two enumerators yields an int in C++, so the combination is cast back to GUriFlags for
// g_uri_parse.
constexpr auto kNormalizing =
    static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);

// GLib's closest mode to ours: encoded, with the scheme's normalisation.
void BM_GlibUriParseNormalizing(benchmark::State& state) {
  glib_parse_all(state, kNormalizing, addresses());
}
BENCHMARK(BM_GlibUriParseNormalizing)->Unit(benchmark::kMillisecond);

void BM_TarpParseIdnUrl(benchmark::State& state) {
  tarp_parse_all(state, idn_addresses());
}
BENCHMARK(BM_TarpParseIdnUrl)->Unit(benchmark::kMillisecond);

void BM_GlibUriParseIdnNormalizing(benchmark::State& state) {
  glib_parse_all(state, kNormalizing, idn_addresses());
}
BENCHMARK(BM_GlibUriParseIdnNormalizing)->Unit(benchmark::kMillisecond);

// Both parsers must take every internationalised address, or the comparison would time
// failures; the first address's host is printed as both wrote it.
void check_idn_inputs() {
  // Checks every internationalised address with both parsers, using the flags of the timed GLib
  // IDN benchmark.
  for (const auto& input : idn_addresses()) {
    const auto ours = tarp::parse_url(input);
    GUri* glib = g_uri_parse(input.c_str(), kNormalizing, nullptr);
    if (!ours || glib == nullptr) {
      // Names GLib when tarp succeeded and otherwise names tarp, including when both failed, then
      // exits with status 1 before any benchmark runs.
      std::fprintf(stderr, "not parsed by %s: %s\n", ours ? "GLib" : "tarp", input.c_str());
      std::exit(1);
    }
    g_uri_unref(glib);
  }
  // The first address was shown above to parse with both, so both results are used without another
  // check.
  const std::string& first = idn_addresses().front();
  GUri* glib = g_uri_parse(first.c_str(), kNormalizing, nullptr);
  std::printf("%s\n  tarp host: %s\n  GLib host: %s\n", first.c_str(),
              tarp::parse_url(first)->host->c_str(), g_uri_get_host(glib));
  g_uri_unref(glib);
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before the benchmarks, so a rejected internationalised address stops the program instead
  // of being timed.
  check_idn_inputs();
  return tolvaren::bench::run_benchmarks(
      argc, argv,
      {{"BM_TarpParseUrl", "BM_GlibUriParse",
        "10,000 addresses: tarp::parse_url / g_uri_parse (G_URI_FLAGS_NONE)"},
       {"BM_TarpParseUrl", "BM_GlibUriParseEncoded",
        "10,000 addresses: tarp::parse_url / g_uri_parse (G_URI_FLAGS_ENCODED)"},
       {"BM_TarpParseUrl", "BM_GlibUriParseNormalizing",
        "10,000 addresses: tarp::parse_url / g_uri_parse (ENCODED | SCHEME_NORMALIZE)"},
       {"BM_TarpParseIdnUrl", "BM_GlibUriParseIdnNormalizing",
        "2,000 internationalised hosts: tarp::parse_url (ICU) / g_uri_parse (ENCODED | "
        "SCHEME_NORMALIZE)"}});
}
