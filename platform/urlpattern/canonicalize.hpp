// Canonical forms of URL components, as the URL parser would produce them. Used for the
// fixed text of patterns and for dictionary inputs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal.hpp"
#include "tarp/url/checkers.hpp"

namespace tarp::url_pattern {

using CanonicalResult = Result<std::string, UrlPatternError>;

CanonicalResult canonicalize_protocol(std::string_view value);
CanonicalResult canonicalize_username(std::string_view value);
CanonicalResult canonicalize_password(std::string_view value);
CanonicalResult canonicalize_hostname(std::string_view value);
CanonicalResult canonicalize_ipv6_hostname(std::string_view value);
// With a protocol, that scheme's default port canonicalises to "".
CanonicalResult canonicalize_port(std::string_view value,
                                  std::optional<std::string_view> protocol = std::nullopt);
CanonicalResult canonicalize_port_of_pattern(std::string_view value);
CanonicalResult canonicalize_pathname(std::string_view value);
CanonicalResult canonicalize_opaque_pathname(std::string_view value);
CanonicalResult canonicalize_search(std::string_view value);
CanonicalResult canonicalize_hash(std::string_view value);

using checkers::is_special_scheme;

}  // namespace tarp::url_pattern
