// The single-instance plugin: one running copy per user and application identifier. A later
// start hands its working directory and arguments to the running copy and ends with exit
// code 0 during its own set-up, before any other plugin is set up or the toolkit is loaded.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarp/app.hpp"
#include "tarp/plugin.hpp"

namespace tarp {

// Runs on the running copy's main thread for every later start, after the arguments have
// been handed to the deep-link plugin: the arguments (program path first; on Linux exactly as
// the later start got them, on Windows split at every "|") and the working directory (empty
// when it was unreadable or not valid UTF-8).
using SecondInstanceCallback = std::function<void(
    const ApplicationHandle& app, std::vector<std::string> arguments, std::string working_dir)>;

// The plugin named "single-instance". Register it first. Its set-up fails, with the reason,
// when the lock's or the channel's path holds something that is not this program's, or when
// this start cannot hand its message over: this copy must not run beside the other. Other
// notes (a cut message, a copy that cannot be reached) go to standard error.
std::unique_ptr<Plugin> init_single_instance_plugin(SecondInstanceCallback on_second_instance);

}  // namespace tarp
