// Reads one image out of a Windows icon (.ico) file: PNG-stored and 32-bit bitmap entries.
#include <png.h>

#include <algorithm>
#include <cstring>

#include "tarp/os.hpp"
#include "tolvaren/window_icon.hpp"

namespace tolvaren {
namespace {

IconError icon_error(IconErrorKind kind, std::string message) {
  return {kind, std::move(message)};
}

// Reads the little-endian 16-bit value at `at`; the caller must have checked that at+1 is in
// range.
std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
// Reads the little-endian 32-bit value at `at`; for example, bytes 28 00 00 00 give 40.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// libpng's simplified reader, loaded at the first PNG decode rather than linked: a start
// that never shows a window (a second start) needs no image library.
struct Png {
  // Each pointer has the exact type libpng declares, so calls through it are checked like direct
  // calls.
  decltype(&::png_image_begin_read_from_memory) begin_read_from_memory = nullptr;
  decltype(&::png_image_finish_read) finish_read = nullptr;
  decltype(&::png_image_free) free = nullptr;
};

// The reader's functions, or why they are not there; the first call's outcome holds for the
// rest of the process.
const tarp::Result<Png, IconError>& png() {
  // A function-local static is initialised once, so the library is looked up at most once and a
  // failure is remembered too.
  static const tarp::Result<Png, IconError> loaded = []() -> tarp::Result<Png, IconError> {
    Png functions;
    // Each function is looked up by name in the library named by TARP_PNG_LIBRARY.
    tarp::os::LibraryFunctions lookup(TARP_PNG_LIBRARY);
    lookup.find(functions.begin_read_from_memory, "png_image_begin_read_from_memory");
    lookup.find(functions.finish_read, "png_image_finish_read");
    lookup.find(functions.free, "png_image_free");
    // A failed lookup becomes a kDecodeFailed error, which every later PNG decode returns.
    if (!lookup.ok()) {
      return IconError{IconErrorKind::kDecodeFailed,
                       "libpng could not be loaded: " + lookup.error()};
    }
    return functions;
  }();
  return loaded;
}

// The eight bytes every PNG stream begins with; an entry starting with them is decoded as PNG,
// anything else as a bitmap.
constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Decodes a PNG into RGBA rows from top to bottom.
tarp::Result<tarp::IconImage, IconError> decode_png(std::span<const std::uint8_t> data,
                                                    std::uint32_t width, std::uint32_t height) {
  // Without libpng every PNG entry fails with the stored load error, while bitmap entries still
  // decode.
  const auto& lib = png();
  if (!lib) return lib.error();
  png_image image;
  // The simplified reader expects a zeroed png_image with its version set before reading begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!lib->begin_read_from_memory(&image, data.data(), data.size())) {
    return icon_error(IconErrorKind::kDecodeFailed, std::string("PNG: ") + image.message);
  }
  // The size is checked against the directory entry before any pixels are decoded; the image is
  // freed here because the begin step left state allocated.
  if (image.width != width || image.height != height) {
    lib->free(&image);
    return icon_error(IconErrorKind::kDecodeFailed, "PNG size differs from its directory entry");
  }
  // Asks libpng for 8-bit RGBA whatever the file stores, so the buffer is width*height*4 bytes;
  // for example, 32x32 gives 4096.
  image.format = PNG_FORMAT_RGBA;
  tarp::IconImage icon;
  icon.width = width;
  icon.height = height;
  icon.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!lib->finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr)) {
    std::string message = std::string("PNG: ") + image.message;
    lib->free(&image);
    return icon_error(IconErrorKind::kDecodeFailed, std::move(message));
  }
  return icon;
}

// Decodes a device-independent bitmap as icons store it: a header, the colour rows and
// then a one-bit mask, both from bottom to top, with a doubled height in the header.
tarp::Result<tarp::IconImage, IconError> decode_dib(std::span<const std::uint8_t> data,
                                                    std::uint32_t width, std::uint32_t height) {
  // The bitmap info header is 40 bytes. Larger headers are accepted, because pixels are read from
  // header_size on.
  if (data.size() < 40 || read_u32(data, 0) < 40) {
    return icon_error(IconErrorKind::kDecodeFailed, "bitmap header is cut short");
  }
  const std::uint32_t header_size = read_u32(data, 0);
  const auto dib_width = static_cast<std::int32_t>(read_u32(data, 4));
  // The header height counts colour rows plus mask rows, so it must be twice the icon's height;
  // for example, 64 for a 32x32 entry.
  const auto dib_height = static_cast<std::int32_t>(read_u32(data, 8));
  const std::uint16_t bit_count = read_u16(data, 14);
  const std::uint32_t compression = read_u32(data, 16);
  // One-bit bitmaps get their own error kind, so callers can tell them apart from damaged data.
  if (bit_count == 1) {
    return icon_error(IconErrorKind::kMonochrome, "monochrome icons are not supported");
  }
  if (bit_count != 32 || compression != 0) {
    return icon_error(IconErrorKind::kDecodeFailed, "only 32-bit uncompressed bitmaps are read");
  }
  if (dib_width != static_cast<std::int32_t>(width) ||
      dib_height != 2 * static_cast<std::int32_t>(height)) {
    return icon_error(IconErrorKind::kDecodeFailed, "bitmap size differs from its directory entry");
  }
  const std::size_t row_bytes = std::size_t{width} * 4;
  // 32-bit colour rows need no padding, while mask rows are padded to whole 32-bit words; for
  // example, width 48 gives (48+31)/32*4 = 8 bytes.
  const std::size_t mask_row_bytes = ((std::size_t{width} + 31) / 32) * 4;
  const std::size_t colour_at = header_size;
  const std::size_t mask_at = colour_at + row_bytes * height;
  // For 32x32 with a 40-byte header: colour starts at 40, the mask at 40+128*32 = 4136, and the
  // end is 4136+4*32 = 4264.
  const std::size_t end = mask_at + mask_row_bytes * height;
  // Every later read lies before `end`, so this single check covers both copy loops.
  if (end > data.size())
    return icon_error(IconErrorKind::kDecodeFailed, "bitmap data is cut short");

  // Colour pixels, blue, green, red, alpha, turned to rows from top to bottom.
  std::vector<std::uint8_t> bgra(row_bytes * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Stored rows run bottom first, so output row y comes from stored row height-1-y; for example,
    // row 0 comes from the last stored row.
    const std::size_t from = colour_at + row_bytes * (height - 1 - y);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), row_bytes,
                bgra.begin() + static_cast<std::ptrdiff_t>(row_bytes * y));
  }
  // When every alpha byte is zero, transparency lives only in the mask, so alpha is rebuilt from
  // it; otherwise the mask is not read.
  if (all_alpha_zero(bgra)) {
    // The mask as 32-bit pixels: a clear bit is black (opaque), a set bit white.
    std::vector<std::uint8_t> mask(row_bytes * height);
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::size_t row = mask_at + mask_row_bytes * (height - 1 - y);
      for (std::uint32_t x = 0; x < width; ++x) {
        // Mask bits are read most significant first: pixel x is bit 7-x%8 of byte x/8 in its row;
        // for example, x=9 is bit 6 of byte 1.
        const bool set = (data[row + x / 8] >> (7 - x % 8)) & 1;
        std::memset(&mask[(std::size_t{y} * width + x) * 4], set ? 0xff : 0x00, 4);
      }
    }
    alpha_from_mask(bgra, mask);
  }
  swap_red_blue(bgra);
  return tarp::IconImage{std::move(bgra), width, height};
}

}  // namespace

tarp::Result<tarp::IconImage, IconError> load_icon_from_ico(std::span<const std::uint8_t> ico,
                                                            std::uint32_t width,
                                                            std::uint32_t height) {
  // An empty span gets its own error kind, separate from a malformed file.
  if (ico.empty()) return icon_error(IconErrorKind::kNoIconData, "the program carries no icon");
  // ICONDIR: reserved 0, type 1 (icon), entry count; then 16-byte ICONDIRENTRY records.
  if (ico.size() < 6 || read_u16(ico, 0) != 0 || read_u16(ico, 2) != 1) {
    return icon_error(IconErrorKind::kBadIconFile, "not an icon file");
  }
  // The directory needs 6 header bytes plus 16 per entry; for example, 3 entries need 54 bytes.
  // The count is at most 65535, so the product cannot overflow.
  const std::size_t count = read_u16(ico, 4);
  if (ico.size() < 6 + count * 16) {
    return icon_error(IconErrorKind::kBadIconFile, "icon directory is cut short");
  }
  // The entry of exactly the wanted size; among several, the one with the most colours.
  std::optional<std::size_t> best;
  std::uint16_t best_bits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + i * 16;
    // A width or height byte of 0 stands for 256, the one size that does not fit in a byte.
    const std::uint32_t w = ico[at] == 0 ? 256 : ico[at];
    const std::uint32_t h = ico[at + 1] == 0 ? 256 : ico[at + 1];
    // Bytes 6 and 7 of an entry hold the bit count, bytes 8 to 11 the image size and bytes 12 to
    // 15 its offset.
    const std::uint16_t bits = read_u16(ico, at + 6);
    // Only a strictly greater bit count replaces the current best, so among equal entries the
    // earlier one wins.
    if (w == width && h == height && (!best || bits > best_bits)) {
      best = at;
      best_bits = bits;
    }
  }
  if (!best) {
    return icon_error(IconErrorKind::kNoImage, "no " + std::to_string(width) + "x" +
                                                   std::to_string(height) + " image in the icon");
  }
  const std::uint32_t size = read_u32(ico, *best + 8);
  const std::uint32_t offset = read_u32(ico, *best + 12);
  // Two comparisons keep offset+size from overflowing; for example, offset 100 in a 120-byte file
  // leaves 20, so a size of 21 is refused.
  if (offset > ico.size() || size > ico.size() - offset) {
    return icon_error(IconErrorKind::kBadIconFile, "icon image lies outside the file");
  }
  const std::span<const std::uint8_t> image = ico.subspan(offset, size);
  if (image.size() >= sizeof kPngSignature &&
      std::equal(std::begin(kPngSignature), std::end(kPngSignature), image.begin())) {
    return decode_png(image, width, height);
  }
  return decode_dib(image, width, height);
}

// Returns one image per distinct listed size, leaving out sizes that fail to decode; a bad or
// short directory gives an empty list rather than an error.
std::vector<tarp::IconImage> load_icons_from_ico(std::span<const std::uint8_t> ico) {
  std::vector<tarp::IconImage> icons;
  if (ico.size() < 6 || read_u16(ico, 0) != 0 || read_u16(ico, 2) != 1) return icons;
  const std::size_t count = read_u16(ico, 4);
  if (ico.size() < 6 + count * 16) return icons;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + i * 16;
    const std::pair<std::uint32_t, std::uint32_t> size{ico[at] == 0 ? 256 : ico[at],
                                                       ico[at + 1] == 0 ? 256 : ico[at + 1]};
    // Each size is listed once; load_icon_from_ico then picks the entry with the most bits for it.
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
  }
  std::sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) {
    // Sizes are ordered by pixel count, then by width; for example, 16x16 comes before 32x32, and
    // 32x64 before 64x32.
    return std::pair{a.first * a.second, a.first} < std::pair{b.first * b.second, b.first};
  });
  for (const auto& [width, height] : sizes) {
    // Each size searches the whole directory again, and failed decodes are dropped without a
    // report.
    if (auto icon = load_icon_from_ico(ico, width, height); icon.ok()) {
      icons.push_back(std::move(icon).value());
    }
  }
  return icons;
}

}  // namespace tolvaren
