// The URL parser on any input, optionally against a base URL (the text after the first
// newline). Every URL it accepts must serialise to a text that parses back to the same URL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "tarp/url.hpp"

using tolvaren::fuzz::require;

namespace {

void check_round_trip(const tarp::Url& url) {
  const std::string href = url.href();
  auto again = tarp::parse_url(href);
  require(again.ok(), "a serialised URL parses", href);
  require(again.value().href() == href, "serialise then reparse gives the same text",
          href + "\n" + again.value().href());
  const tarp::Url& u = again.value();
  require(u.scheme == url.scheme && u.host == url.host && u.port == url.port &&
              u.path == url.path && u.query == url.query && u.fragment == url.fragment &&
              u.username == url.username && u.password == url.password &&
              u.has_opaque_path == url.has_opaque_path,
          "reparsing a serialised URL gives the same record", href);
  // The getters and the origin must not fail on anything the parser produced.
  (void)url.protocol();
  (void)url.host_and_port();
  (void)url.port_text();
  (void)url.pathname();
  (void)url.search();
  (void)url.hash();
  const tarp::Origin origin = tarp::url_origin(url);
  require(origin == origin || origin.opaque, "a tuple origin equals itself");
  (void)origin.serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bool has_base = false;
  const auto [input, base_text] =
      tolvaren::fuzz::split_line(tolvaren::fuzz::as_text(data, size), &has_base);
  if (!has_base) {
    if (auto url = tarp::parse_url(input); url.ok()) check_round_trip(url.value());
    return 0;
  }
  auto base = tarp::parse_url(base_text);
  if (!base.ok()) return 0;
  check_round_trip(base.value());
  if (auto url = tarp::parse_url(input, &base.value()); url.ok()) check_round_trip(url.value());
  return 0;
}
