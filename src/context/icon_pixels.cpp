// The pixel steps of turning an icon's bitmaps into an RGBA image; shared by every
// system's icon loader.
#include <algorithm>
#include <utility>

#include "tolvaren/window_icon.hpp"

namespace tolvaren {

std::int32_t large_icon_size(std::int32_t reported) {
  return reported < 1 ? 32 : reported;
}

bool all_alpha_zero(std::span<const std::uint8_t> pixels) {
  for (std::size_t i = 3; i < pixels.size(); i += 4) {
    if (pixels[i] != 0) return false;
  }
  return true;
}

void alpha_from_mask(std::span<std::uint8_t> pixels, std::span<const std::uint8_t> mask) {
  const std::size_t count = std::min(pixels.size() / 4, mask.size() / 4);
  for (std::size_t j = 0; j < count; ++j) {
    pixels[j * 4 + 3] = mask[j * 4] == 0 ? 0xff : 0x00;
  }
}

void swap_red_blue(std::span<std::uint8_t> pixels) {
  for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

}  // namespace tolvaren
