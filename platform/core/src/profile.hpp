// The folders of the web view's profile: where they lie and how they are made.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tarp/backend/backend.hpp"
#include "tarp/result.hpp"

namespace tarp::detail {

// Reads one environment variable; null when it is not set.
using EnvLookup = std::function<const char*(const char*)>;

// The profile folders of the application `identifier`, by the XDG base directory rules:
// "$XDG_DATA_HOME/<identifier>" and "$XDG_CACHE_HOME/<identifier>", where a variable that is
// unset, empty or not an absolute path stands for "$HOME/.local/share" and "$HOME/.cache".
// Empty (an ephemeral profile) when the identifier is no single path segment or neither
// variable nor HOME gives an absolute folder.
backend::WebProfile web_profile_paths(std::string_view identifier, const EnvLookup& env);

// Makes the folder `path` (absolute) and its missing parents. The folder itself ends with mode
// 0700: made so, or tightened when it exists with more. Refuses a path whose last part is a
// symbolic link or not a folder. The message says what failed.
[[nodiscard]] Result<Unit, Error<>> make_private_folder(const std::string& path);

}  // namespace tarp::detail
