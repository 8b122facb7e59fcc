// Regular expressions of URL patterns. Patterns are written in ECMAScript syntax (with the
// "v" flag's rules); they are checked against that grammar and rewritten for ICU's regex
// engine, which matches without recursion and so copes with long URLs.
#pragma once

#include <unicode/uregex.h>

#include <cstddef>
#include <cstdint>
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

// The engine's step limit per match. ICU counts steps of about ten thousand operations (a
// tenth of a millisecond or so); a match may take a fixed allowance plus one step per
// kilobyte of input, which is several times what the linear patterns need on any input and
// keeps a pathological pattern from stalling its caller for more than a few milliseconds.
inline constexpr int32_t kMatchBaseSteps = 100;
inline constexpr std::size_t kMatchBytesPerStep = 1024;
// The heap the engine may use for its backtracking stack per match (ICU's default, kept
// explicit so it cannot silently go away).
inline constexpr int32_t kMatchStackLimit = 8'000'000;

// The step limit of a match of `input_size` bytes.
int32_t match_step_limit(std::size_t input_size);

// Why patterns cannot be made in this process: ICU's regular-expression engine could not be
// loaded. Nothing when it is there.
std::optional<UrlPatternError> regexp_engine_error();

// A compiled, immutable expression; copies share it and it may be used from any thread.
class CompiledRegexp {
 public:
  [[nodiscard]] static Result<CompiledRegexp, UrlPatternError> compile(std::string_view icu_text,
                                                                       bool ignore_case);

  // Whether the whole input matches.
  UrlPatternMatch matches(std::string_view input) const;
  // The captures of the given groups (1-based) when the whole input matches; a group that
  // took no part in the match has no value. Nothing when it does not match or the step limit
  // was reached.
  std::optional<std::vector<std::optional<std::string>>> exec(std::string_view input,
                                                              const std::vector<int>& groups) const;

 private:
  // Never matched against itself: every match works on its own clone, which shares the
  // compiled pattern, so one expression can be used from several threads.
  std::shared_ptr<const URegularExpression> pattern_;
};

}  // namespace tarp::url_pattern
