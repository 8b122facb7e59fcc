// One-byte codes of the platforms an entry or a capability can be restricted to.
#pragma once

#include <cstdint>

namespace tarp {

enum class PlatformCode : std::uint8_t {
  kLinux = 0,
  kMacOs = 1,
  kWindows = 2,
  kAndroid = 3,
  kIos = 4,
};

}  // namespace tarp
