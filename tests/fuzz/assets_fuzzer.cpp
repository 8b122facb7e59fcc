// The embedded asset table looked up by any key, and the Brotli decoder on any bytes. A key
// the table finds is one of the listed entries and decodes completely.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_support.hpp"
#include "tarp/assets.hpp"
#include "tolvaren/context.hpp"

using tolvaren::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tarp::EmbeddedAssetTable table = tolvaren::embedded_asset_table();
  const std::string_view key = tolvaren::fuzz::as_text(data, size);

  const tarp::EmbeddedAsset* found = table.asset_map.find(key);
  bool listed = false;
  for (const auto& asset : tarp::list_assets(table)) listed = listed || asset.key == key;
  require((found != nullptr) == listed, "the map finds exactly the listed keys");
  require(tarp::read_asset(table, key).has_value() == listed, "a listed asset decodes");
  (void)tarp::hash_sources_for_page(table, key);

  // The same bytes as a Brotli stream: decoded or refused, never read out of bounds.
  (void)tarp::decode_brotli(std::span<const std::uint8_t>(data, size));
  return 0;
}
