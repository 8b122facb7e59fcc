/*
 * Compiles a URL pattern into eight per-component matchers and matches URLs or component
 * dictionaries against them. UrlPattern::create turns a constructor string into a UrlPatternInit,
 * and process_init fills missing components from a base URL, escaping them as pattern text;
 * components still missing become "*". Each component string is parsed into parts, turned into a
 * regexp with a parallel list of group names and numbers, compiled, and sorted by
 * classify_fast_match into a shortcut that skips the engine where possible. Matching returns a
 * tri-state result, so a regexp that reaches the engine's step limit stops the chain rather than
 * counting as a miss. The protocol component is compiled before the pathname because whether it
 * can match a special scheme decides how the path pattern is compiled.
 */
#include "tarp/url_pattern.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "canonicalize.hpp"
#include "component.hpp"
#include "constructor_string_parser.hpp"
#include "pattern_parser.hpp"
#include "regexp.hpp"
#include "tarp/url/checkers.hpp"

namespace tarp {

namespace url_pattern {

namespace {

using checkers::ascii_iequals;
using checkers::ascii_lower;
using checkers::is_ascii;

// The regexp a segment wildcard stands for, in the engine's syntax.
std::string engine_segment_wildcard(const PatternOptions& options) {
  // With no delimiter the wildcard takes any character, newlines included; otherwise it is a lazy
  // run of at least one character other than the escaped delimiter.
  if (options.delimiter_code_point.empty()) return "[\\s\\S]+?";
  return "[^" + escape_regexp_string(options.delimiter_code_point) + "]+?";
}

// Built in step by step. names, numbers and empty_is_unmatched grow together, so index i in each
// refers to the same named or numbered part, and numbers holds that part's capturing group in
// text.
struct GeneratedRegexp {
  std::string text;
  std::vector<std::string> names;
  std::vector<int> numbers;
  std::vector<bool> empty_is_unmatched;
};

// One capture group per named or numbered part, in part order. Anchoring is left to the
// whole-input match.
Result<GeneratedRegexp, UrlPatternError> generate_regular_expression_and_name_list(
    const std::vector<Part>& parts, const PatternOptions& options) {
  GeneratedRegexp generated;
  std::string& result = generated.text;
  // Group 0 is the whole match, so the first part's own group is 1.
  int next_group = 1;
  for (const Part& part : parts) {
    if (part.type == PartType::kFixedText) {
      // Fixed text with a modifier is wrapped in a non-capturing group so the modifier applies to
      // the whole text: "ab" with "?" becomes "(?:ab)?" rather than making only the "b" optional.
      if (part.modifier == PartModifier::kNone) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")";
        result += modifier_to_string(part.modifier);
      }
      continue;
    }
    // Recorded before any regexp text is emitted for this part, so the number is that of the outer
    // capturing group the branches below open first.
    generated.names.push_back(part.name);
    generated.numbers.push_back(next_group);
    // ECMAScript rejects a quantifier iteration that matches the empty string, so "(x)?"
    // never captures "": the group is left unmatched instead.
    generated.empty_is_unmatched.push_back(part.modifier == PartModifier::kOptional &&
                                           part.prefix.empty() && part.suffix.empty());
    // regexp_value is the body repeated or wrapped below; inner_groups counts capturing groups
    // written inside a user's regexp, which shift the numbers of every later group.
    std::string regexp_value;
    int inner_groups = 0;
    if (part.type == PartType::kSegmentWildcard) {
      regexp_value = engine_segment_wildcard(options);
    } else if (part.type == PartType::kFullWildcard) {
      regexp_value = kFullWildcardRegexpValue;
    } else {
      // A user regexp is translated into the engine's syntax; a translation failure fails the
      // whole component.
      auto translated = translate_regexp(part.value);
      if (!translated) return translated.error();
      regexp_value = std::move(translated->text);
      inner_groups = translated->capture_groups;
    }
    const std::string_view modifier = modifier_to_string(part.modifier);
    // single is true when the part occurs at most once, so its capture can wrap the value
    // directly.
    const bool single =
        part.modifier == PartModifier::kNone || part.modifier == PartModifier::kOptional;
    int occurrences = 1;
    // A repeated wildcard written as the standard builds it, "((?:.*)*)" or
    // "/((?:.*)(?:/(?:.*))*)", backtracks exponentially on input that fails later. Repeating
    // a full wildcard adds nothing (".*" already takes any text, and the greediest split wins
    // either way), and a repeated segment wildcard without prefix or suffix is one run of
    // non-delimiter characters: both are written in that equivalent linear form, with the
    // same match and the same single capture.
    if (!single && part.type == PartType::kFullWildcard) {
      // Without prefix or suffix the repeated full wildcard is just "(.*)". With them, "+" needs
      // no quantifier since one ".*" already covers any number of repetitions, and "*" only adds
      // "?" to allow the whole group to be absent.
      if (part.prefix.empty() && part.suffix.empty()) {
        result += "(" + regexp_value + ")";
      } else {
        result += "(?:" + escape_regexp_string(part.prefix) + "(" + regexp_value + ")" +
                  escape_regexp_string(part.suffix) + ")";
        if (part.modifier == PartModifier::kZeroOrMore) result += "?";
      }
      continue;
    }
    if (!single && part.type == PartType::kSegmentWildcard && part.prefix.empty() &&
        part.suffix.empty()) {
      // regexp_value here always ends in "+?" from engine_segment_wildcard: pop_back drops the "?"
      // and the "+" is replaced, so "[^/]+?" becomes "[^/]*" for "*" or "[^/]+" for "+", greedy
      // and captured as one group.
      std::string run = regexp_value;
      run.pop_back();  // The lazy "+?" becomes "*" or "+".
      run.back() = part.modifier == PartModifier::kZeroOrMore ? '*' : '+';
      result += "(" + run + ")";
      continue;
    }
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        result += "(" + regexp_value + ")";
        result += modifier;
      } else {
        // All repetitions land in one capture: "+" on a value v gives "((?:v)+)", so the group
        // holds every repetition together, not just the last.
        result += "((?:" + regexp_value + ")";
        result += modifier;
        result += ")";
      }
    } else if (single) {
      result += "(?:" + escape_regexp_string(part.prefix) + "(" + regexp_value + ")" +
                escape_regexp_string(part.suffix) + ")";
      result += modifier;
    } else {
      // Repeated with a prefix or suffix: the separator goes between repetitions only.
      result += "(?:" + escape_regexp_string(part.prefix) + "((?:" + regexp_value +
                ")(?:" + escape_regexp_string(part.suffix) + escape_regexp_string(part.prefix) +
                "(?:" + regexp_value + "))*)" + escape_regexp_string(part.suffix) + ")";
      if (part.modifier == PartModifier::kZeroOrMore) result += "?";
      occurrences = 2;
    }
    // One group for the part itself plus each copy of the user's inner groups. For a user regexp
    // with 2 inner groups repeated with a prefix: 1 + 2 * 2 = 5.
    next_group += 1 + inner_groups * occurrences;
  }
  return generated;
}

// kAny: the parts are one bare full wildcard. kExact: all parts are unmodified fixed text,
// concatenated into fast_text. kPrefix: such text followed by a final unmodified full wildcard
// with no suffix, whose prefix joins the text: parts "/api" then a wildcard with prefix "/" give
// fast_text "/api/". Any other shape returns early.
void classify_fast_match(Component& component, const std::vector<Part>& parts) {
  // Reset first so every early return below leaves the component with no shortcut.
  component.fast = FastMatch::kNone;
  if (parts.size() == 1 && parts[0].type == PartType::kFullWildcard &&
      parts[0].modifier == PartModifier::kNone && parts[0].prefix.empty() &&
      parts[0].suffix.empty()) {
    component.fast = FastMatch::kAny;
    return;
  }
  std::string text;
  FastMatch kind = FastMatch::kExact;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    if (part.type == PartType::kFixedText && part.modifier == PartModifier::kNone) {
      text += part.value;
    } else if (i + 1 == parts.size() && part.type == PartType::kFullWildcard &&
               part.modifier == PartModifier::kNone && part.suffix.empty()) {
      text += part.prefix;
      kind = FastMatch::kPrefix;
    } else {
      return;
    }
  }
  // Unicode case folding can match non-ASCII text to ASCII; leave that to the engine.
  if (component.ignore_case && !is_ascii(text)) return;
  // fast_text is only set when a shortcut applies; with kNone it keeps whatever it held before.
  component.fast = kind;
  component.fast_text = std::move(text);
}

}  // namespace

namespace {
UrlPatternMatch outcome(bool matched) {
  return matched ? UrlPatternMatch::kMatched : UrlPatternMatch::kNotMatched;
}
}  // namespace

// Tries the shortcut chosen at compile time and falls back to the compiled regexp, whose result
// may be kLimitExceeded.
UrlPatternMatch Component::matches(std::string_view input) const {
  switch (fast) {
    case FastMatch::kAny:
      return UrlPatternMatch::kMatched;
    case FastMatch::kExact:
      // Case-sensitive kExact is plain string equality; an empty fast_text then matches only empty
      // input.
      if (!ignore_case) return outcome(input == fast_text);
      // With ignore_case, ASCII input is compared ASCII-case-insensitively; non-ASCII input breaks
      // out to the regexp so Unicode case folding is honoured.
      if (is_ascii(input)) return outcome(ascii_iequals(input, fast_text));
      break;
    case FastMatch::kPrefix:
      if (!ignore_case) return outcome(input.starts_with(fast_text));
      if (is_ascii(input)) {
        // The size check comes first so substr never takes less than the prefix length and a
        // shorter input cannot pass.
        return outcome(input.size() >= fast_text.size() &&
                       ascii_iequals(input.substr(0, fast_text.size()), fast_text));
      }
      break;
    case FastMatch::kNone:
      break;
  }
  return regexp.matches(input);
}

// Each step's error is returned unchanged. The pattern string is regenerated from the parsed
// parts, so the accessors return a normalised form rather than the input text.
Result<Component, UrlPatternError> compile_component(std::string_view input,
                                                     EncodingCallback encoding_callback,
                                                     const PatternOptions& options) {
  auto parts = parse_pattern_string(input, options, encoding_callback);
  if (!parts) return parts.error();
  auto generated = generate_regular_expression_and_name_list(parts.value(), options);
  if (!generated) return generated.error();
  auto regexp = CompiledRegexp::compile(generated->text, options.ignore_case);
  if (!regexp) return regexp.error();
  Component component;
  component.pattern_string = generate_pattern_string(parts.value(), options);
  component.regexp = std::move(regexp.value());
  component.group_names = std::move(generated->names);
  component.group_numbers = std::move(generated->numbers);
  component.empty_is_unmatched = std::move(generated->empty_is_unmatched);
  // Any regexp part anywhere in the component sets the flag; no other part type does.
  for (const Part& part : parts.value()) {
    if (part.type == PartType::kRegexp) component.has_regexp_groups = true;
  }
  component.ignore_case = options.ignore_case;
  classify_fast_match(component, parts.value());
  return component;
}

// Returns kMatched on the first special scheme that matches. kLimitExceeded is returned only when
// no scheme matched and at least one check hit the limit; otherwise kNotMatched.
UrlPatternMatch protocol_component_matches_special_scheme(const Component& protocol) {
  static constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp",   "file", "http",
                                                                      "https", "ws",   "wss"};
  UrlPatternMatch result = UrlPatternMatch::kNotMatched;
  for (const std::string_view scheme : kSpecialSchemes) {
    const UrlPatternMatch one = protocol.matches(scheme);
    if (one == UrlPatternMatch::kMatched) return one;
    if (one == UrlPatternMatch::kLimitExceeded) result = one;
  }
  return result;
}

namespace {

enum class InitType { kPattern, kUrl };

// Base URL components are pattern text only after escaping.
std::string process_base_url_string(std::string_view input, InitType type) {
  // URL input takes base values as they are; pattern input escapes them so characters such as "*"
  // in a base URL are literal.
  if (type != InitType::kPattern) return std::string(input);
  return escape_pattern_string(input);
}

// A leading "/" is absolute in both modes. In pattern mode "\/" (an escaped slash) and "{/" (a
// group starting with a slash) also count; URL mode accepts only "/".
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::kUrl) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Fills `result` (which holds the starting values) from `init` and its base URL, and
// canonicalises what was given when `type` is kUrl.
Result<UrlPatternInit, UrlPatternError> process_init(const UrlPatternInit& init, InitType type,
                                                     UrlPatternInit result) {
  // url picks URL mode (canonicalise, inherit credentials) over pattern mode (escape only).
  const bool url = type == InitType::kUrl;
  std::optional<Url> base_url;
  if (init.base_url) {
    auto parsed = parse_url(*init.base_url);
    if (!parsed) return invalid_pattern("invalid base URL \"" + *init.base_url + "\"");
    base_url = std::move(parsed.value());
    const Url& base = *base_url;
    // Each component not given comes from the base URL, up to the first one given.
    if (!init.protocol) result.protocol = process_base_url_string(base.scheme, type);
    if (url && !init.protocol && !init.hostname && !init.port && !init.username) {
      result.username = process_base_url_string(base.username, type);
    }
    if (url && !init.protocol && !init.hostname && !init.port && !init.username && !init.password) {
      result.password = process_base_url_string(base.password, type);
    }
    if (!init.protocol && !init.hostname) {
      result.hostname = process_base_url_string(base.hostname(), type);
    }
    if (!init.protocol && !init.hostname && !init.port) result.port = base.port_text();
    if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
      result.pathname = process_base_url_string(base.pathname(), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
      result.search = process_base_url_string(base.query.value_or(""), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
        !init.hash) {
      result.hash = process_base_url_string(base.fragment.value_or(""), type);
    }
  }
  // Pattern mode returns the value untouched; URL mode runs the component's canonicaliser, whose
  // error ends process_init.
  const auto canonical = [url](const std::string& value, CanonicalResult (*canonicalize)(
                                                             std::string_view)) -> CanonicalResult {
    if (!url) return value;
    return canonicalize(value);
  };
  if (init.protocol) {
    std::string_view stripped = *init.protocol;
    // A trailing ":" is accepted and dropped, so "https:" and "https" give the same protocol.
    if (stripped.ends_with(':')) stripped.remove_suffix(1);
    auto value = canonical(std::string(stripped), canonicalize_protocol);
    if (!value) return value.error();
    result.protocol = std::move(value.value());
  }
  if (init.username) {
    auto value = canonical(*init.username, canonicalize_username);
    if (!value) return value.error();
    result.username = std::move(value.value());
  }
  if (init.password) {
    auto value = canonical(*init.password, canonicalize_password);
    if (!value) return value.error();
    result.password = std::move(value.value());
  }
  if (init.hostname) {
    auto value = canonical(*init.hostname, canonicalize_hostname);
    if (!value) return value.error();
    result.hostname = std::move(value.value());
  }
  if (init.port) {
    // The port is canonicalised against result.protocol, which at this point already holds the
    // given or inherited protocol, so protocol must be processed first.
    if (url) {
      auto value = canonicalize_port(*init.port, result.protocol);
      if (!value) return value.error();
      result.port = std::move(value.value());
    } else {
      result.port = *init.port;
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative path is resolved against the base URL's directory.
    if (base_url && !base_url->has_opaque_path && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_url_string(base_url->pathname(), type);
      const std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (url) {
      const std::string protocol = result.protocol.value_or("");
      // An empty or special protocol gets hierarchical path canonicalisation; any other scheme
      // gets the opaque form.
      auto value = (protocol.empty() || is_special_scheme(protocol))
                       ? canonicalize_pathname(pathname)
                       : canonicalize_opaque_pathname(pathname);
      if (!value) return value.error();
      pathname = std::move(value.value());
    }
    result.pathname = std::move(pathname);
  }
  if (init.search) {
    std::string_view stripped = *init.search;
    // A leading "?" or "#" is dropped, matching how search and hash are written inside a URL.
    if (stripped.starts_with('?')) stripped.remove_prefix(1);
    auto value = canonical(std::string(stripped), canonicalize_search);
    if (!value) return value.error();
    result.search = std::move(value.value());
  }
  if (init.hash) {
    std::string_view stripped = *init.hash;
    if (stripped.starts_with('#')) stripped.remove_prefix(1);
    auto value = canonical(std::string(stripped), canonicalize_hash);
    if (!value) return value.error();
    result.hash = std::move(value.value());
  }
  return result;
}

// "[" starts an IPv6 literal; in pattern syntax "{[" and "\[" do too. Inputs shorter than two
// characters never count, so a lone "[" returns false.
bool hostname_pattern_is_ipv6_address(std::string_view input) {
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

// The eight component strings of an input, in component order.
struct ComponentInputs {
  std::string protocol, username, password, hostname, port, pathname, search, hash;
};

// All eight components are present as empty strings and there is no base URL, so in URL mode a
// component neither given nor inherited matches as "" rather than being absent.
UrlPatternInit empty_components() {
  return UrlPatternInit{"", "", "", "", "", "", "", "", std::nullopt};
}

// A missing query or fragment becomes the empty string, the same input an empty one gives.
ComponentInputs inputs_of_url(const Url& url) {
  return {url.scheme,      url.username,   url.password,           url.hostname(),
          url.port_text(), url.pathname(), url.query.value_or(""), url.fragment.value_or("")};
}

ComponentInputs inputs_of_init(const UrlPatternInit& processed) {
  return {processed.protocol.value_or(""), processed.username.value_or(""),
          processed.password.value_or(""), processed.hostname.value_or(""),
          processed.port.value_or(""),     processed.pathname.value_or(""),
          processed.search.value_or(""),   processed.hash.value_or("")};
}

}  // namespace

}  // namespace url_pattern

using url_pattern::Component;
using url_pattern::ComponentInputs;

struct UrlPattern::Impl {
  Component protocol, username, password, hostname, port, pathname, search, hash;

  // Only kMatched counts, so a component that hits the step limit makes the whole test false. &&
  // stops at the first component that fails.
  bool matches(const ComponentInputs& in) const {
    const auto ok = [](const Component& component, const std::string& input) {
      return component.matches(input) == UrlPatternMatch::kMatched;
    };
    return ok(protocol, in.protocol) && ok(hostname, in.hostname) && ok(port, in.port) &&
           ok(pathname, in.pathname) && ok(username, in.username) && ok(password, in.password) &&
           ok(search, in.search) && ok(hash, in.hash);
  }

  std::optional<UrlPatternResult> exec(const ComponentInputs& in,
                                       std::vector<UrlPatternInput> inputs) const {
    UrlPatternResult result;
    result.inputs = std::move(inputs);
    // Fills one component's result. Captures are indexed like group_names; an empty capture of a
    // lone optional part is turned back into "unmatched" to keep ECMAScript semantics.
    const auto one = [](const Component& component, const std::string& input,
                        UrlPatternComponentResult& out) {
      auto captures = component.regexp.exec(input, component.group_numbers);
      if (!captures) return false;
      out.input = input;
      out.groups.reserve(component.group_names.size());
      for (std::size_t i = 0; i < component.group_names.size(); ++i) {
        std::optional<std::string>& value = (*captures)[i];
        if (value && value->empty() && component.empty_is_unmatched[i]) value.reset();
        out.groups.emplace_back(component.group_names[i], std::move(value));
      }
      return true;
    };
    // Components are tried in protocol-to-hash order; the first one without captures ends exec
    // with no result, leaving result partly filled and discarded.
    if (!one(protocol, in.protocol, result.protocol) ||
        !one(username, in.username, result.username) ||
        !one(password, in.password, result.password) ||
        !one(hostname, in.hostname, result.hostname) || !one(port, in.port, result.port) ||
        !one(pathname, in.pathname, result.pathname) || !one(search, in.search, result.search) ||
        !one(hash, in.hash, result.hash)) {
      return std::nullopt;
    }
    return result;
  }
};

UrlPattern::UrlPattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
// Copies deep-copy the Impl, so two patterns never share components; self-assignment is skipped.
UrlPattern::UrlPattern(const UrlPattern& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
UrlPattern& UrlPattern::operator=(const UrlPattern& other) {
  if (this != &other) impl_ = std::make_unique<Impl>(*other.impl_);
  return *this;
}
UrlPattern::~UrlPattern() = default;

// Fails early if the regexp engine is unavailable. A pattern with no protocol, such as
// "/books/:id", is relative and is rejected unless a base URL is supplied.
Result<UrlPattern, UrlPatternError> UrlPattern::create(std::string_view pattern,
                                                       std::optional<std::string_view> base_url,
                                                       UrlPatternOptions options) {
  // Without the engine no pattern can be made; say so before the parsers run into ICU's
  // absence in other ways.
  if (auto error = url_pattern::regexp_engine_error()) return *error;
  auto init = url_pattern::parse_constructor_string(pattern);
  if (!init) return init.error();
  if (!base_url && !init->protocol) {
    return url_pattern::invalid_pattern("a relative pattern \"" + std::string(pattern) +
                                        "\" needs a base URL");
  }
  if (base_url) init->base_url = std::string(*base_url);
  return create(init.value(), options);
}

Result<UrlPattern, UrlPatternError> UrlPattern::create(const UrlPatternInit& init,
                                                       UrlPatternOptions options) {
  using namespace url_pattern;
  if (auto error = regexp_engine_error()) return *error;
  // Pattern mode starting from an empty init, so components neither given nor inherited stay
  // absent and become "*" just below.
  auto processed_result = process_init(init, InitType::kPattern, UrlPatternInit{});
  if (!processed_result) return processed_result.error();
  UrlPatternInit& processed = processed_result.value();
  for (std::optional<std::string>* member :
       {&processed.protocol, &processed.username, &processed.password, &processed.hostname,
        &processed.port, &processed.pathname, &processed.search, &processed.hash}) {
    if (!*member) *member = "*";
  }
  // A port equal to the special scheme's default is dropped: protocol "https" with port "443"
  // becomes "", the same port a URL with the default stores.
  if (is_special_scheme(*processed.protocol)) {
    const auto default_value = default_port(*processed.protocol);
    if (default_value && *processed.port == std::to_string(*default_value)) processed.port = "";
  }

  auto impl = std::make_unique<Impl>();
  const auto compile =
      [](Component& into, const std::string& input, EncodingCallback callback,
         const PatternOptions& component_options) -> Result<Unit, UrlPatternError> {
    auto component = compile_component(input, callback, component_options);
    if (!component) return component.error();
    into = std::move(component.value());
    return Unit{};
  };
  // Only pathname, search and hash honour ignore_case; protocol, username, password and port use
  // default_options() and hostname uses hostname_options() unchanged.
  PatternOptions compile_options = default_options();
  compile_options.ignore_case = options.ignore_case;
  PatternOptions path_options = pathname_options();
  path_options.ignore_case = options.ignore_case;

  if (auto ok =
          compile(impl->protocol, *processed.protocol, canonicalize_protocol, default_options());
      !ok) {
    return ok.error();
  }
  if (auto ok =
          compile(impl->username, *processed.username, canonicalize_username, default_options());
      !ok) {
    return ok.error();
  }
  if (auto ok =
          compile(impl->password, *processed.password, canonicalize_password, default_options());
      !ok) {
    return ok.error();
  }
  // An IPv6 hostname pattern needs its own canonicaliser for its fixed text.
  const EncodingCallback hostname_callback = hostname_pattern_is_ipv6_address(*processed.hostname)
                                                 ? canonicalize_ipv6_hostname
                                                 : canonicalize_hostname;
  if (auto ok = compile(impl->hostname, *processed.hostname, hostname_callback, hostname_options());
      !ok) {
    return ok.error();
  }
  if (auto ok =
          compile(impl->port, *processed.port, canonicalize_port_of_pattern, default_options());
      !ok) {
    return ok.error();
  }
  // Whether the pattern is for a special scheme decides how its path is read, so a protocol
  // pattern too costly to tell cannot make a pattern.
  const UrlPatternMatch special_match = protocol_component_matches_special_scheme(impl->protocol);
  if (special_match == UrlPatternMatch::kLimitExceeded) {
    return UrlPatternError{UrlPatternErrorKind::kTooComplex,
                           "the protocol pattern \"" + impl->protocol.pattern_string +
                               "\" is too costly to match against the special schemes"};
  }
  const bool special = special_match == UrlPatternMatch::kMatched;
  // A protocol that can match a special scheme gets pathname options and hierarchical
  // canonicalisation; any other protocol gets the general options and opaque canonicalisation.
  if (auto ok = special ? compile(impl->pathname, *processed.pathname, canonicalize_pathname,
                                  path_options)
                        : compile(impl->pathname, *processed.pathname, canonicalize_opaque_pathname,
                                  compile_options);
      !ok) {
    return ok.error();
  }
  if (auto ok = compile(impl->search, *processed.search, canonicalize_search, compile_options);
      !ok) {
    return ok.error();
  }
  if (auto ok = compile(impl->hash, *processed.hash, canonicalize_hash, compile_options); !ok) {
    return ok.error();
  }
  return UrlPattern(std::move(impl));
}

namespace {

// The pathname component against a parsed URL's path, comparing segment by segment so
// that the usual shortcut shapes need no serialised path.
UrlPatternMatch pathname_matches(const Component& component, const Url& url) {
  using url_pattern::FastMatch;
  // An opaque path is a single string kept in path[0]; an empty path vector is treated as "".
  if (component.fast == FastMatch::kAny) return UrlPatternMatch::kMatched;
  if (url.has_opaque_path) {
    static const std::string kEmpty;
    return component.matches(url.path.empty() ? kEmpty : url.path[0]);
  }
  if ((component.fast == FastMatch::kExact || component.fast == FastMatch::kPrefix) &&
      !component.ignore_case) {
    // Walks "/" + segment chunks against fast_text without building the path. Example, kPrefix
    // "/api/" and path ["api","v1"]: "/", "api", "/" advance at to 5, "v1" compares zero
    // characters and sets longer, giving kMatched. kExact "/api" and ["api"] matches; ["ap"] stops
    // at 3 and fails.
    const std::string_view text = component.fast_text;
    std::size_t at = 0;   // how much of `text` the path has matched so far
    bool longer = false;  // the path goes on past `text`
    for (const std::string& segment : url.path) {
      for (const std::string_view chunk : {std::string_view("/"), std::string_view(segment)}) {
        // n never exceeds what is left of text, so at stays within text.size() and substr stays in
        // range.
        const std::size_t n = std::min(chunk.size(), text.size() - at);
        if (chunk.substr(0, n) != text.substr(at, n)) return UrlPatternMatch::kNotMatched;
        at += n;
        if (n < chunk.size()) longer = true;
      }
      if (longer) break;
    }
    // A path shorter than fast_text fails either way; a longer one fails only kExact.
    if (at < text.size()) return UrlPatternMatch::kNotMatched;
    return component.fast == FastMatch::kPrefix || !longer ? UrlPatternMatch::kMatched
                                                           : UrlPatternMatch::kNotMatched;
  }
  // Reused per thread so the serialised path costs no allocation once warm.
  thread_local std::string path;
  // Cleared each call because the buffer keeps the previous call's contents; used for ignore_case
  // shortcuts and kNone.
  path.clear();
  for (const std::string& segment : url.path) {
    path += '/';
    path += segment;
  }
  return component.matches(path);
}

}  // namespace

// Works from the parsed Url directly: absent host, query and fragment match as "", an absent port
// as empty text.
UrlPatternMatch UrlPattern::match(const Url& url) const {
  const Impl& p = *impl_;
  static const std::string kEmpty;
  // The port as text, without allocating.
  std::array<char, 8> port_text{};
  std::size_t port_length = 0;
  if (url.port) {
    // to_chars returns the end of the digits written, and the distance from the start gives the
    // length.
    port_length = static_cast<std::size_t>(
        std::to_chars(port_text.data(), port_text.data() + port_text.size(), *url.port).ptr -
        port_text.data());
  }
  const std::string_view port(port_text.data(), port_length);
  // Components in order of how likely they are to rule the URL out; the first that does not
  // match (or reaches the step limit) decides.
  UrlPatternMatch m = p.protocol.matches(url.scheme);
  if (m == UrlPatternMatch::kMatched) m = p.hostname.matches(url.host ? *url.host : kEmpty);
  if (m == UrlPatternMatch::kMatched) m = p.port.matches(port);
  if (m == UrlPatternMatch::kMatched) m = pathname_matches(p.pathname, url);
  if (m == UrlPatternMatch::kMatched) m = p.username.matches(url.username);
  if (m == UrlPatternMatch::kMatched) m = p.password.matches(url.password);
  if (m == UrlPatternMatch::kMatched) m = p.search.matches(url.query ? *url.query : kEmpty);
  if (m == UrlPatternMatch::kMatched) m = p.hash.matches(url.fragment ? *url.fragment : kEmpty);
  return m;
}

// Both kNotMatched and kLimitExceeded give false.
bool UrlPattern::test(const Url& url) const {
  return match(url) == UrlPatternMatch::kMatched;
}

// A base URL or input that does not parse gives false, not an error; the input is resolved against
// the base when one is given.
bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
  std::optional<Url> base;
  if (base_url) {
    auto parsed = parse_url(*base_url);
    if (!parsed) return false;
    base = std::move(parsed.value());
  }
  auto url = parse_url(input, base ? &*base : nullptr);
  if (!url) return false;
  return test(url.value());
}

bool UrlPattern::test(const UrlPatternInit& input) const {
  using namespace url_pattern;
  // URL mode from empty components: given values are canonicalised and missing ones match as "".
  auto processed = process_init(input, InitType::kUrl, empty_components());
  if (!processed) return false;
  return impl_->matches(inputs_of_init(processed.value()));
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
  using namespace url_pattern;
  // inputs records the input string and, if given, the base URL string, returned in the result.
  std::vector<UrlPatternInput> inputs{std::string(input)};
  std::optional<Url> base;
  if (base_url) {
    auto parsed = parse_url(*base_url);
    if (!parsed) return std::nullopt;
    base = std::move(parsed.value());
    inputs.emplace_back(std::string(*base_url));
  }
  auto url = parse_url(input, base ? &*base : nullptr);
  if (!url) return std::nullopt;
  return impl_->exec(inputs_of_url(url.value()), std::move(inputs));
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  using namespace url_pattern;
  // A component that fails canonicalisation gives no result; the unprocessed init is kept as the
  // result's input.
  auto processed = process_init(input, InitType::kUrl, empty_components());
  if (!processed) return std::nullopt;
  return impl_->exec(inputs_of_init(processed.value()), {input});
}

// Each accessor returns the pattern string regenerated at compile time; the reference lives as
// long as this pattern's Impl.
const std::string& UrlPattern::protocol() const {
  return impl_->protocol.pattern_string;
}
const std::string& UrlPattern::username() const {
  return impl_->username.pattern_string;
}
const std::string& UrlPattern::password() const {
  return impl_->password.pattern_string;
}
const std::string& UrlPattern::hostname() const {
  return impl_->hostname.pattern_string;
}
const std::string& UrlPattern::port() const {
  return impl_->port.pattern_string;
}
const std::string& UrlPattern::pathname() const {
  return impl_->pathname.pattern_string;
}
const std::string& UrlPattern::search() const {
  return impl_->search.pattern_string;
}
const std::string& UrlPattern::hash() const {
  return impl_->hash.pattern_string;
}

// True when any of the eight components contains a regexp part.
bool UrlPattern::has_regexp_groups() const {
  const Impl& p = *impl_;
  return p.protocol.has_regexp_groups || p.username.has_regexp_groups ||
         p.password.has_regexp_groups || p.hostname.has_regexp_groups || p.port.has_regexp_groups ||
         p.pathname.has_regexp_groups || p.search.has_regexp_groups || p.hash.has_regexp_groups;
}

}  // namespace tarp
