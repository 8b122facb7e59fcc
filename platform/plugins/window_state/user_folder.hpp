// The operating system's per-user folder for the configuration of programs: on Linux
// $XDG_CONFIG_HOME, else ~/.config; on Windows the roaming application-data folder.
#pragma once

#include <filesystem>

#include "tarp/result.hpp"

namespace tarp::saved_state {

// The user's folder of program settings. The error's code is an errno value.
[[nodiscard]] Result<std::filesystem::path, Error<>> user_config_folder();

}  // namespace tarp::saved_state
