#include "canonicalize.hpp"

#include <cstdint>

namespace tarp::url_pattern {

namespace {

bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

std::string remove_tabs_and_newlines(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (const char c : value) {
    if (!is_tab_or_newline(c)) result += c;
  }
  return result;
}

// Percent-encode sets of the URL Standard, each a superset of the C0 control set.
enum class EncodeSet { kC0Control, kFragment, kQuery, kUserinfo };

bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kUserinfo:
      switch (c) {
        case ' ':
        case '"':
        case '#':
        case '<':
        case '>':
        case '?':
        case '`':
        case '{':
        case '}':
        case '/':
        case ':':
        case ';':
        case '=':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
          return true;
        default:
          return false;
      }
  }
  return false;
}

void append_percent_encoded(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

std::string percent_encode(std::string_view value, EncodeSet set) {
  std::string result;
  result.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (in_encode_set(byte, set)) {
      append_percent_encoded(result, byte);
    } else {
      result += c;
    }
  }
  return result;
}

UrlPatternError invalid_component(std::string_view component, std::string_view value) {
  return invalid_pattern("invalid " + std::string(component) + " \"" + std::string(value) + "\"");
}

}  // namespace

CanonicalResult canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  // The scheme the URL parser finds in value + "://dummy.invalid/".
  auto parsed = parse_url(std::string(value) + "://dummy.invalid/");
  if (!parsed) return invalid_component("protocol", value);
  return parsed->scheme;
}

// Setting a URL's username or password percent-encodes it with the userinfo set.
CanonicalResult canonicalize_username(std::string_view value) {
  return percent_encode(value, EncodeSet::kUserinfo);
}
CanonicalResult canonicalize_password(std::string_view value) {
  return percent_encode(value, EncodeSet::kUserinfo);
}

CanonicalResult canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  // The URL parser's host name state with a state override, on a special dummy URL: the
  // host ends at "/", "?", "#" or "\"; a ":" outside brackets (a port) is refused.
  const std::string input = remove_tabs_and_newlines(value);
  std::string buffer;
  bool inside_brackets = false;
  for (const char c : input) {
    if (c == ':' && !inside_brackets) return invalid_component("hostname", value);
    if (c == '/' || c == '?' || c == '#' || c == '\\') break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    buffer += c;
  }
  // "@" would be taken as the end of credentials below; it is never valid in a host.
  if (buffer.empty() || buffer.find('@') != std::string::npos) {
    return invalid_component("hostname", value);
  }
  for (const char c : buffer) {
    if (static_cast<unsigned char>(c) <= 0x20) return invalid_component("hostname", value);
  }
  auto parsed = parse_url("https://" + buffer + "/");
  if (!parsed) return invalid_component("hostname", value);
  return parsed->hostname();
}

CanonicalResult canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (const char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return invalid_component("IPv6 hostname", value);
    result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return result;
}

CanonicalResult canonicalize_port(std::string_view value,
                                  std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  // The URL parser's port state with a state override: leading digits, the rest ignored.
  std::uint32_t port = 0;
  bool any_digit = false;
  for (const char c : value) {
    if (is_tab_or_newline(c)) continue;
    if (c < '0' || c > '9') break;
    any_digit = true;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    if (port > 65535) return invalid_component("port", value);
  }
  if (!any_digit) return invalid_component("port", value);
  if (protocol) {
    const auto default_value = default_port(*protocol);
    if (default_value && *default_value == port) return std::string();
  }
  return std::to_string(port);
}

CanonicalResult canonicalize_port_of_pattern(std::string_view value) {
  return canonicalize_port(value);
}

CanonicalResult canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // The path of a special URL, parsed from the path start state. A path without a
  // leading "/" is parsed behind "/-" so it stays relative, and the two are cut off again.
  const bool leading_slash = value[0] == '/';
  std::string modified = leading_slash ? "" : "/-";
  // Under a state override "?" and "#" are path characters; spaces and controls are
  // encoded here so that nothing is trimmed from the end.
  for (const char c : remove_tabs_and_newlines(value)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '?' || c == '#' || byte <= 0x20) {
      append_percent_encoded(modified, byte);
    } else {
      modified += c;
    }
  }
  auto parsed = parse_url("https://dummy.invalid" + modified);
  if (!parsed) return invalid_component("pathname", value);
  std::string result = parsed->pathname();
  if (!leading_slash) result.erase(0, 2);
  return result;
}

CanonicalResult canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // The opaque path state: the path ends at "?" or "#"; a space just before them is
  // encoded so it is not trimmed.
  const std::string input = remove_tabs_and_newlines(value);
  std::string result;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (c == '?' || c == '#') break;
    if (c == ' ') {
      const bool before_end = i + 1 < input.size() && (input[i + 1] == '?' || input[i + 1] == '#');
      result += before_end ? "%20" : " ";
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (in_encode_set(byte, EncodeSet::kC0Control)) {
      append_percent_encoded(result, byte);
    } else {
      result += c;
    }
  }
  return result;
}

CanonicalResult canonicalize_search(std::string_view value) {
  return percent_encode(remove_tabs_and_newlines(value), EncodeSet::kQuery);
}

CanonicalResult canonicalize_hash(std::string_view value) {
  return percent_encode(remove_tabs_and_newlines(value), EncodeSet::kFragment);
}

}  // namespace tarp::url_pattern
