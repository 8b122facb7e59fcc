// The default window icon, read from the icon group the program carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarp/context.hpp"
#include "tarp/result.hpp"

namespace tolvaren {

enum class IconErrorKind {
  kNoIconData,    // The program carries no icon group.
  kBadIconFile,   // The icon group is malformed.
  kNoImage,       // No image of the wanted size.
  kMonochrome,    // The image has no colour part.
  kDecodeFailed,  // The image's PNG or bitmap data does not decode.
};
// What went wrong; on Windows `code` also holds the system's error code (an HRESULT).
struct IconError {
  IconErrorKind kind{};
  std::string message;
  std::int32_t code = 0;
};

// The size the system uses for large icons; every value below 1 becomes 32.
std::int32_t large_icon_size(std::int32_t reported);

// The icon of the wanted size from the program's icon group, as RGBA rows top to bottom.
tarp::Result<tarp::IconImage, IconError> load_default_window_icon();

// Loads the image of `width` × `height` from the bytes of a .ico file.
tarp::Result<tarp::IconImage, IconError> load_icon_from_ico(std::span<const std::uint8_t> ico,
                                                            std::uint32_t width,
                                                            std::uint32_t height);

// Every image of a .ico file, one for each size (among several, the one with the most
// colours), smallest first. Images that do not decode are left out.
std::vector<tarp::IconImage> load_icons_from_ico(std::span<const std::uint8_t> ico);

// The function that decodes every size of the program's icon group, for the systems whose
// toolkits take a list of icons (Linux); null where windows read the program's icon group
// themselves (Windows).
tarp::WindowIconSizesLoader window_icon_sizes_loader();

// Whether every whole 4-byte pixel has alpha 0.
bool all_alpha_zero(std::span<const std::uint8_t> pixels);

// Sets the alpha byte of each pixel, over the smaller of the two pixel counts: 255 where
// the first byte of the matching 4-byte mask pixel is 0 (black), else 0.
void alpha_from_mask(std::span<std::uint8_t> pixels, std::span<const std::uint8_t> mask);

// Swaps bytes 0 and 2 of every whole pixel: blue, green, red, alpha becomes red, green,
// blue, alpha (and back).
void swap_red_blue(std::span<std::uint8_t> pixels);

}  // namespace tolvaren
