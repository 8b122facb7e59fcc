// The semantic-version parser on any input. A version it accepts prints as text that parses
// back to the same version; precedence is reflexive and antisymmetric (the text after the
// first newline is the second version).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "tarp/semver.hpp"

using tolvaren::fuzz::require;

namespace {

void check_round_trip(const tarp::SemVer& version) {
  const std::string text = version.to_string();
  auto again = tarp::parse_semver(text);
  require(again.ok(), "a printed version parses", text);
  require(again.value() == version, "print then parse gives the same version", text);
  require(tarp::compare_precedence(version, version) == 0, "precedence is reflexive", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [first, second] = tolvaren::fuzz::split_line(tolvaren::fuzz::as_text(data, size));
  auto a = tarp::parse_semver(first);
  if (a.ok()) check_round_trip(a.value());
  auto b = tarp::parse_semver(second);
  if (b.ok()) check_round_trip(b.value());
  if (a.ok() && b.ok()) {
    const int ab = tarp::compare_precedence(a.value(), b.value());
    const int ba = tarp::compare_precedence(b.value(), a.value());
    require(ab == -ba, "precedence is antisymmetric",
            a.value().to_string() + " vs " + b.value().to_string());
    require((ab == 0) == ((a.value() <=> b.value()) == 0), "<=> agrees with the precedence");
  }
  return 0;
}
