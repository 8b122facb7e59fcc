// Showing a file selected in its folder is the system's own, one file per system: on Linux
// through the backend, on Windows through the shell.
#pragma once

#include <filesystem>

#include "tarp/plugins/opener.hpp"

namespace tarp::opener_system {

// Shows `file` (absolute, existing) selected in its folder.
Result<Unit, OpenerError> show_in_folder(const ApplicationHandle& app,
                                         const std::filesystem::path& file);

}  // namespace tarp::opener_system
