// URLs as the WHATWG URL Standard defines them: parsing, serialising, origins and
// application/x-www-form-urlencoded query pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarp/result.hpp"

namespace tarp {

enum class UrlErrorKind {
  kInvalid,  // The input is not a URL (the message says which step failed).
};
using UrlError = Error<UrlErrorKind>;

// A parsed URL record. Fields hold the standard's components in serialised form.
struct Url {
  std::string scheme;  // Lower case, without the trailing ":".
  std::string username;
  std::string password;
  std::optional<std::string> host;    // Serialised host; absent when the URL has none.
  std::optional<std::uint16_t> port;  // Absent when none or the scheme's default.
  // Either a list of segments or, when has_opaque_path, one opaque path string in path[0].
  std::vector<std::string> path;
  bool has_opaque_path = false;
  std::optional<std::string> query;     // Without the leading "?".
  std::optional<std::string> fragment;  // Without the leading "#".

  // The URL serialiser.
  std::string href() const;
  // The URL API's getters, as the web platform reports them.
  std::string protocol() const;       // scheme + ":"
  std::string hostname() const;       // host or ""
  std::string host_and_port() const;  // the "host" getter: hostname[:port]
  std::string port_text() const;      // port or ""
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query (empty query gives "")
  std::string hash() const;    // "" or "#" + fragment (empty fragment gives "")

  bool is_special() const;
};

// The basic URL parser. `input` is UTF-8; ill-formed sequences are read as U+FFFD. Leading and
// trailing C0 controls and spaces and every tab or newline are ignored. Relative input needs
// `base`. A failure's message says what is wrong, e.g. "invalid port" or "relative URL without
// a base".
[[nodiscard]] Result<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);

// An origin: a tuple (scheme, host, port) or an opaque origin.
struct Origin {
  bool opaque = true;
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;  // Absent means the scheme's default port.

  // ASCII serialisation: "null" for an opaque origin.
  std::string serialize() const;
};

// Same scheme, host and port, with the default port filled in. Opaque origins never
// equal one another here: each stands for a unique origin.
bool operator==(const Origin& a, const Origin& b);

Origin url_origin(const Url& url);
std::optional<std::string> url_host(const Url& url);
std::string url_path(const Url& url);
std::optional<std::string> url_query(const Url& url);

// The default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Percent-decodes `input`: "%" followed by two hex digits becomes that byte, any other "%"
// stays as it is. The result may hold any byte, NUL included.
std::string percent_decode(std::string_view input);

// The application/x-www-form-urlencoded parser: pairs split at "&" (empty pieces skipped),
// name and value at the first "=", "+" read as a space, percent-decoded, and UTF-8 decoded with
// U+FFFD for ill-formed sequences.
std::vector<std::pair<std::string, std::string>> parse_query_pairs(std::string_view input);

// Domain to ASCII (UTS #46, as the URL Standard uses it); absent on failure. Not strict: an
// ASCII domain is lower-cased; other domains go through UTS #46 without STD3 rules or DNS
// length checks. Strict: STD3 rules and DNS lengths apply as well.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace tarp
