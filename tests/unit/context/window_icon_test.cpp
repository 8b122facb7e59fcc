// The default window icon: the pixel steps shared by every system's loader, the .ico
// reader over small fixtures, and the icon group the program carries.
#include "tolvaren/window_icon.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tolvaren/context_build.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

void put_u16(Bytes& b, std::uint16_t v) {
  b.push_back(v & 0xff);
  b.push_back(v >> 8);
}
void put_u32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xff);
}

// An .ico file with one entry of the given size holding `image`.
Bytes ico_with(std::uint8_t size, std::uint16_t bits, const Bytes& image) {
  Bytes b;
  put_u16(b, 0);
  put_u16(b, 1);
  put_u16(b, 1);
  b.push_back(size);
  b.push_back(size);
  b.push_back(0);
  b.push_back(0);
  put_u16(b, 1);
  put_u16(b, bits);
  put_u32(b, static_cast<std::uint32_t>(image.size()));
  put_u32(b, 22);
  b.insert(b.end(), image.begin(), image.end());
  return b;
}

// A 2 × 2 icon bitmap: header, BGRA rows bottom to top, then 1-bit mask rows bottom to
// top (each padded to 4 bytes). `bgra` and `mask_bits` are given top to bottom.
Bytes dib_2x2(const std::array<std::uint32_t, 4>& bgra, std::array<bool, 4> mask_set,
              std::uint16_t bits = 32) {
  Bytes b;
  put_u32(b, 40);
  put_u32(b, 2);
  put_u32(b, 4);  // Doubled height: colour and mask.
  put_u16(b, 1);
  put_u16(b, bits);
  for (int i = 0; i < 6; ++i) put_u32(b, 0);
  for (int row : {1, 0}) {
    for (int col = 0; col < 2; ++col) put_u32(b, bgra[row * 2 + col]);
  }
  for (int row : {1, 0}) {
    const std::uint8_t byte = (mask_set[row * 2] ? 0x80 : 0) | (mask_set[row * 2 + 1] ? 0x40 : 0);
    b.insert(b.end(), {byte, 0, 0, 0});
  }
  return b;
}

// A square icon bitmap of one colour with its own alpha (BGRA given as one number), mask clear.
Bytes dib_square(std::uint8_t size, std::uint32_t bgra) {
  Bytes b;
  put_u32(b, 40);
  put_u32(b, size);
  put_u32(b, 2u * size);
  put_u16(b, 1);
  put_u16(b, 32);
  for (int i = 0; i < 6; ++i) put_u32(b, 0);
  for (int i = 0; i < size * size; ++i) put_u32(b, bgra);
  b.insert(b.end(), std::size_t{size} * ((size + 31u) / 32u) * 4u, 0);
  return b;
}

struct Entry {
  std::uint8_t size;
  std::uint16_t bits;
  Bytes image;
};

// An .ico file with the entries in this order.
Bytes ico_of(const std::vector<Entry>& entries) {
  Bytes b;
  put_u16(b, 0);
  put_u16(b, 1);
  put_u16(b, static_cast<std::uint16_t>(entries.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const auto& e : entries) {
    b.insert(b.end(), {e.size, e.size, 0, 0});
    put_u16(b, 1);
    put_u16(b, e.bits);
    put_u32(b, static_cast<std::uint32_t>(e.image.size()));
    put_u32(b, offset);
    offset += static_cast<std::uint32_t>(e.image.size());
  }
  for (const auto& e : entries) b.insert(b.end(), e.image.begin(), e.image.end());
  return b;
}

TEST(IconPixels, LargeIconSizeFallsBackTo32) {
  struct {
    std::int32_t reported, expected;
  } cases[] = {{0, 32}, {-1, 32}, {-2147483647 - 1, 32}, {1, 1}, {32, 32}, {48, 48}};
  for (const auto& c : cases)
    EXPECT_EQ(tolvaren::large_icon_size(c.reported), c.expected) << c.reported;
}

TEST(IconPixels, AllAlphaZeroLooksAtWholePixelsOnly) {
  struct {
    Bytes pixels;
    bool expected;
  } cases[] = {
      {{}, true},
      {{9, 9, 9, 0, 1, 2, 3, 0}, true},
      {{9, 9, 9, 0, 1, 2, 3, 1}, false},
      {{0, 0, 0, 255}, false},
      {{0, 0, 0, 0, 7, 7, 7}, true},  // A partial pixel has no alpha byte.
  };
  for (const auto& c : cases) EXPECT_EQ(tolvaren::all_alpha_zero(c.pixels), c.expected);
}

TEST(IconPixels, AlphaFromMaskCoversTheSmallerPixelCount) {
  Bytes pixels = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  const Bytes mask = {0, 0, 0, 0, 255, 255, 255, 255};  // Black, then white; third pixel missing.
  tolvaren::alpha_from_mask(pixels, mask);
  EXPECT_EQ(pixels, (Bytes{1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 0}));

  Bytes first_byte_decides = {0, 0, 0, 0};
  tolvaren::alpha_from_mask(first_byte_decides, Bytes{1, 0, 0, 0});
  EXPECT_EQ(first_byte_decides[3], 0);
}

TEST(IconPixels, SwapRedBlueTurnsBgraIntoRgba) {
  Bytes pixels = {10, 20, 30, 40, 50, 60, 70, 80, 1, 2};
  tolvaren::swap_red_blue(pixels);
  EXPECT_EQ(pixels, (Bytes{30, 20, 10, 40, 70, 60, 50, 80, 1, 2}));
}

TEST(IcoFile, BitmapWithoutAlphaTakesItFromTheMask) {
  // Blue, green, red, alpha 0 everywhere; the mask is clear (opaque) on the diagonal.
  const auto ico = ico_with(
      2, 32, dib_2x2({0x00112233, 0x00445566, 0x00778899, 0x00aabbcc}, {false, true, true, false}));
  auto icon = tolvaren::load_icon_from_ico(ico, 2, 2);
  ASSERT_TRUE(icon.ok()) << icon.error().message;
  EXPECT_EQ(icon->width, 2u);
  EXPECT_EQ(icon->height, 2u);
  // RGBA, rows top to bottom.
  EXPECT_EQ(icon->rgba, (Bytes{0x11, 0x22, 0x33, 255, 0x44, 0x55, 0x66, 0, 0x77, 0x88, 0x99, 0,
                               0xaa, 0xbb, 0xcc, 255}));
}

TEST(IcoFile, BitmapWithAlphaKeepsItAndIgnoresTheMask) {
  const auto ico = ico_with(
      2, 32,
      dib_2x2({0x80112233, 0x00445566, 0x00778899, 0x00aabbcc}, {false, false, false, false}));
  auto icon = tolvaren::load_icon_from_ico(ico, 2, 2);
  ASSERT_TRUE(icon.ok()) << icon.error().message;
  EXPECT_EQ(icon->rgba, (Bytes{0x11, 0x22, 0x33, 0x80, 0x44, 0x55, 0x66, 0, 0x77, 0x88, 0x99, 0,
                               0xaa, 0xbb, 0xcc, 0}));
}

TEST(IcoFile, FailuresAreReportedByKind) {
  const Bytes good = ico_with(2, 32, dib_2x2({}, {}));
  Bytes cut_bitmap = dib_2x2({}, {});
  cut_bitmap.resize(cut_bitmap.size() - 5);
  const Bytes cut_image = ico_with(2, 32, cut_bitmap);
  Bytes bad_png = ico_with(2, 32, Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3});
  Bytes outside = good;
  outside[18] = 0xff;  // Image offset past the end.
  struct {
    const char* name;
    Bytes ico;
    tolvaren::IconErrorKind kind;
  } cases[] = {
      {"empty", {}, tolvaren::IconErrorKind::kNoIconData},
      {"not an icon", {1, 2, 3, 4, 5, 6, 7}, tolvaren::IconErrorKind::kBadIconFile},
      {"cursor file", {0, 0, 2, 0, 0, 0}, tolvaren::IconErrorKind::kBadIconFile},
      {"directory cut short", {0, 0, 1, 0, 3, 0, 2, 2}, tolvaren::IconErrorKind::kBadIconFile},
      {"no such size", ico_with(16, 32, dib_2x2({}, {})), tolvaren::IconErrorKind::kNoImage},
      {"monochrome", ico_with(2, 1, dib_2x2({}, {}, 1)), tolvaren::IconErrorKind::kMonochrome},
      {"bitmap cut short", cut_image, tolvaren::IconErrorKind::kDecodeFailed},
      {"image outside the file", outside, tolvaren::IconErrorKind::kBadIconFile},
      {"broken PNG", bad_png, tolvaren::IconErrorKind::kDecodeFailed},
  };
  for (const auto& c : cases) {
    auto icon = tolvaren::load_icon_from_ico(c.ico, 2, 2);
    ASSERT_FALSE(icon.ok()) << c.name;
    EXPECT_EQ(icon.error().kind, c.kind) << c.name << ": " << icon.error().message;
  }
}

TEST(IcoFile, EveryImageComesOnceSmallestFirstAndBrokenOnesAreLeftOut) {
  Bytes cut = dib_square(3, 0xff000000);
  cut.resize(cut.size() - 8);
  const Bytes ico = ico_of({
      {4, 32, dib_square(4, 0xffff0000)},  // Red.
      {2, 1, dib_2x2({}, {}, 1)},          // Monochrome: the 32-bit 2 × 2 is chosen.
      {3, 32, cut},                        // Cut short: left out.
      {2, 32, dib_square(2, 0x8000ff00)},  // Green, half transparent.
  });
  const auto icons = tolvaren::load_icons_from_ico(ico);
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].width, 2u);
  EXPECT_EQ(icons[0].height, 2u);
  EXPECT_EQ(Bytes(icons[0].rgba.begin(), icons[0].rgba.begin() + 4), (Bytes{0, 0xff, 0, 0x80}));
  EXPECT_EQ(icons[1].width, 4u);
  EXPECT_EQ(icons[1].rgba.size(), 4u * 4u * 4u);
  EXPECT_EQ(Bytes(icons[1].rgba.begin(), icons[1].rgba.begin() + 4), (Bytes{0xff, 0, 0, 0xff}));

  for (const Bytes& broken : {Bytes{}, Bytes{0, 0, 2, 0, 0, 0}, Bytes{0, 0, 1, 0, 9, 0, 1}}) {
    EXPECT_TRUE(tolvaren::load_icons_from_ico(broken).empty()) << broken.size();
  }
}

TEST(ProgramIcon, DefaultWindowIconIsThe32PixelImageAsRgba) {
  auto icon = tolvaren::load_default_window_icon();
  ASSERT_TRUE(icon.ok()) << icon.error().message;
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  ASSERT_EQ(icon->rgba.size(), 32u * 32u * 4u);
  // The corner is the mark's dark background, opaque; red, green, blue, alpha order.
  EXPECT_EQ(Bytes(icon->rgba.begin(), icon->rgba.begin() + 4), (Bytes{0x0c, 0x0c, 0x0c, 0xff}));
  // Somewhere the accent colour (#c8e0bf, green strongest) shows.
  bool accent = false;
  for (std::size_t i = 0; i < icon->rgba.size(); i += 4) {
    const auto* p = &icon->rgba[i];
    accent |= p[1] > 0xc0 && p[1] > p[0] && p[0] > p[2];
  }
  EXPECT_TRUE(accent);
}

// The program carries the icon decoded when it was built; that must be what the reader makes
// of the icon group the program carries, byte for byte.
TEST(ProgramIcon, DefaultWindowIconIsTheIconGroupsImageDecoded) {
  auto carried = tolvaren::load_default_window_icon();
  auto decoded = tolvaren::load_icon_from_ico(tolvaren::program_icon_group(), 32, 32);
  ASSERT_TRUE(carried.ok()) << carried.error().message;
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(carried->width, decoded->width);
  EXPECT_EQ(carried->height, decoded->height);
  EXPECT_TRUE(carried->rgba == decoded->rgba);
}

TEST(ProgramIcon, CarriesEverySizeOfTheIconGroup) {
  for (std::uint32_t size : {16u, 24u, 32u, 48u, 64u, 256u}) {
    auto icon = tolvaren::load_icon_from_ico(tolvaren::program_icon_group(), size, size);
    ASSERT_TRUE(icon.ok()) << size << ": " << icon.error().message;
    EXPECT_EQ(icon->rgba.size(), std::size_t{size} * size * 4) << size;
  }
}

TEST(ProgramIcon, ItsSizesAreEveryImageOfTheGroupWithTheDefaultIconAt32) {
  const tarp::WindowIconSizesLoader load = tolvaren::window_icon_sizes_loader();
  ASSERT_NE(load, nullptr);
  const auto icons = load();
  std::vector<std::uint32_t> sizes;
  for (const auto& icon : icons) {
    EXPECT_EQ(icon.width, icon.height);
    EXPECT_EQ(icon.rgba.size(), std::size_t{icon.width} * icon.height * 4) << icon.width;
    sizes.push_back(icon.width);
  }
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}));
  // The 32 × 32 image is exactly the default window icon.
  auto default_icon = tolvaren::load_default_window_icon();
  ASSERT_TRUE(default_icon.ok()) << default_icon.error().message;
  ASSERT_EQ(sizes.size(), 6u);
  EXPECT_EQ(icons[2].rgba, default_icon->rgba);
}

}  // namespace
