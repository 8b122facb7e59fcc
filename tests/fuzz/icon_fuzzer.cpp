// The .ico reader on any bytes, at the usual icon sizes. An image it returns has exactly
// width × height × 4 bytes of the size asked for.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.hpp"
#include "tolvaren/window_icon.hpp"

using tolvaren::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::uint32_t kSizes[] = {16, 32, 48, 256};
  const std::span<const std::uint8_t> ico(data, size);
  for (const std::uint32_t side : kSizes) {
    auto image = tolvaren::load_icon_from_ico(ico, side, side);
    if (!image.ok()) continue;
    require(image.value().width == side && image.value().height == side,
            "the image has the size asked for");
    require(image.value().rgba.size() == std::size_t{side} * side * 4,
            "the image has four bytes per pixel");
  }
  return 0;
}
