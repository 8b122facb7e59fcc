/*
 * Turns a pattern string into a list of parts and a list of parts back into a pattern string.
 * PatternParser walks the token vector once. It collects fixed text in a pending buffer, which is
 * passed through the encoding callback and flushed as a fixed-text part whenever a group starts or
 * the end is reached. Each named, regexp or wildcard group becomes a part with an encoded prefix,
 * an encoded suffix and a modifier. generate_pattern_string reverses this: it re-escapes text and
 * adds braces or explicit regexps only where parsing again would otherwise read the parts
 * differently.
 */
#include "pattern_parser.hpp"

#include <optional>

#include "tarp/url/checkers.hpp"
#include "tarp/url/utf8.hpp"
#include "tokenizer.hpp"

namespace tarp::url_pattern {

// Backslash-escapes every character the pattern syntax gives meaning to, so "a+b" becomes "a\+b"
// and parses again as fixed text.
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (const char c : input) {
    switch (c) {
      case '+':
      case '*':
      case '?':
      case ':':
      case '{':
      case '}':
      case '(':
      case ')':
      case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

// Escapes regexp metacharacters, "/" among them, so "a.b" becomes "a\.b" and matches only
// literally.
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (const char c : input) {
    switch (c) {
      case '.':
      case '+':
      case '*':
      case '?':
      case '^':
      case '$':
      case '{':
      case '}':
      case '(':
      case ')':
      case '[':
      case ']':
      case '|':
      case '/':
      case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

std::string_view modifier_to_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::kZeroOrMore:
      return "*";
    case PartModifier::kOptional:
      return "?";
    case PartModifier::kOneOrMore:
      return "+";
    case PartModifier::kNone:
      break;
  }
  return "";
}

// With delimiter "/" this gives "[^\/]+?", a lazy run of one or more non-delimiter characters.
// add_part compares regexps against this exact text, so equal options must give equal output.
std::string generate_segment_wildcard_regexp(const PatternOptions& options) {
  std::string result = "[^";
  result += escape_regexp_string(options.delimiter_code_point);
  result += "]+?";
  return result;
}

namespace {

using checkers::is_ascii_digit;

class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const PatternOptions& options,
                EncodingCallback encoding_callback)
      : tokens_(std::move(tokens)),
        options_(options),
        encoding_callback_(encoding_callback),
        segment_wildcard_regexp_(generate_segment_wildcard_regexp(options)) {}

  Result<std::vector<Part>, UrlPatternError> run() {
    // Each pass tries, in order, a group led by a name, regexp or wildcard (with an optional char
    // before it), then plain or escaped text, then a "{...}" group, then the end token; anything
    // else is a syntax error.
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume_token(TokenType::kChar);
      const Token* name_token = try_consume_token(TokenType::kName);
      const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard_token(name_token);
      if (name_token || regexp_or_wildcard_token) {
        std::string prefix = char_token ? char_token->value : std::string();
        // Only a char equal to the prefix code point becomes the group's prefix: with "/", "/:id"
        // gets prefix "/", while "-:id" keeps "-" as fixed text.
        if (!prefix.empty() && prefix != options_.prefix_code_point) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        // Flushing first keeps the earlier fixed text ahead of the new group in parts_.
        if (auto ok = maybe_add_part_from_pending_fixed_value(); !ok) return ok.error();
        const Token* modifier_token = try_consume_modifier_token();
        if (auto ok = add_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token);
            !ok) {
          return ok.error();
        }
        continue;
      }
      const Token* fixed_token = char_token;
      if (!fixed_token) fixed_token = try_consume_token(TokenType::kEscapedChar);
      if (fixed_token) {
        pending_fixed_value_ += fixed_token->value;
        continue;
      }
      if (try_consume_token(TokenType::kOpen)) {
        // Inside braces, text before the name or regexp is the prefix and text after it is the
        // suffix, so "{a:id(x)b}?" gives prefix "a", suffix "b" and modifier "?".
        std::string prefix = consume_text();
        name_token = try_consume_token(TokenType::kName);
        regexp_or_wildcard_token = try_consume_regexp_or_wildcard_token(name_token);
        std::string suffix = consume_text();
        if (!try_consume_token(TokenType::kClose)) return syntax_error("expected \"}\"");
        const Token* modifier_token = try_consume_modifier_token();
        if (auto ok =
                add_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token);
            !ok) {
          return ok.error();
        }
        continue;
      }
      // Trailing fixed text is flushed into a part before the end token is required.
      if (auto ok = maybe_add_part_from_pending_fixed_value(); !ok) return ok.error();
      if (!try_consume_token(TokenType::kEnd)) return syntax_error("unexpected character");
    }
    return std::move(parts_);
  }

 private:
  UrlPatternError syntax_error(std::string_view what) const {
    // Reports the offset of the token that failed, or 0 once all tokens are used up.
    const std::size_t offset = index_ < tokens_.size() ? tokens_[index_].index : 0;
    return invalid_pattern(std::string(what) + " at offset " + std::to_string(offset));
  }

  const Token* try_consume_token(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    // The returned pointer points into tokens_, which is never resized after construction.
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier_token() {
    // A "*" directly after a group is taken as that group's modifier, not as a new wildcard.
    if (const Token* token = try_consume_token(TokenType::kOtherModifier)) return token;
    return try_consume_token(TokenType::kAsterisk);
  }
  const Token* try_consume_regexp_or_wildcard_token(const Token* name_token) {
    const Token* token = try_consume_token(TokenType::kRegexp);
    // A bare "*" counts as a wildcard only when no name came before it, so in ":id*" it is left
    // for the modifier and means zero or more segments.
    if (!name_token && !token) token = try_consume_token(TokenType::kAsterisk);
    return token;
  }
  std::string consume_text() {
    std::string result;
    // Joins consecutive plain and escaped characters, stopping at the first token of any other
    // type.
    for (;;) {
      const Token* token = try_consume_token(TokenType::kChar);
      if (!token) token = try_consume_token(TokenType::kEscapedChar);
      if (!token) break;
      result += token->value;
    }
    return result;
  }

  Result<std::string, UrlPatternError> encode(std::string_view value) const {
    return encoding_callback_(value);
  }

  Result<Unit, UrlPatternError> maybe_add_part_from_pending_fixed_value() {
    // Empty pending text adds no part, so this can be called at every boundary.
    if (pending_fixed_value_.empty()) return Unit{};
    auto encoded = encode(pending_fixed_value_);
    if (!encoded) return encoded.error();
    // The buffer is cleared only after encoding succeeds; on failure the error goes back to run().
    pending_fixed_value_.clear();
    Part part;
    part.type = PartType::kFixedText;
    part.value = std::move(encoded.value());
    parts_.push_back(std::move(part));
    return Unit{};
  }

  Result<Unit, UrlPatternError> add_part(const std::string& prefix, const Token* name_token,
                                         const Token* regexp_or_wildcard_token,
                                         const std::string& suffix, const Token* modifier_token) {
    PartModifier modifier = PartModifier::kNone;
    if (modifier_token) {
      // A modifier token with any other value leaves kNone.
      if (modifier_token->value == "?") {
        modifier = PartModifier::kOptional;
      } else if (modifier_token->value == "*") {
        modifier = PartModifier::kZeroOrMore;
      } else if (modifier_token->value == "+") {
        modifier = PartModifier::kOneOrMore;
      }
    }
    // "{abc}" with no modifier is plain text.
    if (!name_token && !regexp_or_wildcard_token && modifier == PartModifier::kNone) {
      pending_fixed_value_ += prefix;
      return Unit{};
    }
    if (auto ok = maybe_add_part_from_pending_fixed_value(); !ok) return ok.error();
    // "{abc}?" becomes an optional fixed-text part; "{}?" with an empty prefix adds nothing at
    // all.
    if (!name_token && !regexp_or_wildcard_token) {
      if (prefix.empty()) return Unit{};
      auto encoded = encode(prefix);
      if (!encoded) return encoded.error();
      Part part;
      part.type = PartType::kFixedText;
      part.value = std::move(encoded.value());
      part.modifier = modifier;
      parts_.push_back(std::move(part));
      return Unit{};
    }
    std::string regexp_value;
    if (!regexp_or_wildcard_token) {
      // A name with no regexp matches one segment.
      regexp_value = segment_wildcard_regexp_;
    } else if (regexp_or_wildcard_token->type == TokenType::kAsterisk) {
      regexp_value = kFullWildcardRegexpValue;
    } else {
      regexp_value = regexp_or_wildcard_token->value;
    }
    PartType type = PartType::kRegexp;
    // An explicit regexp equal to one of the wildcard texts is stored as that wildcard type with
    // an empty value, so written-out and shorthand forms produce the same part.
    if (regexp_value == segment_wildcard_regexp_) {
      type = PartType::kSegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexpValue) {
      type = PartType::kFullWildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) {
      name = name_token->value;
    } else {
      // Unnamed groups are named "0", "1", … in order. generate_pattern_string tells them apart
      // from custom names by the leading digit.
      name = std::to_string(next_numeric_name_++);
    }
    for (const Part& part : parts_) {
      // Group names must be unique across all parts parsed so far.
      if (part.name == name) return invalid_pattern("duplicate group name \"" + name + "\"");
    }
    auto encoded_prefix = encode(prefix);
    if (!encoded_prefix) return encoded_prefix.error();
    auto encoded_suffix = encode(suffix);
    if (!encoded_suffix) return encoded_suffix.error();
    Part part;
    part.type = type;
    part.value = std::move(regexp_value);
    part.modifier = modifier;
    part.name = std::move(name);
    part.prefix = std::move(encoded_prefix.value());
    part.suffix = std::move(encoded_suffix.value());
    parts_.push_back(std::move(part));
    return Unit{};
  }

  std::vector<Token> tokens_;
  // Only a reference is held, so the options must outlive the parser; parse_pattern_string keeps
  // its argument alive for the whole run().
  const PatternOptions& options_;
  EncodingCallback encoding_callback_;
  std::string segment_wildcard_regexp_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  unsigned next_numeric_name_ = 0;
};

// The first or last code point of a non-empty string.
char32_t first_code_point(std::string_view s) {
  // Both helpers need a non-empty string. last_code_point steps back from the final byte to the
  // start of its UTF-8 sequence.
  return decode_utf8(s, 0).code_point;
}
char32_t last_code_point(std::string_view s) {
  return decode_utf8(s, utf8::character_start(s, s.size() - 1)).code_point;
}

}  // namespace

Result<std::vector<Part>, UrlPatternError> parse_pattern_string(
    std::string_view input, const PatternOptions& options, EncodingCallback encoding_callback) {
  auto tokens = tokenize(input, TokenizePolicy::kStrict);
  if (!tokens) return tokens.error();
  return PatternParser(std::move(tokens.value()), options, encoding_callback).run();
}

std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous_part = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next_part = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::kFixedText) {
      if (part.modifier == PartModifier::kNone) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += '{';
      result += escape_pattern_string(part.value);
      result += '}';
      result += modifier_to_string(part.modifier);
      continue;
    }
    // A leading digit marks a generated name; such groups are written without ":name".
    const bool custom_name = !is_ascii_digit(part.name[0]);
    // A suffix, or any prefix other than the lone prefix code point, can only be written inside
    // braces, because only that character is taken as an implicit prefix.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
    // ":name" followed by text that could continue the name needs braces to end it.
    if (!needs_grouping && custom_name && part.type == PartType::kSegmentWildcard &&
        part.modifier == PartModifier::kNone && next_part && next_part->prefix.empty() &&
        next_part->suffix.empty()) {
      if (next_part->type == PartType::kFixedText) {
        // ":id" followed by fixed "x" would parse again as ":idx", so it is written "{:id}x".
        needs_grouping = !next_part->value.empty() &&
                         is_valid_name_code_point(first_code_point(next_part->value), false);
      } else {
        // ":id" followed by an unnamed "(\d+)" would parse again as one group, with the regexp
        // attached to the name.
        needs_grouping = is_ascii_digit(next_part->name[0]);
      }
    }
    // A group right after fixed text ending in the prefix character would otherwise take
    // that character as its prefix when parsed again.
    if (!needs_grouping && part.prefix.empty() && previous_part &&
        previous_part->type == PartType::kFixedText && !previous_part->value.empty() &&
        !options.prefix_code_point.empty() &&
        last_code_point(previous_part->value) == first_code_point(options.prefix_code_point)) {
      // With prefix "/", fixed "a/" followed by an unnamed "(x)" would give that group "/" as its
      // prefix when parsed again; "a/{(x)}" keeps them apart.
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) {
      result += ':';
      result += part.name;
    }
    if (part.type == PartType::kRegexp) {
      result += '(';
      result += part.value;
      result += ')';
    } else if (part.type == PartType::kSegmentWildcard && !custom_name) {
      // An unnamed segment wildcard has no short form and is written as its regexp.
      result += '(';
      result += generate_segment_wildcard_regexp(options);
      result += ')';
    } else if (part.type == PartType::kFullWildcard) {
      // "*" is written unless it would follow a group that has no modifier, no braces and no
      // prefix, where it would be read as that group's modifier; named wildcards always use the
      // regexp form.
      if (!custom_name && (!previous_part || previous_part->type == PartType::kFixedText ||
                           previous_part->modifier != PartModifier::kNone || needs_grouping ||
                           !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexpValue;
        result += ")";
      }
    }
    // A suffix starting with a name character would extend ":name", so a backslash is written
    // before it.
    if (part.type == PartType::kSegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    // The modifier goes after any closing brace, applying to the whole group.
    result += modifier_to_string(part.modifier);
  }
  return result;
}

}  // namespace tarp::url_pattern
