// Reading from an asset table built over small fixtures: lookups, Brotli decoding and
// its failures, listing, and the hash sources of a page.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarp/assets.hpp"
#include "tolvaren/phf_generator.hpp"

namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
  // The buffer is sized for the encoder's worst case plus slack. BrotliEncoderCompress then
  // rewrites size to the bytes actually written, and resize trims to that length.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                    &size, out.data()));
  out.resize(size);
  return out;
}

// Raw bytes stored as-is, used as a stored stream that is not Brotli.
std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// A table over the given keys and stored bytes, laid out by the real generator.
class FixtureTable {
 public:
  // Lays the entries out in the generator's slot order, with slot i holding keys_[key_of_slot[i]]
  // and its bytes. The fixture keeps everything table_ is assembled from as members.
  FixtureTable(std::vector<std::string> keys, std::vector<std::vector<std::uint8_t>> stored)
      : keys_(std::move(keys)), stored_(std::move(stored)) {
    std::vector<std::string_view> views(keys_.begin(), keys_.end());
    auto params = tolvaren::phf::generate(views);
    EXPECT_TRUE(params.ok());
    for (const std::size_t k : params->key_of_slot) entries_.push_back({keys_[k], stored_[k]});
    displacements_ = params->displacements;
    // read_asset finds a key only through this seed and these displacements, which is why entries
    // must follow key_of_slot.
    table_.asset_map = {params->seed, displacements_, entries_};
  }

  tarp::EmbeddedAssetTable& table() { return table_; }

 private:
  std::vector<std::string> keys_;
  std::vector<std::vector<std::uint8_t>> stored_;
  std::vector<tarp::EmbeddedAsset> entries_;
  std::vector<tarp::phf::Displacement> displacements_;
  tarp::EmbeddedAssetTable table_;
};

// A page of over 5000 bytes, so a flip at the midpoint lands well inside the stream.
const std::string kPage = "<!doctype html><p>" + std::string(5000, 'x') + "</p>";

TEST(AssetTable, ReadsDecodeStoredStreamsAndFailuresAreNotFound) {
  const std::vector<std::uint8_t> page = compress(kPage);
  std::vector<std::uint8_t> corrupt = page;
  // Two flips, one in the middle and one at byte 1, near the stream header.
  corrupt[corrupt.size() / 2] ^= 0x5a;
  corrupt[1] ^= 0xff;
  const std::vector<std::uint8_t> truncated(page.begin(), page.end() - 3);
  std::vector<std::uint8_t> trailing = page;
  // A complete stream followed by one extra byte must also fail, not decode the valid prefix.
  trailing.push_back(0);

  FixtureTable fixture(
      {"/page.html", "/empty.txt", "/corrupt", "/truncated", "/trailing", "/raw"},
      {page, compress(""), corrupt, truncated, trailing, bytes("not brotli at all")});
  const auto& table = fixture.table();

  // Every failure, whether a bad stream or a key that is absent, shows up the same way as an empty
  // optional. Lookups are exact, so the missing slash, changed case, trailing space, "/" and ""
  // all miss.
  struct {
    const char* key;
    std::optional<std::string> expected;
  } cases[] = {
      {"/page.html", kPage},         {"/empty.txt", ""},          {"/corrupt", std::nullopt},
      {"/truncated", std::nullopt},  {"/trailing", std::nullopt}, {"/raw", std::nullopt},
      {"/missing", std::nullopt},    {"page.html", std::nullopt}, {"/PAGE.HTML", std::nullopt},
      {"/page.html ", std::nullopt}, {"/", std::nullopt},         {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = tarp::read_asset(table, c.key);
    if (c.expected) {
      ASSERT_TRUE(read.has_value()) << c.key;
      EXPECT_EQ(std::string(read->begin(), read->end()), *c.expected) << c.key;
    } else {
      EXPECT_FALSE(read.has_value()) << c.key;
    }
  }
}

TEST(AssetTable, EveryReadDecodesIntoANewBuffer) {
  FixtureTable fixture({"/page.html"}, {compress(kPage)});
  auto first = tarp::read_asset(fixture.table(), "/page.html");
  auto second = tarp::read_asset(fixture.table(), "/page.html");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  // Distinct data pointers show that each read returns its own buffer.
  EXPECT_NE(first->data(), second->data());
  (*first)[0] = 'X';  // Changing one read leaves the next untouched.
  // '<' is the first byte of kPage, still present in a fresh read after the first read was
  // changed.
  EXPECT_EQ((*tarp::read_asset(fixture.table(), "/page.html"))[0], '<');
}

TEST(AssetTable, EmptyTableFindsNothing) {
  // A default-constructed table has no entries and no hash sources, and every query comes back
  // empty.
  const tarp::EmbeddedAssetTable empty;
  EXPECT_FALSE(tarp::read_asset(empty, "/index.html").has_value());
  EXPECT_TRUE(tarp::list_assets(empty).empty());
  EXPECT_TRUE(tarp::hash_sources_for_page(empty, "/index.html").empty());
}

TEST(AssetTable, ListGivesStoredBytesInSlotOrder) {
  const auto a = compress("aaa"), b = compress("bbb");
  FixtureTable fixture({"/a", "/b"}, {a, b});
  const auto listed = tarp::list_assets(fixture.table());
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& asset : listed) {
    // Checked by key because the slot order comes from the generator, not from the order the keys
    // were given.
    const auto& expected = asset.key == "/a" ? a : b;
    EXPECT_TRUE(std::equal(asset.compressed.begin(), asset.compressed.end(), expected.begin(),
                           expected.end()))
        << asset.key << " is listed with its stored, still compressed bytes";
  }
}

TEST(AssetTable, PageHashSourcesComeBeforeTheSharedOnes) {
  static constexpr tarp::CspHashSource kShared[] = {"'sha256-shared'"};
  static constexpr tarp::CspHashSource kPageOwn[] = {"'sha256-one'", "'sha256-two'"};
  const std::vector<std::string_view> keys = {"/index.html"};
  auto params = tolvaren::phf::generate(keys);
  ASSERT_TRUE(params.ok());
  const tarp::PageHashSources pages[] = {{"/index.html", kPageOwn}};

  tarp::EmbeddedAssetTable table;
  table.shared_hash_sources = kShared;
  // The page hash table is laid out over the single key "/index.html", with pages in that key's
  // slot.
  table.page_hash_table = {params->seed, params->displacements, pages};
  EXPECT_EQ(tarp::hash_sources_for_page(table, "/index.html"),
            (std::vector<tarp::CspHashSource>{"'sha256-one'", "'sha256-two'", "'sha256-shared'"}));
  // A page absent from the page table still gets the shared sources.
  EXPECT_EQ(tarp::hash_sources_for_page(table, "/other.html"),
            (std::vector<tarp::CspHashSource>{"'sha256-shared'"}));
}

TEST(AssetTable, BoxedTableAnswersThroughTheInterface) {
  FixtureTable fixture({"/page.html"}, {compress(kPage)});
  // EmbeddedAssets wraps the table behind the Assets interface. The fixture sets no hash sources,
  // hence the empty result below.
  std::unique_ptr<tarp::Assets> boxed = std::make_unique<tarp::EmbeddedAssets>(fixture.table());
  const auto read = boxed->read_asset("/page.html");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), kPage.size());
  EXPECT_EQ(boxed->list_assets().size(), 1u);
  EXPECT_TRUE(boxed->hash_sources_for_page("/page.html").empty());
}

}  // namespace
