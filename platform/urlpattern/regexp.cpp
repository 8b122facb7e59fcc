/*
 * Turns the regular expression of one pattern group, written in ECMAScript syntax, into ICU
 * syntax, compiles it with ICU, and runs whole-input matches with bounded effort. Translator is a
 * single-use recursive-descent parser: it walks the source once with pos_, appends the ICU form to
 * out_ and counts capturing groups. On the first problem it stores the error in error_ and unwinds
 * by returning false. CompiledRegexp::compile takes the translated text. matches and exec each
 * clone the shared compiled pattern into a matcher with step and stack limits and give it the
 * input through a Utf8Text, so the compiled pattern itself is never given text.
 */
#include "regexp.hpp"

#include <climits>
#include <cstdint>
#include <memory>

#include "tarp/icu.hpp"
#include "tarp/url/checkers.hpp"

namespace tarp::url_pattern {

namespace {

using checkers::is_ascii_alpha;
using checkers::is_ascii_alphanumeric;
using checkers::is_ascii_digit;
using checkers::is_ascii_hex_digit;

// The ECMAScript syntax characters. parse_character_escape accepts these, and "/", as identity
// escapes, and parse_class_single uses them to learn the code of an escaped range end.
bool is_syntax_character(char c) {
  switch (c) {
    case '^':
    case '$':
    case '\\':
    case '.':
    case '*':
    case '+':
    case '?':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '|':
      return true;
    default:
      return false;
  }
}

// Characters that the "v" flag reserves inside classes when doubled ("&&", "!!", ...).
bool is_class_set_reserved_double_punctuator(char c) {
  switch (c) {
    case '&':
    case '!':
    case '#':
    case '$':
    case '%':
    case '*':
    case '+':
    case ',':
    case '.':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '@':
    case '^':
    case '`':
    case '~':
      return true;
    default:
      return false;
  }
}

// Characters the "v" flag forbids unescaped inside classes.
bool is_class_set_syntax_character(char c) {
  switch (c) {
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '-':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

// A literal character in ICU syntax.
std::string icu_literal(char c) {
  // Letters, digits and the bytes of multi-byte UTF-8 sequences go through unchanged, so a
  // non-ASCII character is copied intact one byte at a time. Every other ASCII character is
  // written backslash-escaped, which ICU reads as that character, and the space gets its code
  // point form.
  if (is_ascii_alphanumeric(c) || static_cast<unsigned char>(c) >= 0x80) return std::string(1, c);
  if (c == ' ') return "\\x{20}";
  return std::string("\\") + c;
}

// Single use: run is called once on a fresh object, as translate_regexp does, because pos_, out_,
// captures_, group_names_ and error_ are never reset.
class Translator {
 public:
  explicit Translator(std::string_view source) : in_(source) {}

  Result<TranslatedRegexp, UrlPatternError> run() {
    // error_ holds the message set by whichever step returned false.
    if (!parse_disjunction()) return error_.value();
    if (pos_ < in_.size()) return invalid_pattern(message("unmatched \")\""));
    return TranslatedRegexp{std::move(out_), captures_};
  }

 private:
  std::string message(std::string_view what) const {
    return "regular expression \"" + std::string(in_) + "\": " + std::string(what);
  }
  bool fail(std::string_view what) {
    error_ = invalid_pattern(message(what));
    return false;
  }
  bool fail_unsupported(std::string_view what) {
    error_ = unsupported(message(what));
    return false;
  }
  bool at_end() const { return pos_ >= in_.size(); }
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < in_.size() ? in_[pos_ + ahead] : '\0';
  }
  bool starts_with(std::string_view s) const { return in_.substr(pos_).starts_with(s); }

  // Groups and classes are parsed by recursion, one level per nesting: the depth is bounded so
  // that no pattern can exhaust the stack.
  bool enter_nesting() {
    if (depth_ >= UrlPattern::kMaxRegexpNesting) {
      error_ = UrlPatternError{UrlPatternErrorKind::kTooComplex,
                               message("groups and classes nested deeper than " +
                                       std::to_string(UrlPattern::kMaxRegexpNesting))};
      return false;
    }
    ++depth_;
    return true;
  }
  void leave_nesting() { --depth_; }

  // Stops before a ")" that closes the enclosing group.
  bool parse_disjunction() {
    // can_quantify says whether the last thing written is an atom a quantifier may follow. It is
    // cleared after "|", anchors, lookarounds and word boundaries, so "a|*" or "^+" fail with
    // "nothing to repeat".
    bool can_quantify = false;
    while (!at_end()) {
      const char c = peek();
      if (c == ')') {
        // A ")" at depth 0 has no group to close. Inside a group it is left for parse_group to
        // consume.
        if (depth_ == 0) return fail("unmatched \")\"");
        return true;
      }
      if (c == '|') {
        out_ += '|';
        ++pos_;
        can_quantify = false;
        continue;
      }
      if (c == '*' || c == '+' || c == '?' || c == '{') {
        std::string quantifier;
        // The quantifier is read before can_quantify is checked, so a malformed "{" reports "lone"
        // rather than "nothing to repeat". After a quantifier can_quantify is cleared, so "a**"
        // fails.
        if (!parse_quantifier(quantifier)) return false;
        if (!can_quantify) return fail("nothing to repeat");
        out_ += quantifier;
        can_quantify = false;
        continue;
      }
      if (c == '^' || c == '$') {
        out_ += c;
        ++pos_;
        can_quantify = false;
        continue;
      }
      if (c == '.') {
        out_ += '.';
        ++pos_;
        can_quantify = true;
        continue;
      }
      if (c == '(') {
        if (!parse_group(can_quantify)) return false;
        continue;
      }
      if (c == '[') {
        if (!parse_class()) return false;
        can_quantify = true;
        continue;
      }
      if (c == '\\') {
        if (!parse_atom_escape(can_quantify)) return false;
        continue;
      }
      // A "]" or "}" with nothing to close is rejected rather than taken as a literal.
      if (c == ']' || c == '}') return fail("lone \"" + std::string(1, c) + "\"");
      out_ += icu_literal(c);
      ++pos_;
      can_quantify = true;
    }
    return true;
  }

  // "*", "+", "?", "{n}", "{n,}", "{n,m}", each optionally followed by "?" (lazy).
  bool parse_quantifier(std::string& quantifier) {
    const char c = peek();
    if (c == '{') {
      // Scans ahead with a local p and moves pos_ only once the whole quantifier is valid. For
      // example "{2,5}" gives low "2" and high "5", and "{3,}" is rebuilt as "{3,}" with an empty
      // high.
      std::size_t p = pos_ + 1;
      const auto digits = [&](std::string& into) {
        const std::size_t start = p;
        while (p < in_.size() && is_ascii_digit(in_[p])) ++p;
        into.assign(in_.substr(start, p - start));
        return p > start;
      };
      std::string low, high;
      bool ok = digits(low);
      bool comma = false;
      if (ok && p < in_.size() && in_[p] == ',') {
        comma = true;
        ++p;
        digits(high);
      }
      // A "{" not followed by digits and a "}", such as "{,5}" or "{a}", is an error, not a
      // literal brace.
      if (!ok || p >= in_.size() || in_[p] != '}') return fail("lone \"{\"");
      // Nine decimal digits always fit an unsigned long, so stoul only runs when both bounds have
      // at most nine; "{5,2}" fails here. Bounds without an upper number are copied as written.
      if (!high.empty() &&
          (low.size() > 9 || high.size() > 9 || std::stoul(low) > std::stoul(high))) {
        return fail("numbers out of order in {} quantifier");
      }
      quantifier = "{" + low + (comma ? "," + high : "") + "}";
      pos_ = p + 1;
    } else {
      quantifier = std::string(1, c);
      ++pos_;
    }
    // A trailing "?" makes the quantifier lazy: "+?" is copied as written.
    if (peek() == '?') {
      quantifier += '?';
      ++pos_;
    }
    return true;
  }

  // can_quantify is the enclosing disjunction's flag. It says whether the whole group, once
  // closed, may take a quantifier, so "(?:a)*" is allowed and "(?=a)*" fails.
  bool parse_group(bool& can_quantify) {
    if (starts_with("(?:")) {
      out_ += "(?:";
      pos_ += 3;
      can_quantify = true;
    } else if (starts_with("(?=") || starts_with("(?!")) {
      // Lookaheads are copied verbatim, three characters of opener.
      out_ += in_.substr(pos_, 3);
      pos_ += 3;
      can_quantify = false;
    } else if (starts_with("(?<=") || starts_with("(?<!")) {
      out_ += in_.substr(pos_, 4);
      pos_ += 4;
      can_quantify = false;
    } else if (starts_with("(?<")) {
      // A named group captures like a plain one; ICU only allows a narrower set of names,
      // so it is written unnamed and counted.
      std::size_t p = pos_ + 3;
      // The name must be non-empty, must not start with a digit, may use only ASCII letters,
      // digits, "_" and "$", and must end at ">". Both "(?<1a>" and "(?<a" fail.
      const std::size_t start = p;
      while (p < in_.size() && (is_ascii_alphanumeric(in_[p]) || in_[p] == '_' || in_[p] == '$')) {
        ++p;
      }
      if (p == start || is_ascii_digit(in_[start]) || p >= in_.size() || in_[p] != '>') {
        return fail("invalid capture group name");
      }
      const std::string name(in_.substr(start, p - start));
      // A linear scan over earlier names: "(?<a>x)(?<a>y)" fails.
      for (const std::string& existing : group_names_) {
        if (existing == name) return fail("duplicate capture group name");
      }
      group_names_.push_back(name);
      // Written as a plain "(" so ICU numbers it in the same order of opening parentheses as the
      // source, and captures_ counts it like an unnamed group. "(?<id>\d+)" becomes "([0-9]+)".
      out_ += "(";
      ++captures_;
      pos_ = p + 1;
      can_quantify = true;
    } else if (starts_with("(?")) {
      // Any other "(?" form is rejected.
      return fail("invalid group");
    } else {
      out_ += "(";
      ++captures_;
      ++pos_;
      can_quantify = true;
    }
    // Depth is counted around the body only. On failure the whole parse stops, so depth_ is not
    // restored.
    if (!enter_nesting()) return false;
    if (!parse_disjunction()) return false;
    leave_nesting();
    // The body stops at ")" or at the end of the source. Reaching the end, where peek gives '\0',
    // leaves the group unterminated.
    if (peek() != ')') return fail("unterminated group");
    out_ += ')';
    ++pos_;
    return true;
  }

  // Escapes shared by atoms and classes that stand for one character; appends the ICU form.
  // Returns false without an error when the escape is not a character escape.
  bool parse_character_escape(std::string& into) {
    // pos_ points just past the backslash. Every false return leaves pos_ unchanged, so the caller
    // can report its own error.
    const char c = peek();
    switch (c) {
      case 'f':
      case 'n':
      case 'r':
      case 't':
        into += std::string("\\") + c;
        ++pos_;
        return true;
      case 'v':
        // "\v" is written as its code point, U+000B.
        into += "\\x{0B}";
        ++pos_;
        return true;
      case 'c':
        if (!is_ascii_alpha(peek(1))) return false;
        into += std::string("\\c") + peek(1);
        pos_ += 2;
        return true;
      case '0':
        // "\0" stands for NUL only when no digit follows, so "\01" is not a character escape.
        if (is_ascii_digit(peek(1))) return false;
        into += "\\x{00}";
        ++pos_;
        return true;
      case 'x':
        // Exactly two hex digits are needed: "\x41" becomes "\x{41}", and "\x4" is not a character
        // escape.
        if (!is_ascii_hex_digit(peek(1)) || !is_ascii_hex_digit(peek(2))) return false;
        into += "\\x{" + std::string(in_.substr(pos_ + 1, 2)) + "}";
        pos_ += 3;
        return true;
      case 'u': {
        if (peek(1) == '{') {
          std::size_t p = pos_ + 2;
          const std::size_t start = p;
          while (p < in_.size() && is_ascii_hex_digit(in_[p])) ++p;
          if (p == start || p >= in_.size() || in_[p] != '}' || p - start > 8) return false;
          const unsigned long value =
              std::stoul(std::string(in_.substr(start, p - start)), nullptr, 16);
          if (value > 0x10FFFF) return false;
          into += "\\x{" + std::string(in_.substr(start, p - start)) + "}";
          pos_ = p + 1;
          return true;
        }
        for (std::size_t k = 1; k <= 4; ++k) {
          if (!is_ascii_hex_digit(peek(k))) return false;
        }
        into += "\\x{" + std::string(in_.substr(pos_ + 1, 4)) + "}";
        pos_ += 5;
        return true;
      }
      default:
        // Identity escapes are limited to syntax characters and "/". "\." stays "\.", while "\a"
        // or "\-" are not character escapes here.
        if (is_syntax_character(c) || c == '/') {
          into += std::string("\\") + c;
          ++pos_;
          return true;
        }
        return false;
    }
  }

  // "\p{...}" and "\P{...}", passed through; ICU knows the same property names.
  bool parse_property_escape(std::string& into) {
    // pos_ is at "p" or "P", and everything up to the first "}" is copied. The property name is
    // not checked here; an unknown one is only refused when ICU compiles the expression, which
    // compile reports as unsupported.
    const std::size_t close = in_.find('}', pos_ + 2);
    if (peek(1) != '{' || close == std::string_view::npos) return fail("invalid property escape");
    into += "\\";
    into += in_.substr(pos_, close + 1 - pos_);
    pos_ = close + 1;
    return true;
  }

  bool parse_atom_escape(bool& can_quantify) {
    // From here pos_ names the escaped character. can_quantify is set up front, and only "\b" and
    // "\B" clear it.
    ++pos_;  // the backslash
    if (at_end()) return fail("\\ at end of pattern");
    const char c = peek();
    can_quantify = true;
    switch (c) {
      // ECMAScript's classes are ASCII-only; ICU's are Unicode-wide.
      case 'd':
        out_ += "[0-9]";
        ++pos_;
        return true;
      case 'D':
        out_ += "[^0-9]";
        ++pos_;
        return true;
      case 'w':
        out_ += "[a-zA-Z0-9_]";
        ++pos_;
        return true;
      case 'W':
        out_ += "[^a-zA-Z0-9_]";
        ++pos_;
        return true;
      case 's':
      case 'S':
        out_ += std::string("\\") + c;
        ++pos_;
        return true;
      case 'b':
      case 'B':
        out_ += std::string("\\") + c;
        ++pos_;
        can_quantify = false;
        return true;
      case 'p':
      case 'P':
        return parse_property_escape(out_);
      case 'k':
        return fail_unsupported("named back references are not supported");
      default:
        break;
    }
    // A back reference takes all the digits that follow, so "\12" is copied as "\12". "\0" falls
    // through to the character escapes.
    if (c >= '1' && c <= '9') {
      std::size_t p = pos_;
      while (p < in_.size() && is_ascii_digit(in_[p])) ++p;
      out_ += "\\";
      out_ += in_.substr(pos_, p - pos_);
      pos_ = p;
      return true;
    }
    if (parse_character_escape(out_)) return true;
    return fail("invalid escape");
  }

  // One class operand that is a single character (for ranges): a literal or a character
  // escape. Sets `code` to the character's value when it is known, for range order checks.
  bool parse_class_single(std::string& into, long& code) {
    // code stays -1 when the value is unknown, which turns off the range order check in
    // parse_class_body.
    const char c = peek();
    if (c == '\\') {
      ++pos_;
      const char e = peek();
      // Inside a class "\b" means backspace, U+0008.
      if (e == 'b') {
        into += "\\x{08}";
        code = 8;
        ++pos_;
        return true;
      }
      // "\-" and escaped reserved punctuators such as "\&" are kept escaped and give their ASCII
      // code.
      if (e == '-' || is_class_set_reserved_double_punctuator(e)) {
        into += std::string("\\") + e;
        code = static_cast<unsigned char>(e);
        ++pos_;
        return true;
      }
      const std::size_t start = pos_;
      if (!parse_character_escape(into)) return fail("invalid escape in class");
      code = -1;
      if (pos_ - start == 1 && is_syntax_character(in_[start]))
        code = static_cast<unsigned char>(in_[start]);
      return true;
    }
    // Unescaped "(", "-", "/" and the like are errors inside a class, and a doubled reserved
    // punctuator such as "!!" is refused. A "&&" at an operand's start is taken by
    // parse_class_body as an operator before this is reached.
    if (is_class_set_syntax_character(c))
      return fail("unescaped \"" + std::string(1, c) + "\" in class");
    if (is_class_set_reserved_double_punctuator(c) && peek(1) == c) {
      return fail("reserved double punctuator in class");
    }
    // Decodes the whole UTF-8 sequence, so a multi-byte character is copied as one unit and
    // compared by code point. "[é-a]" gives 0xE9 > 0x61 and fails as out of order. A single ASCII
    // byte goes through icu_literal.
    const DecodedCodePoint decoded = decode_utf8(in_, pos_);
    into += decoded.length == 1 ? icu_literal(c) : std::string(in_.substr(pos_, decoded.length));
    code = static_cast<long>(decoded.code_point);
    pos_ += decoded.length;
    return true;
  }

  bool parse_class() {
    // Depth is given back only on success; a failure ends the whole translation.
    if (!enter_nesting()) return false;
    const bool parsed = parse_class_body();
    if (parsed) leave_nesting();
    return parsed;
  }

  bool parse_class_body() {
    ++pos_;  // "["
    const bool negate = peek() == '^';
    if (negate) ++pos_;
    // "[]" can match nothing and "[^]" matches anything. They are written as the empty and full
    // sets "[^\s\S]" and "[\s\S]".
    if (peek() == ']') {
      ++pos_;
      out_ += negate ? "[\\s\\S]" : "[^\\s\\S]";
      return true;
    }
    out_ += negate ? "[^" : "[";
    while (!at_end() && peek() != ']') {
      // A nested class is translated recursively in place.
      if (peek() == '[') {
        if (!parse_class()) return false;
        continue;
      }
      // Intersection and subtraction operators are copied as they stand.
      if (starts_with("&&") || starts_with("--")) {
        out_ += in_.substr(pos_, 2);
        pos_ += 2;
        continue;
      }
      if (peek() == '\\') {
        const char e = peek(1);
        std::string replacement;
        // Escapes that stand for sets get the same ASCII-only rewrites as outside a class.
        // "\p{...}" is passed through after skipping the backslash. Any other escape falls through
        // to parse_class_single.
        switch (e) {
          case 'd':
            replacement = "[0-9]";
            break;
          case 'D':
            replacement = "[^0-9]";
            break;
          case 'w':
            replacement = "[a-zA-Z0-9_]";
            break;
          case 'W':
            replacement = "[^a-zA-Z0-9_]";
            break;
          case 's':
          case 'S':
            replacement = std::string("\\") + e;
            break;
          case 'q':
            return fail_unsupported("class string disjunctions \\q{...} are not supported");
          case 'p':
          case 'P':
            ++pos_;
            if (!parse_property_escape(out_)) return false;
            continue;
          default:
            break;
        }
        if (!replacement.empty()) {
          out_ += replacement;
          pos_ += 2;
          continue;
        }
      }
      std::string low;
      long low_code = -1;
      if (!parse_class_single(low, low_code)) return false;
      // A "-" starts a range only when it is not part of "--" and not the last character before
      // "]". "[a-z]" gives low "a" and high "z" and emits "a-z".
      if (peek() == '-' && peek(1) != '-' && peek(1) != ']') {
        ++pos_;
        std::string high;
        long high_code = -1;
        // A nested class cannot end a range. When parse_class_single fails it has already set its
        // own message, and that message is kept.
        if (peek() == '[' || !parse_class_single(high, high_code)) {
          if (!error_) return fail("invalid class range");
          return false;
        }
        // The order check runs only when both ends have a known code.
        if (low_code >= 0 && high_code >= 0 && low_code > high_code) {
          return fail("range out of order in class");
        }
        out_ += low + "-" + high;
        continue;
      }
      out_ += low;
    }
    // The loop also stops at the end of the source, which means no "]" closed the class.
    if (at_end()) return fail("unterminated class");
    ++pos_;
    out_ += ']';
    return true;
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  std::string out_;
  int captures_ = 0;
  int depth_ = 0;  // Groups and classes open around the current position.
  std::vector<std::string> group_names_;
  std::optional<UrlPatternError> error_;
};

// A UTF-8 view for ICU that lives on the stack; closed on scope exit.
class Utf8Text {
 public:
  // ok() reports whether opening the text succeeded. The destructor closes the text either way,
  // and copying is deleted so one text is never closed twice.
  Utf8Text(const icu::Common& icu, std::string_view input) : icu_(icu) {
    UErrorCode status = U_ZERO_ERROR;
    icu_.open_utf8_text(&text_, input.data(), static_cast<int64_t>(input.size()), &status);
    ok_ = U_SUCCESS(status);
  }
  ~Utf8Text() { icu_.close_text(&text_); }
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;
  bool ok() const { return ok_; }
  UText* get() { return &text_; }

 private:
  const icu::Common& icu_;
  UText text_ = UTEXT_INITIALIZER;
  bool ok_ = false;
};

}  // namespace

Result<TranslatedRegexp, UrlPatternError> translate_regexp(std::string_view source) {
  return Translator(source).run();
}

std::optional<UrlPatternError> regexp_engine_error() {
  const auto& regex = icu::regex();
  if (regex) return std::nullopt;
  return UrlPatternError{UrlPatternErrorKind::kNoEngine, regex.error().message};
}

Result<CompiledRegexp, UrlPatternError> CompiledRegexp::compile(std::string_view icu_text,
                                                                bool ignore_case) {
  // Fails with kNoEngine before touching ICU when the regex engine could not be loaded.
  if (auto error = regexp_engine_error()) return *error;
  const icu::Common& icu = *icu::common();
  const icu::Regex& regex = *icu::regex();
  // ICU refuses an empty expression; the empty group matches the same.
  Utf8Text pattern(icu, icu_text.empty() ? std::string_view("(?:)") : icu_text);
  if (!pattern.ok()) return unsupported("regular expression not readable by the matcher");
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse_error{};
  URegularExpression* compiled =
      regex.open(pattern.get(), ignore_case ? UREGEX_CASE_INSENSITIVE : 0, &parse_error, &status);
  if (U_FAILURE(status) || compiled == nullptr) {
    // A pattern returned alongside a failure status is closed so it is not leaked.
    if (compiled != nullptr) regex.close(compiled);
    // The syntax was checked before; what the engine still refuses (such as a lookbehind
    // without a length limit) is a feature it lacks.
    return unsupported(std::string("regular expression not supported by the matcher (") +
                       icu.error_name(status) + ")");
  }
  CompiledRegexp result;
  // The deleter captures the engine's close function. Copies of the result share one compiled
  // pattern, which is closed when the last copy goes.
  result.pattern_ = std::shared_ptr<const URegularExpression>(
      compiled, [close = regex.close](const URegularExpression* expression) {
        close(const_cast<URegularExpression*>(expression));
      });
  return result;
}

namespace {

// A matcher of its own for one match, with the step and stack limits set for an input of
// `input_size` bytes; null when the engine fails to make one.
struct MatcherClose {
  void operator()(URegularExpression* matcher) const { icu::regex()->close(matcher); }
};
using Matcher = std::unique_ptr<URegularExpression, MatcherClose>;

// Each match clones the shared pattern, so matches never share matcher state. ICU calls do nothing
// once status holds a failure, so the single check after both limit calls covers either of them
// failing.
Matcher limited_matcher(const URegularExpression* pattern, std::size_t input_size) {
  const icu::Regex& regex = *icu::regex();
  UErrorCode status = U_ZERO_ERROR;
  Matcher matcher(regex.clone(pattern, &status));
  if (U_FAILURE(status) || !matcher) return nullptr;
  regex.set_time_limit(matcher.get(), match_step_limit(input_size), &status);
  regex.set_stack_limit(matcher.get(), kMatchStackLimit, &status);
  if (U_FAILURE(status)) return nullptr;
  return matcher;
}

// Separates running out of effort from a plain mismatch.
bool is_limit_error(UErrorCode status) {
  return status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW;
}

}  // namespace

int32_t match_step_limit(std::size_t input_size) {
  // Integer division: a 10,000-byte input gets 100 + 10000 / 1024 = 109 steps. The result is
  // clamped because the limit is an int32_t.
  const std::size_t steps = kMatchBaseSteps + input_size / kMatchBytesPerStep;
  return steps > INT32_MAX ? INT32_MAX : static_cast<int32_t>(steps);
}

// A compiled expression exists only when ICU was loaded, so the functions are there below.

UrlPatternMatch CompiledRegexp::matches(std::string_view input) const {
  const icu::Regex& regex = *icu::regex();
  auto matcher = limited_matcher(pattern_.get(), input.size());
  Utf8Text text(*icu::common(), input);
  // A matcher or text that cannot be made is reported as no match, not as an error.
  if (!matcher || !text.ok()) return UrlPatternMatch::kNotMatched;
  UErrorCode status = U_ZERO_ERROR;
  regex.set_text(matcher.get(), text.get(), &status);
  if (U_FAILURE(status)) return UrlPatternMatch::kNotMatched;
  // -1: match the whole text that was just set, from its start.
  const bool matched = regex.matches(matcher.get(), -1, &status);
  // Running out of steps or stack is reported apart from a mismatch; any other failure counts as
  // no match.
  if (is_limit_error(status)) return UrlPatternMatch::kLimitExceeded;
  return U_SUCCESS(status) && matched ? UrlPatternMatch::kMatched : UrlPatternMatch::kNotMatched;
}

std::optional<std::vector<std::optional<std::string>>> CompiledRegexp::exec(
    std::string_view input, const std::vector<int>& groups) const {
  const icu::Regex& regex = *icu::regex();
  auto matcher = limited_matcher(pattern_.get(), input.size());
  Utf8Text text(*icu::common(), input);
  if (!matcher || !text.ok()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  regex.set_text(matcher.get(), text.get(), &status);
  if (U_FAILURE(status)) return std::nullopt;
  // Here a limit error and a mismatch both give nothing.
  if (!regex.matches(matcher.get(), -1, &status) || U_FAILURE(status)) return std::nullopt;
  std::vector<std::optional<std::string>> captures;
  captures.reserve(groups.size());
  // Each requested group yields one entry, in the order given.
  for (const int group : groups) {
    // With UTF-8 text, ICU's native indexes are byte offsets.
    const int64_t start = regex.start(matcher.get(), group, &status);
    const int64_t end = regex.end(matcher.get(), group, &status);
    // A group that took no part in the match reports a start of -1 and gets no value. status is
    // reset so that ICU's failure-status convention does not make the next group's calls do
    // nothing.
    if (U_FAILURE(status) || start < 0) {
      captures.emplace_back(std::nullopt);
      status = U_ZERO_ERROR;
      continue;
    }
    captures.emplace_back(std::string(
        input.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))));
  }
  return captures;
}

}  // namespace tarp::url_pattern
