// The platform code of this build: Linux.
#pragma once

#include "tarp/platform_code.hpp"

namespace tarp {

inline constexpr PlatformCode kRunningPlatform = PlatformCode::kLinux;

}  // namespace tarp
