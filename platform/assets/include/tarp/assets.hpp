// The files embedded into the program at build time (the built-in pages and their
// pictures), kept Brotli-compressed in static perfect-hash maps and decoded on each read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarp/perfect_hash.hpp"

namespace tarp {

class Application;

// A static, read-only map from text keys to entries, generated at build time so that
// every key has a slot of its own: a lookup is one hash and one key comparison.
// `Entry` has a member `std::string_view key`.
template <typename Entry>
struct PerfectHashMap {
  std::uint64_t key_seed = 0;
  std::span<const phf::Displacement> displacements;  // One pair per bucket.
  std::span<const Entry> entries;                    // In slot order.

  const Entry* find(std::string_view key) const {
    if (entries.empty() || displacements.empty()) return nullptr;
    const phf::KeyHashes hashes = phf::hash_key(key_seed, key);
    const phf::Displacement d = displacements[phf::bucket_of(hashes, displacements.size())];
    const Entry& entry = entries[phf::slot_of(hashes, d, entries.size())];
    if (entry.key.size() != key.size() || entry.key != key) return nullptr;
    return &entry;
  }
};

// One embedded file: its path in the frontend folder with a leading "/", and its bytes
// as one Brotli stream.
struct EmbeddedAsset {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

// A content-security-policy hash source, e.g. "'sha256-...'".
using CspHashSource = std::string_view;

// The hash sources of one HTML asset.
struct PageHashSources {
  std::string_view key;
  std::span<const CspHashSource> sources;
};

// The embedded files and the hash sources of their pages. Holds references to static
// data only: copying it is cheap and it never owns or frees anything.
struct EmbeddedAssetTable {
  PerfectHashMap<EmbeddedAsset> asset_map;
  std::span<const CspHashSource> shared_hash_sources;  // Apply to every page.
  PerfectHashMap<PageHashSources> page_hash_table;
};

// Does nothing: embedded assets need no set-up with the application.
void prepare_assets(const EmbeddedAssetTable& table, Application& app);

// The decoded bytes of `key` in a new buffer, or nothing when the key is not in the
// table or its stream does not decode completely. Nothing is cached.
std::optional<std::vector<std::uint8_t>> read_asset(const EmbeddedAssetTable& table,
                                                    std::string_view key);

// Every entry with its stored (compressed) bytes, in the map's slot order.
std::span<const EmbeddedAsset> list_assets(const EmbeddedAssetTable& table);

// The page's own hash sources followed by the shared ones.
std::vector<CspHashSource> hash_sources_for_page(const EmbeddedAssetTable& table,
                                                 std::string_view key);

// Decodes one complete Brotli stream; nothing when it is corrupt or cut short, or when
// Brotli's decoder library, loaded at the first decode, cannot be loaded.
std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stream);

// Loads Brotli's decoder from `file` instead of the system's library. Only a call before the
// first decode in the process has an effect; tests use it to see reads fail without Brotli.
void use_brotli_library(std::string file);

// The platform's interface to a set of assets.
class Assets {
 public:
  virtual ~Assets() = default;
  virtual void prepare_assets(Application& app) = 0;
  virtual std::optional<std::vector<std::uint8_t>> read_asset(std::string_view key) const = 0;
  virtual std::span<const EmbeddedAsset> list_assets() const = 0;
  virtual std::vector<CspHashSource> hash_sources_for_page(std::string_view key) const = 0;
};

// An embedded asset table in a heap box of its own, reached through `Assets`.
class EmbeddedAssets final : public Assets {
 public:
  explicit EmbeddedAssets(const EmbeddedAssetTable& table) : table_(table) {}

  void prepare_assets(Application& app) override { tarp::prepare_assets(table_, app); }
  std::optional<std::vector<std::uint8_t>> read_asset(std::string_view key) const override {
    return tarp::read_asset(table_, key);
  }
  std::span<const EmbeddedAsset> list_assets() const override { return tarp::list_assets(table_); }
  std::vector<CspHashSource> hash_sources_for_page(std::string_view key) const override {
    return tarp::hash_sources_for_page(table_, key);
  }

  const EmbeddedAssetTable& table() const { return table_; }

 private:
  EmbeddedAssetTable table_;
};

}  // namespace tarp
