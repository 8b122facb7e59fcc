// Semantic Versioning 2.0.0: parsing "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]" and
// comparing versions by precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tarp/result.hpp"

namespace tarp {

enum class SemVerErrorKind {
  kEmpty,                 // The text is empty.
  kInvalidCore,           // MAJOR.MINOR.PATCH is missing or malformed.
  kLeadingZero,           // A numeric part has a leading zero.
  kNumberTooLarge,        // A numeric part does not fit in 64 bits.
  kInvalidPrerelease,     // An empty or malformed pre-release identifier.
  kInvalidBuildMetadata,  // An empty or malformed build identifier.
};
using SemVerError = Error<SemVerErrorKind>;

// One dot-separated pre-release identifier: a number or alphanumeric text.
struct PrereleaseIdentifier {
  std::variant<std::uint64_t, std::string> value;

  bool is_numeric() const { return value.index() == 0; }
  std::string to_string() const;
  friend bool operator==(const PrereleaseIdentifier&, const PrereleaseIdentifier&) = default;
};

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<PrereleaseIdentifier> prerelease;  // Empty: a normal version.
  std::vector<std::string> build;                // Build metadata identifiers.

  // The canonical text; parse_semver(v.to_string()) gives v back.
  std::string to_string() const;

  // Equal in every part, build metadata included.
  friend bool operator==(const SemVer&, const SemVer&) = default;
  // Precedence: build metadata is ignored, so versions that differ only in it are
  // equivalent but not equal.
  friend std::weak_ordering operator<=>(const SemVer& a, const SemVer& b);
};

[[nodiscard]] Result<SemVer, SemVerError> parse_semver(std::string_view text);

// -1, 0 or 1 as a has lower, the same or higher precedence than b.
int compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace tarp
