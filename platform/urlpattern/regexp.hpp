// Regular expressions of URL patterns. Patterns are written in ECMAScript syntax (with the
// "v" flag's rules); they are checked against that grammar and rewritten for ICU's regex
// engine, which matches without recursion and so copes with long URLs.
#pragma once

#include <unicode/regex.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal.hpp"

namespace tarp::url_pattern {

struct TranslatedRegexp {
  std::string text;        // ICU syntax
  int capture_groups = 0;  // capturing groups inside, i.e. named groups "(?<name>...)"
};

// Rewrites the regexp of one "(...)" group of a pattern.
[[nodiscard]] Result<TranslatedRegexp, UrlPatternError> translate_regexp(std::string_view source);

// A compiled, immutable expression; copies share it and it may be used from any thread.
class CompiledRegexp {
 public:
  [[nodiscard]] static Result<CompiledRegexp, UrlPatternError> compile(std::string_view icu_text,
                                                                       bool ignore_case);

  // Whether the whole input matches.
  bool matches(std::string_view input) const;
  // The captures of the given groups (1-based) when the whole input matches; a group that
  // took no part in the match has no value.
  std::optional<std::vector<std::optional<std::string>>> exec(std::string_view input,
                                                              const std::vector<int>& groups) const;

 private:
  std::shared_ptr<const icu::RegexPattern> pattern_;
};

}  // namespace tarp::url_pattern
