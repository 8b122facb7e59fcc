// The default window icon on Windows: the icon group 32512 of the program file, at the size
// the system uses for large icons, as RGBA rows from top to bottom.
#include "tolvaren/window_icon_windows.hpp"

#include <windows.h>

#include <cstdio>
#include <string>

#include "tarp/win32/error.hpp"
#include "tarp/win32/handles.hpp"
#include "tolvaren/window_icon.hpp"

namespace tolvaren {
namespace {

using tarp::win32::OwnedBitmap;
using tarp::win32::OwnedDc;
using tarp::win32::OwnedIcon;

std::int32_t last_error_code() {
  return tarp::win32::hresult_from_win32(static_cast<std::int32_t>(::GetLastError()));
}

IconError failure(IconErrorKind kind, std::int32_t code, std::string message) {
  return IconError{kind, std::move(message), code};
}

}  // namespace

tarp::Result<std::vector<std::uint8_t>, IconError> read_bitmap_pixels(HBITMAP bitmap,
                                                                      std::int32_t width,
                                                                      std::int32_t rows) {
  std::vector<std::uint8_t> pixels(
      static_cast<std::size_t>(width) * static_cast<std::size_t>(rows) * 4, 0);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -rows;  // Negative: rows from top to bottom.
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;

  OwnedDc dc(::CreateCompatibleDC(nullptr));
  const int copied = ::GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(rows), pixels.data(), &info,
                                 DIB_RGB_COLORS);
  if (copied == rows) return pixels;

  char text[96];
  std::snprintf(text, sizeof text, "GetDIBits copied %d of %d scan lines", copied,
                static_cast<int>(rows));
  const std::int32_t code = last_error_code();
  if (code < 0) return failure(IconErrorKind::kDecodeFailed, code, text);
  return failure(IconErrorKind::kDecodeFailed, static_cast<std::int32_t>(E_FAIL), text);
}

tarp::Result<tarp::IconImage, IconError> load_default_window_icon() {
  const std::int32_t width = large_icon_size(::GetSystemMetrics(SM_CXICON));
  const std::int32_t height = large_icon_size(::GetSystemMetrics(SM_CYICON));

  const HMODULE program = ::GetModuleHandleW(nullptr);
  if (!program) {
    return failure(IconErrorKind::kNoIconData, last_error_code(), "GetModuleHandleW failed");
  }
  const HANDLE loaded = ::LoadImageW(program, MAKEINTRESOURCEW(kDefaultIconResource), IMAGE_ICON,
                                     width, height, LR_DEFAULTCOLOR);
  // Declared before the bitmaps so that it is released after them, as the order asks:
  // colour bitmap, mask bitmap, then the icon.
  OwnedIcon icon(static_cast<HICON>(loaded));
  if (!icon) return failure(IconErrorKind::kNoImage, last_error_code(), "LoadImageW failed");

  ICONINFO parts{};
  if (!::GetIconInfo(icon.get(), &parts)) {
    return failure(IconErrorKind::kBadIconFile, last_error_code(), "GetIconInfo failed");
  }
  OwnedBitmap mask(parts.hbmMask);
  OwnedBitmap colour(parts.hbmColor);
  if (!colour) {
    return failure(IconErrorKind::kMonochrome, kMonochromeIconCode,
                   "monochrome icons are not supported");
  }

  auto pixels = read_bitmap_pixels(colour.get(), width, height);
  if (!pixels) return pixels.error();
  if (all_alpha_zero(*pixels)) {
    auto mask_pixels = read_bitmap_pixels(mask.get(), width, height);
    if (!mask_pixels) return mask_pixels.error();
    alpha_from_mask(*pixels, *mask_pixels);
  }
  swap_red_blue(*pixels);
  return tarp::IconImage{std::move(*pixels), static_cast<std::uint32_t>(width),
                         static_cast<std::uint32_t>(height)};
}

tarp::WindowIconSizesLoader window_icon_sizes_loader() {
  // Windows picks among the sizes of the program file's icon group itself.
  return nullptr;
}

}  // namespace tolvaren
