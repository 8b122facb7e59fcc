// The embedded asset table generated from the frontend folder.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tarp/assets.hpp"
#include "test_support.hpp"
#include "tolvaren/context.hpp"

namespace {

// The table is built once and shared by every test.
const tarp::EmbeddedAssetTable& table() {
  static const tarp::EmbeddedAssetTable value = tolvaren::embedded_asset_table();
  return value;
}

// Only exact byte matches hit: no leading slash is added, case is not folded, trailing or doubled
// slashes are not normalised, and "/" does not map to index.html.
TEST(EmbeddedAssets, LookupsHitOnlyExactKeys) {
  struct {
    const char* key;
    bool found;
  } cases[] = {
      {"/index.html", true},
      {"/icon.png", true},
      {"index.html", false},
      {"icon.png", false},
      {"/INDEX.HTML", false},
      {"/Icon.png", false},
      {"/", false},
      {"", false},
      {"/index.htm", false},
      {"/index.html/", false},
      {"//index.html", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tarp::read_asset(table(), c.key).has_value(), c.found) << c.key;
}

// Each read must equal the file in the frontend folder and come in its own buffer.
TEST(EmbeddedAssets, ReadsGiveTheFrontendFilesInSeparateBuffers) {
  for (const char* name : {"index.html", "icon.png"}) {
    const std::vector<std::uint8_t> file = context_test::frontend_file(name);
    ASSERT_FALSE(file.empty()) << "set TOLVAREN_CONFIG; " << name;
    auto first = tarp::read_asset(table(), std::string("/") + name);
    auto second = tarp::read_asset(table(), std::string("/") + name);
    ASSERT_TRUE(first && second) << name;
    EXPECT_EQ(*first, file) << name;
    EXPECT_EQ(*second, file) << name;
    // Different data pointers show that the second read did not reuse the first buffer's storage.
    EXPECT_NE(first->data(), second->data()) << name;
  }
}

// 33 bytes cover the 8-byte signature and the whole IHDR chunk: 4 bytes of length, 4 of type, 13
// of data and 4 of CRC.
TEST(EmbeddedAssets, IconIsA512SquareRgbPngWithoutInterlace) {
  const auto icon = tarp::read_asset(table(), "/icon.png");
  ASSERT_TRUE(icon.has_value());
  ASSERT_GE(icon->size(), 33u);
  const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), icon->begin()));
  // IHDR: length 13, type, width, height, bit depth, colour type, compression, filter, interlace.
  const auto& b = *icon;
  EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "IHDR");
  // Reads four bytes big-endian, the byte order PNG stores integers in.
  const auto u32 = [&](std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
  };
  EXPECT_EQ(u32(16), 512u);
  EXPECT_EQ(u32(20), 512u);
  EXPECT_EQ(b[24], 8) << "bit depth";
  EXPECT_EQ(b[25], 2) << "colour type RGB, no alpha";
  EXPECT_EQ(b[28], 0) << "not interlaced";
}

// Each listed asset must decode as one Brotli stream to the file of the same name, found by
// dropping the key's leading slash.
TEST(EmbeddedAssets, ListHoldsEveryFileStoredCompressed) {
  const auto listed = tarp::list_assets(table());
  std::set<std::string_view> keys;
  for (const auto& asset : listed) {
    keys.insert(asset.key);
    const auto decoded = tarp::decode_brotli(asset.compressed);
    ASSERT_TRUE(decoded.has_value()) << asset.key << " is not stored as one Brotli stream";
    EXPECT_EQ(*decoded, context_test::frontend_file(std::string(asset.key.substr(1)))) << asset.key;
  }
  EXPECT_EQ(keys, (std::set<std::string_view>{"/icon.png", "/index.html"}));
  EXPECT_EQ(listed.size(), 2u);
}

// An unknown page and the empty key must also give an empty list.
TEST(EmbeddedAssets, NoPageHasHashSources) {
  for (const char* key : {"/index.html", "/icon.png", "/other.html", ""}) {
    EXPECT_TRUE(tarp::hash_sources_for_page(table(), key).empty()) << key;
  }
}

}  // namespace
