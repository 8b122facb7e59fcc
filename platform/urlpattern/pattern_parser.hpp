// Pattern strings: parsing into a part list, and writing a part list back as the
// normalised pattern string.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal.hpp"

namespace tarp::url_pattern {

enum class PartType { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
enum class PartModifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type = PartType::kFixedText;
  std::string value;  // fixed text, or the regexp of a kRegexp part
  PartModifier modifier = PartModifier::kNone;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// Options of a component: what a segment wildcard stops at ("/" in paths, "." in host
// names) and which single character is taken as an implicit group prefix.
struct PatternOptions {
  std::string delimiter_code_point;
  std::string prefix_code_point;
  bool ignore_case = false;
};

inline PatternOptions default_options() {
  return {};
}
inline PatternOptions hostname_options() {
  return {".", "", false};
}
inline PatternOptions pathname_options() {
  return {"/", "/", false};
}

// Canonicalises fixed text of a component; fails when the text is not valid there.
using EncodingCallback = Result<std::string, UrlPatternError> (*)(std::string_view);

[[nodiscard]] Result<std::vector<Part>, UrlPatternError> parse_pattern_string(
    std::string_view input, const PatternOptions& options, EncodingCallback encoding_callback);

std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

// "[^" + escaped delimiter + "]+?", the regexp a segment wildcard stands for.
std::string generate_segment_wildcard_regexp(const PatternOptions& options);
inline constexpr std::string_view kFullWildcardRegexpValue = ".*";

std::string escape_pattern_string(std::string_view input);
std::string escape_regexp_string(std::string_view input);
std::string_view modifier_to_string(PartModifier modifier);

}  // namespace tarp::url_pattern
