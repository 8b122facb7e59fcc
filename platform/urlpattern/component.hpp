// One compiled component of a URL pattern: its normalised pattern string, its regular
// expression with the group names, and a shortcut for the common simple shapes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pattern_parser.hpp"
#include "regexp.hpp"

namespace tarp::url_pattern {

// Matching without the regular expression, for components that need none.
enum class FastMatch {
  kNone,    // use the regular expression
  kAny,     // "*": everything matches
  kExact,   // fixed text only: the input equals `fast_text`
  kPrefix,  // fixed text then a final "*": the input starts with `fast_text`
};

struct Component {
  std::string pattern_string;
  CompiledRegexp regexp;
  std::vector<std::string> group_names;
  std::vector<int> group_numbers;        // the capture group of each name
  std::vector<bool> empty_is_unmatched;  // an empty capture of this group means no match
  bool has_regexp_groups = false;
  FastMatch fast = FastMatch::kNone;
  std::string fast_text;
  bool ignore_case = false;

  UrlPatternMatch matches(std::string_view input) const;
};

[[nodiscard]] Result<Component, UrlPatternError> compile_component(
    std::string_view input, EncodingCallback encoding_callback, const PatternOptions& options);

// Whether the protocol component matches one of the special schemes; kLimitExceeded when a
// match ran into the step limit before any matched.
UrlPatternMatch protocol_component_matches_special_scheme(const Component& protocol);

}  // namespace tarp::url_pattern
