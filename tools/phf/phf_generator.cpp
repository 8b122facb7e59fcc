#include "tolvaren/phf_generator.hpp"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_set>

namespace tolvaren::phf {
namespace {

using tarp::phf::Displacement;
using tarp::phf::KeyHashes;

// Tries to place every bucket under one seed. Buckets are placed largest first, since
// they are the hardest to fit while most slots are still free.
bool try_seed(std::span<const KeyHashes> hashes, MapParameters& out) {
  const std::size_t n = hashes.size();
  const std::size_t bucket_count = (n + kKeysPerBucket - 1) / kKeysPerBucket;

  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i)
    buckets[tarp::phf::bucket_of(hashes[i], bucket_count)].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  std::vector<std::size_t> key_of_slot(n, kFree);
  // Slots taken by the current attempt, stamped with the attempt's number, so that two
  // keys of one bucket landing in the same slot are seen without clearing anything.
  std::vector<std::uint64_t> attempt_of_slot(n, 0);
  std::uint64_t attempt = 0;
  std::vector<Displacement> displacements(bucket_count, Displacement{0, 0});
  std::vector<std::size_t> slots;

  for (const std::size_t b : order) {
    const std::vector<std::size_t>& members = buckets[b];
    if (members.empty()) break;  // Sorted by size: the rest are empty too.
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++attempt;
        slots.clear();
        bool fits = true;
        for (const std::size_t key : members) {
          const std::size_t slot = tarp::phf::slot_of(hashes[key], {d1, d2}, n);
          if (key_of_slot[slot] != kFree || attempt_of_slot[slot] == attempt) {
            fits = false;
            break;
          }
          attempt_of_slot[slot] = attempt;
          slots.push_back(slot);
        }
        if (!fits) continue;
        for (std::size_t i = 0; i < members.size(); ++i) key_of_slot[slots[i]] = members[i];
        displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return false;
  }
  out.displacements = std::move(displacements);
  out.key_of_slot = std::move(key_of_slot);
  return true;
}

}  // namespace

tarp::Result<MapParameters, GeneratorError> generate(std::span<const std::string_view> keys,
                                                     std::uint64_t first_seed,
                                                     std::size_t max_seeds) {
  {
    std::unordered_set<std::string_view> seen;
    for (const std::string_view key : keys) {
      if (!seen.insert(key).second) {
        return GeneratorError{GeneratorErrorKind::kDuplicateKey,
                              "duplicate key \"" + std::string(key) + "\""};
      }
    }
  }
  MapParameters params;
  if (keys.empty()) {
    params.seed = first_seed;
    return params;
  }
  std::vector<KeyHashes> hashes(keys.size());
  for (std::size_t attempt = 0; attempt < max_seeds; ++attempt) {
    // Successive seeds spread out so that each attempt hashes independently.
    const std::uint64_t seed = tarp::phf::mix64(first_seed + attempt);
    for (std::size_t i = 0; i < keys.size(); ++i) hashes[i] = tarp::phf::hash_key(seed, keys[i]);
    if (try_seed(hashes, params)) {
      params.seed = seed;
      return params;
    }
  }
  return GeneratorError{GeneratorErrorKind::kNoSeedFound,
                        "no perfect hash found for " + std::to_string(keys.size()) +
                            " keys after " + std::to_string(max_seeds) + " seeds"};
}

}  // namespace tolvaren::phf
