// The URL Standard's basic URL parser, without state override (this library has no setters).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host.hpp"
#include "percent_encode.hpp"
#include "tarp/url.hpp"

namespace tarp {
namespace {

using checkers::ascii_iequals;
using checkers::is_special_scheme;

using url_detail::ascii_lower;
using url_detail::is_ascii_alpha;
using url_detail::is_ascii_digit;
using url_detail::percent_encode_append;

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

constexpr int kEof = -1;

UrlError failure(const char* message) {
  return UrlError{UrlErrorKind::kInvalid, message};
}

// "A Windows drive letter is two code points, of which the first is an ASCII alpha and the
// second is either U+003A (:) or U+007C (|)."
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}
// "A string starts with a Windows drive letter if all of the following are true: its length
// is greater than or equal to 2; its first two code points are a Windows drive letter; its
// length is 2 or its third code point is U+002F (/), U+005C (\), U+003F (?), or U+0023 (#)."
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// "A single-dot URL path segment is a URL path segment that is "." or an ASCII
// case-insensitive match for "%2e"."
bool is_single_dot(std::string_view s) {
  return s == "." || ascii_iequals(s, "%2e");
}
// "A double-dot URL path segment is a URL path segment that is ".." or an ASCII
// case-insensitive match for ".%2e", "%2e.", or "%2e%2e"."
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

// "To shorten a url's path".
void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

// Classes of the bytes that end a run in the authority, host and path states. A table lookup
// per byte keeps these scans, the parser's inner loops, short.
enum CharClass : std::uint8_t {
  kSlash = 1,
  kBackslash = 2,
  kQuestionMark = 4,
  kNumberSign = 8,
  kAtSign = 16,
  kColon = 32,
  kBracket = 64,
};
constexpr std::array<std::uint8_t, 256> kCharClasses = [] {
  std::array<std::uint8_t, 256> table{};
  table['/'] = kSlash;
  table['\\'] = kBackslash;
  table['?'] = kQuestionMark;
  table['#'] = kNumberSign;
  table['@'] = kAtSign;
  table[':'] = kColon;
  table['['] = kBracket;
  table[']'] = kBracket;
  return table;
}();

// The bytes that end the authority or a path segment: "/", "?", "#", and "\" when special.
std::uint8_t segment_end(bool special) {
  return kSlash | kQuestionMark | kNumberSign | (special ? kBackslash : 0);
}

// The index of the first byte at or after `from` whose class is in `mask`, or s.size().
std::size_t find_class(std::string_view s, std::size_t from, std::uint8_t mask) {
  while (from < s.size() && (kCharClasses[static_cast<unsigned char>(s[from])] & mask) == 0) {
    ++from;
  }
  return from;
}

bool is_scheme_code_point(unsigned char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

bool is_c0_control_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// True when some byte is below 0x20 or above 0x7F. Eight bytes at a time: in each byte of
// (w - 0x20..20) | w the high bit is set for such a byte. A borrow can only spread upwards
// from a byte below 0x20, so it never flags a word that holds none.
bool has_control_or_non_ascii(std::string_view s) {
  constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (((word - kSpaces) | word) & kHighBits) return true;
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) - 0x20u >= 0x60u) return true;
  }
  return false;
}

// Removes leading and trailing C0 control or space and every ASCII tab or newline, and
// replaces ill-formed UTF-8 with U+FFFD. `scratch` holds the result when a copy is needed.
std::string_view clean_input(std::string_view input, std::string& scratch) {
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  // One pass finds whether any byte is a control or non-ASCII; only then is a closer look
  // (and maybe a copy) needed.
  if (!has_control_or_non_ascii(input)) return input;
  bool has_tab_or_newline = false;
  bool is_ascii = true;
  for (char c : input) {
    has_tab_or_newline |= is_tab_or_newline(c);
    is_ascii &= static_cast<unsigned char>(c) < 0x80;
  }
  const bool needs_repair = !is_ascii && !url_detail::is_valid_utf8(input);
  if (!has_tab_or_newline && !needs_repair) return input;
  std::string stripped;
  std::string_view text = input;
  if (has_tab_or_newline) {
    stripped.reserve(input.size());
    for (char c : input) {
      if (!is_tab_or_newline(c)) stripped.push_back(c);
    }
    text = stripped;
  }
  if (needs_repair) {
    scratch.clear();
    url_detail::utf8_repair_append(text, scratch);
  } else {
    scratch = std::move(stripped);
  }
  return scratch;
}

class Parser {
 public:
  Parser(std::string_view input, const Url* base) : in_(input), base_(base) {}

  Result<Url, UrlError> run();

 private:
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < in_.size()
               ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)])
               : kEof;
  }
  // The input after the current code point ("remaining").
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= in_.size() ? in_.substr(next) : std::string_view{};
  }
  std::string_view from_pointer() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here <= in_.size() ? in_.substr(here) : std::string_view{};
  }

  std::string_view in_;
  const Url* base_;
  std::ptrdiff_t pointer_ = 0;
  Url url_;
};

Result<Url, UrlError> Parser::run() {
  State state = State::kSchemeStart;
  std::string buffer;
  bool special = false;
  bool inside_brackets = false;
  const auto size = static_cast<std::ptrdiff_t>(in_.size());

  for (;; ++pointer_) {
    const int c = at(pointer_);
    switch (state) {
      case State::kSchemeStart:
        if (c != kEof && is_ascii_alpha(static_cast<unsigned char>(c))) {
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --pointer_;
        }
        break;

      case State::kScheme: {
        // "If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.), append c,
        // lowercased, to buffer." The whole run is taken at once.
        auto end = static_cast<std::size_t>(pointer_);
        while (end < in_.size() && is_scheme_code_point(static_cast<unsigned char>(in_[end]))) {
          ++end;
        }
        if (end < in_.size() && in_[end] == ':') {
          const std::size_t start = static_cast<std::size_t>(pointer_) - 1;  // With c0.
          url_.scheme.resize(end - start);
          for (std::size_t i = start; i < end; ++i) url_.scheme[i - start] = ascii_lower(in_[i]);
          pointer_ = static_cast<std::ptrdiff_t>(end);
          special = is_special_scheme(url_.scheme);
          if (url_.scheme == "file") {
            state = State::kFile;
          } else if (special && base_ != nullptr && base_->scheme == url_.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state = State::kPathOrAuthority;
            ++pointer_;
          } else {
            // "Set url's path to the empty string and set state to opaque path state."
            url_.has_opaque_path = true;
            url_.path.emplace_back();
            state = State::kOpaquePath;
          }
        } else {
          // "Otherwise, if state override is not given, set buffer to the empty string, state
          // to no scheme state, and start over (from the first code point in input)."
          state = State::kNoScheme;
          pointer_ = -1;
        }
        break;
      }

      case State::kNoScheme:
        if (base_ == nullptr) return failure("relative URL without a base");
        if (base_->has_opaque_path && c != '#') {
          return failure("relative URL against a base URL with an opaque path");
        }
        if (base_->has_opaque_path) {
          url_.scheme = base_->scheme;
          special = is_special_scheme(url_.scheme);
          url_.path = base_->path;
          url_.has_opaque_path = true;
          url_.query = base_->query;
          url_.fragment.emplace();
          state = State::kFragment;
        } else if (base_->scheme != "file") {
          state = State::kRelative;
          --pointer_;
        } else {
          state = State::kFile;
          --pointer_;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state = State::kRelative;
          --pointer_;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --pointer_;
        }
        break;

      case State::kRelative:
        url_.scheme = base_->scheme;
        special = is_special_scheme(url_.scheme);
        if (c == '/' || (special && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url_.query.reset();
            shorten_path(url_);
            state = State::kPath;
            --pointer_;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          state = State::kPath;
          --pointer_;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining().starts_with('/')) {
          ++pointer_;
        } else {
          --pointer_;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --pointer_;
        }
        break;

      case State::kAuthority: {
        // The authority runs to the first "/", "?", "#" (or "\" for special URLs). Everything
        // before its last "@" is the user information, with any earlier "@" encoded as "%40"
        // and the first ":" separating username from password.
        const auto start = static_cast<std::size_t>(pointer_);
        std::size_t end = start;
        std::size_t last_at = std::string_view::npos;
        const std::uint8_t end_mask = segment_end(special);
        while ((end = find_class(in_, end, end_mask | kAtSign)) < in_.size() && in_[end] == '@') {
          last_at = end++;
        }
        if (last_at != std::string_view::npos) {
          const std::string_view userinfo = in_.substr(start, last_at - start);
          const std::size_t colon = userinfo.find(':');
          percent_encode_append(userinfo.substr(0, colon), url_detail::kUserinfoSet, url_.username);
          if (colon != std::string_view::npos) {
            percent_encode_append(userinfo.substr(colon + 1), url_detail::kUserinfoSet,
                                  url_.password);
          }
          // "If atSignSeen is true and buffer is the empty string, host-missing validation
          // error, return failure."
          if (last_at + 1 == end) return failure("missing host after the user information");
          pointer_ = static_cast<std::ptrdiff_t>(last_at);
        } else {
          pointer_ = static_cast<std::ptrdiff_t>(start) - 1;
        }
        state = State::kHost;
        break;
      }

      case State::kHost: {
        // The host runs to the first ":" outside brackets, or "/", "?", "#" (or "\" for
        // special URLs), or the end. The whole run is taken at once.
        const auto start = static_cast<std::size_t>(pointer_);
        std::size_t end = start;
        const std::uint8_t end_mask = segment_end(special);
        for (;; ++end) {
          end = find_class(in_, end, end_mask | kColon | kBracket);
          if (end == in_.size()) break;
          const char ch = in_[end];
          if (ch == '[') {
            inside_brackets = true;
          } else if (ch == ']') {
            inside_brackets = false;
          } else if (ch != ':' || !inside_brackets) {
            break;
          }
        }
        const std::string_view host = in_.substr(start, end - start);
        if (end < in_.size() && in_[end] == ':') {
          if (host.empty()) return failure("missing host before the port");
          state = State::kPort;
          pointer_ = static_cast<std::ptrdiff_t>(end);
        } else {
          if (special && host.empty()) return failure("missing host");
          state = State::kPathStart;
          pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
        }
        url_.host.emplace();
        if (const char* error = url_detail::parse_host(host, !special, *url_.host)) {
          return failure(error);
        }
        break;
      }

      case State::kPort:
        if (c != kEof && is_ascii_digit(static_cast<unsigned char>(c))) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > 65535) return failure("invalid port: out of range");
            }
            const auto default_port_of_scheme = default_port(url_.scheme);
            if (default_port_of_scheme && *default_port_of_scheme == port) {
              url_.port.reset();
            } else {
              url_.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::kPathStart;
          --pointer_;
        } else {
          return failure("invalid port");
        }
        break;

      case State::kFile:
        url_.scheme = "file";
        special = true;
        url_.host.emplace();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base_ != nullptr && base_->scheme == "file") {
          url_.host = base_->host;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path(url_);
            } else {
              url_.path.clear();
            }
            state = State::kPath;
            --pointer_;
          }
        } else {
          state = State::kPath;
          --pointer_;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0])) {
              url_.path.push_back(base_->path[0]);
            }
          }
          state = State::kPath;
          --pointer_;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (is_windows_drive_letter(buffer)) {
            // "This is a (platform-independent) Windows drive letter quirk. buffer is not
            // reset here and instead used in the path state."
            state = State::kPath;
          } else if (buffer.empty()) {
            url_.host.emplace();
            state = State::kPathStart;
          } else {
            std::string host;
            if (const char* error = url_detail::parse_host(buffer, false, host)) {
              return failure(error);
            }
            if (host == "localhost") host.clear();
            url_.host = std::move(host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --pointer_;
        } else if (c == '?') {
          url_.query.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url_.fragment.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --pointer_;
        }
        break;

      case State::kPath:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot(buffer)) {
            shorten_path(url_);
            if (!slash) url_.path.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url_.path.emplace_back();
          } else {
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            if (url_.path.capacity() == 0) url_.path.reserve(4);  // Fewer regrowths.
            url_.path.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url_.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::kFragment;
          }
        } else {
          // Copy the run up to the next delimiter in one go, percent-encoding as needed.
          const auto start = static_cast<std::size_t>(pointer_);
          const std::size_t end = find_class(in_, start, segment_end(special));
          percent_encode_append(in_.substr(start, end - start), url_detail::kPathSet, buffer);
          pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url_.query.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url_.fragment.emplace();
          state = State::kFragment;
        } else if (c == ' ') {
          // "If remaining starts with U+003F (?) or U+0023 (#), then append "%20" to url's
          // path. Otherwise, append U+0020 SPACE to url's path."
          const std::string_view rest = remaining();
          url_.path[0].append(rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ");
        } else if (c != kEof) {
          const auto start = static_cast<std::size_t>(pointer_);
          std::size_t end = start;
          while (end < in_.size() && in_[end] != '?' && in_[end] != '#' && in_[end] != ' ') ++end;
          percent_encode_append(in_.substr(start, end - start), url_detail::kC0ControlSet,
                                url_.path[0]);
          pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::kQuery: {
        // The query runs to the first "#" or the end.
        const auto start = static_cast<std::size_t>(pointer_);
        std::size_t end = in_.find('#', start);
        if (end == std::string_view::npos) end = in_.size();
        percent_encode_append(in_.substr(start, end - start),
                              special ? url_detail::kSpecialQuerySet : url_detail::kQuerySet,
                              *url_.query);
        if (end < in_.size()) {
          url_.fragment.emplace();
          state = State::kFragment;
        }
        pointer_ = static_cast<std::ptrdiff_t>(end);
        break;
      }

      case State::kFragment: {
        const auto start = static_cast<std::size_t>(pointer_);
        if (start < in_.size()) {
          percent_encode_append(in_.substr(start), url_detail::kFragmentSet, *url_.fragment);
        }
        pointer_ = size;
        break;
      }
    }
    if (pointer_ >= size) break;
  }
  return std::move(url_);
}

}  // namespace

Result<Url, UrlError> parse_url(std::string_view input, const Url* base) {
  std::string scratch;
  const std::string_view cleaned = clean_input(input, scratch);
  return Parser(cleaned, base).run();
}

}  // namespace tarp
