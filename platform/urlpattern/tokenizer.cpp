/*
 * Splits a pattern string into tokens by UTF-8 code point: single characters, escaped characters,
 * ":name" names, "(...)" regular expressions and braces, ending with an empty kEnd token.
 * Tokenizer walks the input with index_ at the start of the current token and next_index_ just
 * past the last decoded code point. Each add_token records index_ as the token's position and
 * moves index_ to the given next position. Malformed input either stops the scan under the strict
 * policy, reported by offset, or becomes a kInvalidChar token while scanning goes on.
 */
#include "tokenizer.hpp"

#include <optional>

#include "tarp/icu.hpp"
#include "tarp/url/checkers.hpp"

namespace tarp::url_pattern {

// index must lie inside input. A malformed sequence (bad lead byte, truncated, wrong continuation
// byte, overlong, surrogate or above U+10FFFF) yields U+FFFD with length 1, so a scan always moves
// on through bad input one byte at a time. Example: "é" as 0xC3 0xA9 gives 0x03, then (0x03 << 6)
// | 0x29 = 0xE9 with length 2. 0xC0 0x80 decodes to 0, below the 0x80 minimum, and is refused.
DecodedCodePoint decode_utf8(std::string_view input, std::size_t index) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(input[i]); };
  const unsigned char lead = byte(index);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  if (index + length > input.size()) return {0xFFFD, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char continuation = byte(index + i);
    if ((continuation & 0xC0) != 0x80) return {0xFFFD, 1};
    code_point = (code_point << 6) | (continuation & 0x3F);
  }
  if (code_point < minimum || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return {0xFFFD, 1};
  }
  return {code_point, length};
}

bool is_valid_name_code_point(char32_t code_point, bool first) {
  if (code_point == U'$' || code_point == U'_') return true;
  // In ASCII, ID_Start is the letters and ID_Continue adds the digits and "_".
  if (code_point < 0x80) {
    // OR-ing 0x20 folds ASCII upper case onto lower case, so "A" (0x41) tests as "a" (0x61).
    const bool letter = (code_point | 0x20) >= U'a' && (code_point | 0x20) <= U'z';
    return letter || (!first && code_point >= U'0' && code_point <= U'9');
  }
  // The two joiners may continue a name but never start one.
  if (code_point == 0x200C || code_point == 0x200D) return !first;
  // Without ICU no other code point counts; making the pattern then fails on its regular
  // expressions with ICU's own error.
  const auto& icu = icu::common();
  if (!icu) return false;
  const auto c = static_cast<UChar32>(code_point);
  return icu->has_binary_property(c, first ? UCHAR_ID_START : UCHAR_ID_CONTINUE);
}

namespace {

using checkers::is_ascii;

class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>, UrlPatternError> run() {
    while (index_ < input_.size()) {
      // Each pass decodes the code point at index_. Single-code-point tokens take their value and
      // length from it.
      seek_and_get_next_code_point(index_);
      if (code_point_ == U'*') {
        add_token_with_default_position_and_length(TokenType::kAsterisk);
        continue;
      }
      if (code_point_ == U'+' || code_point_ == U'?') {
        add_token_with_default_position_and_length(TokenType::kOtherModifier);
        continue;
      }
      if (code_point_ == U'\\') {
        // A trailing backslash escapes nothing.
        if (next_index_ >= input_.size()) {
          if (!process_tokenizing_error(next_index_, index_)) return fail();
          continue;
        }
        const std::size_t escaped_index = next_index_;
        get_next_code_point();
        // The token's position is the backslash, but its value is only the escaped code point.
        add_token_with_default_length(TokenType::kEscapedChar, next_index_, escaped_index);
        continue;
      }
      if (code_point_ == U'{') {
        add_token_with_default_position_and_length(TokenType::kOpen);
        continue;
      }
      if (code_point_ == U'}') {
        add_token_with_default_position_and_length(TokenType::kClose);
        continue;
      }
      if (code_point_ == U':') {
        if (!tokenize_name()) return fail();
        continue;
      }
      if (code_point_ == U'(') {
        if (!tokenize_regexp()) return fail();
        continue;
      }
      add_token_with_default_position_and_length(TokenType::kChar);
    }
    // kEnd sits at the input's end with an empty value.
    add_token_with_default_length(TokenType::kEnd, index_, index_);
    return std::move(tokens_);
  }

 private:
  // ":name": the longest run of identifier code points after the colon.
  bool tokenize_name() {
    // A name stops at the first code point that cannot continue it. A ":" followed by a non-name
    // code point, or by nothing, gives an empty name and an error whose text is the colon.
    std::size_t name_position = next_index_;
    const std::size_t name_start = name_position;
    while (name_position < input_.size()) {
      seek_and_get_next_code_point(name_position);
      const bool first = name_position == name_start;
      if (!is_valid_name_code_point(code_point_, first)) break;
      name_position = next_index_;
    }
    if (name_position <= name_start) return process_tokenizing_error(name_start, index_);
    add_token_with_default_length(TokenType::kName, name_position, name_start);
    return true;
  }

  // "(...)": balanced parentheses of ASCII text; nested groups must be non-capturing.
  bool tokenize_regexp() {
    // depth counts open parentheses, starting at 1 for the "(" already read. The source must be
    // ASCII and must not start with "?", and every nested "(" must be followed by "?" so it does
    // not capture. An escape takes the next character with it, so "\)" does not close the group.
    int depth = 1;
    std::size_t regexp_position = next_index_;
    const std::size_t regexp_start = regexp_position;
    bool error = false;
    while (regexp_position < input_.size()) {
      seek_and_get_next_code_point(regexp_position);
      if (!is_ascii(code_point_)) {
        error = true;
        break;
      }
      if (regexp_position == regexp_start && code_point_ == U'?') {
        error = true;
        break;
      }
      if (code_point_ == U'\\') {
        if (next_index_ >= input_.size()) {
          error = true;
          break;
        }
        get_next_code_point();
        if (!is_ascii(code_point_)) {
          error = true;
          break;
        }
        regexp_position = next_index_;
        continue;
      }
      if (code_point_ == U')') {
        --depth;
        if (depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == U'(') {
        ++depth;
        if (next_index_ >= input_.size()) {
          error = true;
          break;
        }
        const std::size_t temporary_position = next_index_;
        get_next_code_point();
        if (code_point_ != U'?') {
          error = true;
          break;
        }
        // Rewinds to just after the "(" so the "?" is read again as an ordinary character on the
        // next pass.
        next_index_ = temporary_position;
      }
      regexp_position = next_index_;
    }
    if (error) return process_tokenizing_error(regexp_start, index_);
    if (depth != 0) return process_tokenizing_error(regexp_start, index_);
    // regexp_position is past the closing ")", which the minus one leaves out: "(\d+)" yields the
    // value "\d+" of length 3, and "()" is an error.
    const std::size_t regexp_length = regexp_position - regexp_start - 1;
    if (regexp_length == 0) return process_tokenizing_error(regexp_start, index_);
    add_token(TokenType::kRegexp, regexp_position, regexp_start, regexp_length);
    return true;
  }

  void get_next_code_point() {
    const DecodedCodePoint decoded = decode_utf8(input_, next_index_);
    code_point_ = decoded.code_point;
    next_index_ += decoded.length;
  }
  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    tokens_.push_back({type, index_, std::string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }
  // False when the strict policy makes the error fatal.
  bool process_tokenizing_error(std::size_t next_position, std::size_t value_position) {
    // In lenient mode the offending text, from value_position up to next_position, becomes one
    // kInvalidChar token and scanning resumes at next_position.
    if (policy_ == TokenizePolicy::kStrict) {
      error_position_ = value_position;
      return false;
    }
    add_token_with_default_length(TokenType::kInvalidChar, next_position, value_position);
    return true;
  }
  UrlPatternError fail() const {
    // Reports the recorded error offset, or index_ when none was recorded.
    return invalid_pattern("invalid pattern syntax at offset " +
                           std::to_string(error_position_.value_or(index_)) + " of \"" +
                           std::string(input_) + "\"");
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
  std::optional<std::size_t> error_position_;
};

}  // namespace

Result<std::vector<Token>, UrlPatternError> tokenize(std::string_view input,
                                                     TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace tarp::url_pattern
