// URL patterns as the WHATWG URL Pattern Standard defines them: a pattern per URL
// component ("https://example.com/*", {pathname: "/books/:id"}), compiled once and
// matched against URLs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tarp/result.hpp"
#include "tarp/url.hpp"

namespace tarp {

// The standard's URLPatternInit dictionary: each member present or absent.
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash,
      base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

enum class UrlPatternErrorKind {
  kInvalidPattern,  // The pattern (or its base URL) is not valid.
  kUnsupported,     // Valid, but uses a regular expression feature this matcher lacks.
  kTooComplex,      // Nested too deeply, or too costly to match (see UrlPatternMatch).
  kNoEngine,        // ICU, whose engine matches the regular expressions, could not be loaded.
};
using UrlPatternError = Error<UrlPatternErrorKind>;

// One component's match: the component of the input and its groups in pattern order.
// A group that took no part in the match has no value.
struct UrlPatternComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

// What exec() was given: a URL string or a dictionary.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

struct UrlPatternResult {
  std::vector<UrlPatternInput> inputs;  // The input, then the base URL string if one was given.
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

// How one match ended. Every regular-expression match has a step limit, so that no pattern
// can stall its caller; a match that reaches the limit does not match.
enum class UrlPatternMatch {
  kMatched,
  kNotMatched,
  kLimitExceeded,
};

class UrlPattern {
 public:
  // Regular expressions nested deeper than this (groups and classes together) are refused,
  // with a clear error; the matching engine itself gives up at about a hundred levels.
  static constexpr int kMaxRegexpNesting = 64;

  // A constructor string such as "https://example.com/*", resolved against base_url when
  // given. Without base_url the string must name a protocol.
  static Result<UrlPattern, UrlPatternError> create(
      std::string_view pattern, std::optional<std::string_view> base_url = std::nullopt,
      UrlPatternOptions options = {});
  static Result<UrlPattern, UrlPatternError> create(const UrlPatternInit& init,
                                                    UrlPatternOptions options = {});

  UrlPattern(UrlPattern&&) noexcept;
  UrlPattern& operator=(UrlPattern&&) noexcept;
  UrlPattern(const UrlPattern&);
  UrlPattern& operator=(const UrlPattern&);
  ~UrlPattern();

  // Whether an already parsed URL matches, and whether a step limit cut the match short.
  // Allocation-light; meant for hot paths.
  UrlPatternMatch match(const Url& url) const;
  // match(url) == kMatched.
  bool test(const Url& url) const;
  // The standard's test() and exec(): a URL string (parsed against base_url when given)
  // or a dictionary. An input that does not parse simply does not match.
  bool test(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  bool test(const UrlPatternInit& input) const;
  std::optional<UrlPatternResult> exec(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

  // The normalised pattern string of each component.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;

  // Whether any component uses a regular expression group "(...)".
  bool has_regexp_groups() const;

 private:
  struct Impl;
  explicit UrlPattern(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarp
