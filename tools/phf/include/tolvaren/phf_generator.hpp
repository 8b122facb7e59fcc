// Chooses the parameters of a hash-and-displace perfect-hash map for a set of keys at
// build time, so that every key gets a slot of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tarp/perfect_hash.hpp"
#include "tarp/result.hpp"

namespace tolvaren::phf {

enum class GeneratorErrorKind {
  kDuplicateKey,  // Two keys are equal, so no map can hold both.
  kNoSeedFound,   // Every seed tried left some keys sharing a slot.
};
using GeneratorError = tarp::Error<GeneratorErrorKind>;

struct MapParameters {
  std::uint64_t seed = 0;
  std::vector<tarp::phf::Displacement> displacements;  // One pair per bucket.
  std::vector<std::size_t> key_of_slot;  // Index into the keys of the key in each slot.
};

// Average number of keys per bucket: fewer buckets keep the map small, more make the
// search for displacements quicker.
inline constexpr std::size_t kKeysPerBucket = 5;

// Finds a seed and one displacement pair per bucket that place every key in its own
// slot (as many slots as keys). Tries `max_seeds` seeds from `first_seed` on.
[[nodiscard]] tarp::Result<MapParameters, GeneratorError> generate(
    std::span<const std::string_view> keys, std::uint64_t first_seed = 0x746f6c766172656eULL,
    std::size_t max_seeds = 64);

}  // namespace tolvaren::phf
