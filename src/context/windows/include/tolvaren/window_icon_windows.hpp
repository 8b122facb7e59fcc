// The Windows steps of reading the default window icon.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "tarp/result.hpp"
#include "tolvaren/window_icon.hpp"

namespace tolvaren {

// The icon group of the program file that holds the default window icon.
inline constexpr WORD kDefaultIconResource = 32512;

// The HRESULT of a monochrome icon (HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)).
inline constexpr std::int32_t kMonochromeIconCode = static_cast<std::int32_t>(0x80070032u);

// The pixels of `bitmap` as `width` × `rows` × 4 bytes, blue, green, red, alpha, rows from
// top to bottom.
tarp::Result<std::vector<std::uint8_t>, IconError> read_bitmap_pixels(HBITMAP bitmap,
                                                                      std::int32_t width,
                                                                      std::int32_t rows);

}  // namespace tolvaren
