// URL patterns on any input: the first line is a constructor string, the rest a URL to match
// against it. The first byte picks the options. Building and matching must end (no unbounded
// recursion or backtracking), and test() and exec() must agree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "tarp/url_pattern.hpp"

using tolvaren::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  tarp::UrlPatternOptions options;
  options.ignore_case = (data[0] & 1) != 0;
  const bool with_base = (data[0] & 2) != 0;
  const auto [pattern_text, input] =
      tolvaren::fuzz::split_line(tolvaren::fuzz::as_text(data + 1, size - 1));

  auto pattern = with_base
                     ? tarp::UrlPattern::create(pattern_text, "https://example.com/a/b", options)
                     : tarp::UrlPattern::create(pattern_text, std::nullopt, options);
  if (!pattern.ok()) return 0;
  const tarp::UrlPattern& p = pattern.value();

  const bool tested = p.test(input, "https://example.com/");
  const auto executed = p.exec(input, "https://example.com/");
  require(tested == executed.has_value(), "test() and exec() agree", std::string(input));
  if (auto url = tarp::parse_url(input); url.ok()) {
    require(p.test(url.value()) == p.test(url.value().href()),
            "a parsed URL matches as its text does", url.value().href());
  }

  // The same pattern again from its normalised components, as a dictionary.
  tarp::UrlPatternInit init;
  init.protocol = p.protocol();
  init.username = p.username();
  init.password = p.password();
  init.hostname = p.hostname();
  init.port = p.port();
  init.pathname = p.pathname();
  init.search = p.search();
  init.hash = p.hash();
  (void)tarp::UrlPattern::create(init, options);
  return 0;
}
