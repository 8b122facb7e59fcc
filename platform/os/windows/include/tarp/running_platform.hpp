// The platform code of this build: Windows.
#pragma once

#include "tarp/platform_code.hpp"

namespace tarp {

inline constexpr PlatformCode kRunningPlatform = PlatformCode::kWindows;

}  // namespace tarp
