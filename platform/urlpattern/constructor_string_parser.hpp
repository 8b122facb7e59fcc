// The constructor-string parser: splits "https://example.com/*" into the members of a
// URLPatternInit dictionary, leaving each component's pattern text unparsed.
#pragma once

#include <string_view>

#include "internal.hpp"

namespace tarp::url_pattern {

[[nodiscard]] Result<UrlPatternInit, UrlPatternError> parse_constructor_string(
    std::string_view input);

}  // namespace tarp::url_pattern
