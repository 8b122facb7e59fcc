// The pattern tokenizer: splits a pattern string into fixed characters, names, regular
// expression groups, group delimiters and modifiers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "internal.hpp"

namespace tarp::url_pattern {

enum class TokenType {
  kOpen,           // "{"
  kClose,          // "}"
  kRegexp,         // "(...)", value without the parentheses
  kName,           // ":name", value without the colon
  kChar,           // any other code point
  kEscapedChar,    // "\x", value without the backslash
  kOtherModifier,  // "?" or "+"
  kAsterisk,       // "*"
  kEnd,
  kInvalidChar,  // only under the lenient policy
};

// Strict policy turns tokenizing errors into failures; lenient emits invalid-char tokens
// (used by the constructor-string parser, which only looks for separators).
enum class TokenizePolicy { kStrict, kLenient };

struct Token {
  TokenType type;
  std::size_t index;  // byte offset in the input
  std::string value;
};

[[nodiscard]] Result<std::vector<Token>, UrlPatternError> tokenize(std::string_view input,
                                                                   TokenizePolicy policy);

}  // namespace tarp::url_pattern
