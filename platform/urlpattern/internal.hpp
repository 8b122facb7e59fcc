// Shared pieces of the URL pattern implementation: errors and UTF-8 decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "tarp/url_pattern.hpp"

namespace tarp::url_pattern {

inline UrlPatternError invalid_pattern(std::string message) {
  return UrlPatternError{UrlPatternErrorKind::kInvalidPattern, std::move(message)};
}
inline UrlPatternError unsupported(std::string message) {
  return UrlPatternError{UrlPatternErrorKind::kUnsupported, std::move(message)};
}

// The code point starting at byte `index` of `input` and its length in bytes. Malformed
// sequences decode as U+FFFD one byte at a time, so scanning always advances.
struct DecodedCodePoint {
  char32_t code_point;
  std::size_t length;
};
DecodedCodePoint decode_utf8(std::string_view input, std::size_t index);

// ECMAScript IdentifierStart (first) or IdentifierPart code points, which group names use.
bool is_valid_name_code_point(char32_t code_point, bool first);

}  // namespace tarp::url_pattern
