// The setup hook: runs once on the main thread when the event loop is ready.
#pragma once

#include <string_view>

#include "tarp/acl.hpp"
#include "tarp/app.hpp"
#include "tarp/plugin.hpp"
#include "tarp/result.hpp"

namespace tolvaren {

inline constexpr std::string_view kTitleBarCapability = "tolvaren-thanh-tieu-de";

// The one run-time capability of the program: the three window commands, for every window,
// on the local pages and on the pages of `service_url` followed by "/*".
tarp::CapabilityGrant title_bar_capability(std::string_view service_url);

// Grants the capability, creates the main window on its start address and starts what runs
// beside it. The only error it returns is the main window's failure to build.
tarp::Result<tarp::Unit, tarp::BoxedError> setup_app(tarp::Application& app);

}  // namespace tolvaren
