/*
 * Parses version text into a `SemVer` and orders versions by precedence. `parse_semver` first cuts
 * off the build metadata at the first "+", then the pre-release at the first "-" of what remains,
 * and then reads the three dot-separated core numbers with `parse_numeric`. The pre-release and
 * build parts are split by `for_each_identifier`, which checks each identifier and hands it to a
 * callback that stores it. `operator<=>` compares the core, then the pre-release identifiers, and
 * ignores build metadata; `compare_precedence` reduces its result to -1, 0 or 1.
 */
#include "tarp/semver.hpp"

#include <algorithm>
#include <charconv>

namespace tarp {
namespace {

SemVerError error(SemVerErrorKind kind, std::string message) {
  return {kind, std::move(message)};
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// <identifier character> ::= <digit> | <non-digit>; <non-digit> ::= <letter> | "-"
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Empty text gives false. Both the core number check and the numeric-or-text choice for
// pre-release identifiers depend on that.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return !text.empty();
}

// <numeric identifier> ::= "0" | <positive digit> | <positive digit> <digits>
Result<std::uint64_t, SemVerError> parse_numeric(std::string_view text, std::string_view what) {
  // An empty part also fails here, so "1..2" gives kInvalidCore.
  if (!all_digits(text)) {
    return error(SemVerErrorKind::kInvalidCore,
                 std::string(what) + " is not a number: \"" + std::string(text) + "\"");
  }
  // "0" passes, but "01" and "00" give kLeadingZero.
  if (text.size() > 1 && text[0] == '0') {
    return error(SemVerErrorKind::kLeadingZero,
                 std::string(what) + " has a leading zero: \"" + std::string(text) + "\"");
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The text is known to be all digits, so only overflow can fail here. For example,
  // "18446744073709551616" (2^64) gives kNumberTooLarge.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return error(SemVerErrorKind::kNumberTooLarge,
                 std::string(what) + " is too large: \"" + std::string(text) + "\"");
  }
  return value;
}

// Splits `text` at each "." into identifiers, none of which may be empty or hold a
// character outside [0-9A-Za-z-].
template <typename Fn>
Result<Unit, SemVerError> for_each_identifier(std::string_view text, SemVerErrorKind kind,
                                              std::string_view what, Fn&& fn) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view id =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // A leading, doubled or trailing dot yields an empty identifier. "1.0.0-" and "1.0.0-rc." both
    // fail here.
    if (id.empty()) return error(kind, "empty " + std::string(what) + " identifier");
    for (char c : id) {
      if (!is_identifier_char(c)) {
        return error(kind, "invalid character in " + std::string(what) + " identifier \"" +
                               std::string(id) + "\"");
      }
    }
    auto added = fn(id);
    // Stops at the first identifier the callback rejects; identifiers before it stay stored in the
    // version under construction, which the caller then discards.
    if (!added.ok()) return added.error();
    if (dot == std::string_view::npos) return Unit{};
    start = dot + 1;
  }
}

}  // namespace

std::string PrereleaseIdentifier::to_string() const {
  if (const auto* number = std::get_if<std::uint64_t>(&value)) return std::to_string(*number);
  return std::get<std::string>(value);
}

std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < prerelease.size(); ++i) {
    out += i == 0 ? "-" : ".";
    out += prerelease[i].to_string();
  }
  for (std::size_t i = 0; i < build.size(); ++i) {
    out += i == 0 ? "+" : ".";
    out += build[i];
  }
  return out;
}

Result<SemVer, SemVerError> parse_semver(std::string_view text) {
  if (text.empty()) return error(SemVerErrorKind::kEmpty, "empty version text");

  // <valid semver> ::= <version core> ["-" <pre-release>] ["+" <build>]
  std::string_view build_text;
  bool has_build = false;
  // The "+" is split off first, so a "-" inside build metadata stays there. "1.0.0+b-1" has no
  // pre-release and has the build identifier "b-1".
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    build_text = text.substr(plus + 1);
    text = text.substr(0, plus);
    has_build = true;
  }
  std::string_view pre_text;
  bool has_pre = false;
  // Only the first "-" separates the core; later dashes belong to the pre-release. "1.0.0-a-b" has
  // the single identifier "a-b".
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    pre_text = text.substr(dash + 1);
    text = text.substr(0, dash);
    has_pre = true;
  }

  // <version core> ::= <major> "." <minor> "." <patch>
  SemVer version;
  std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
  static constexpr std::string_view kNames[] = {"major version", "minor version", "patch version"};
  std::string_view rest = text;
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) {
      return error(SemVerErrorKind::kInvalidCore,
                   "expected MAJOR.MINOR.PATCH, got \"" + std::string(text) + "\"");
    }
    auto number = parse_numeric(rest.substr(0, dot), kNames[i]);
    if (!number.ok()) return number.error();
    *parts[i] = *number;
    // After patch `rest` is empty; the check above has already rejected any trailing dot.
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }

  if (has_pre) {
    // <pre-release identifier> ::= <alphanumeric identifier> | <numeric identifier>
    auto parsed = for_each_identifier(
        pre_text, SemVerErrorKind::kInvalidPrerelease, "pre-release",
        [&](std::string_view id) -> Result<Unit, SemVerError> {
          // Only all-digit identifiers become numbers, so "01" is rejected for its leading zero
          // while "0a" is kept as text.
          if (!all_digits(id)) {
            version.prerelease.emplace_back().value.emplace<std::string>(id);
            return Unit{};
          }
          auto number = parse_numeric(id, "numeric pre-release identifier");
          if (!number.ok()) return number.error();
          version.prerelease.emplace_back().value.emplace<std::uint64_t>(*number);
          return Unit{};
        });
    if (!parsed.ok()) return parsed.error();
  }
  if (has_build) {
    // <build identifier> ::= <alphanumeric identifier> | <digits> (leading zeros allowed)
    auto parsed = for_each_identifier(build_text, SemVerErrorKind::kInvalidBuildMetadata, "build",
                                      [&](std::string_view id) -> Result<Unit, SemVerError> {
                                        // Build identifiers stay text, so leading zeros such as
                                        // "001" are accepted.
                                        version.build.emplace_back(id);
                                        return Unit{};
                                      });
    if (!parsed.ok()) return parsed.error();
  }
  return version;
}

std::weak_ordering operator<=>(const SemVer& a, const SemVer& b) {
  // 11.2: major, minor and patch compare numerically, in that order.
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // 11.3: a pre-release version has lower precedence than the normal version.
  if (a.prerelease.empty() != b.prerelease.empty()) {
    return a.prerelease.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
  }
  // Both are normal versions with equal cores, so they are equivalent even when their build
  // metadata differs.
  if (a.prerelease.empty()) return std::weak_ordering::equivalent;
  // 11.4: compare identifiers from left to right until one differs.
  const std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto& x = a.prerelease[i].value;
    const auto& y = b.prerelease[i].value;
    // 11.4.3: numeric identifiers have lower precedence than alphanumeric ones.
    if (x.index() != y.index()) {
      // Index 0 is the numeric alternative, so "1.0.0-1" < "1.0.0-alpha".
      return x.index() == 0 ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    if (x.index() == 0) {
      // 11.4.1: numeric identifiers compare numerically.
      if (auto c = std::get<0>(x) <=> std::get<0>(y); c != 0) return c;
    } else {
      // 11.4.2: alphanumeric identifiers compare lexically in ASCII sort order.
      const int c = std::get<1>(x).compare(std::get<1>(y));
      // Identifiers hold only ASCII characters, so this orders them byte by byte: "Z" < "a" and
      // "alpha" < "beta".
      if (c != 0) return c < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
    }
  }
  // 11.4.4: a larger set of pre-release fields has higher precedence.
  return a.prerelease.size() <=> b.prerelease.size();
}

// With equal common identifiers, the longer list wins here: "1.0.0-alpha" < "1.0.0-alpha.1".
int compare_precedence(const SemVer& a, const SemVer& b) {
  const std::weak_ordering c = a <=> b;
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace tarp
