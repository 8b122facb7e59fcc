// The hash of the build-time perfect-hash maps (hash and displace). The generator that
// chooses a map's parameters and the lookup share these functions, so both always land
// a key in the same slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarp::phf {

// The three values a key's hash is split into: `bucket` picks the key's displacement
// pair, `f1` and `f2` combine with that pair into the key's slot.
struct KeyHashes {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

// The displacement pair of one bucket.
struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

// The 64-bit finaliser of SplitMix64: every input bit reaches every output bit.
constexpr std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// Hashes the key's bytes (no prefix, no terminator) under `seed`: a multiply-xor round
// per 8-byte chunk, then one full mix. The length enters only the final mix, so keys
// that differ only by trailing zero bytes still differ.
inline KeyHashes hash_key(std::uint64_t seed, std::string_view key) {
  constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ULL;
  std::uint64_t h = seed;
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, key.data() + i, 8);
    h = (h ^ chunk) * kMultiplier;
    h ^= h >> 32;
  }
  if (i < key.size()) {
    // The last 1 to 7 bytes, little-endian, without a call to memcpy of unknown length.
    std::uint64_t chunk = 0;
    for (std::size_t j = i; j < key.size(); ++j) {
      chunk |= static_cast<std::uint64_t>(static_cast<unsigned char>(key[j])) << (8 * (j - i));
    }
    h = (h ^ chunk) * kMultiplier;
    h ^= h >> 32;
  }
  h = mix64(h ^ static_cast<std::uint64_t>(key.size()));
  // The bucket comes from the high half of a further product, which depends on every bit
  // of h, so it is not tied to f1 and f2.
  const std::uint64_t g = (h ^ (h >> 29)) * 0xd6e8feb86659fd93ULL;
  return {static_cast<std::uint32_t>(g >> 32), static_cast<std::uint32_t>(h),
          static_cast<std::uint32_t>(h >> 32)};
}

// The bucket of a key among `buckets` (at most 2^32): the high half of a 32 × 32-bit
// product, which spreads like a remainder without a division.
constexpr std::size_t bucket_of(const KeyHashes& k, std::size_t buckets) {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(k.bucket) * buckets) >> 32);
}

// The slot of a key with hashes `k` under its bucket's displacement `d`, in a table of
// `slots` entries. d1 and d2 are below `slots`, so nothing overflows 64 bits.
constexpr std::size_t slot_of(const KeyHashes& k, Displacement d, std::size_t slots) {
  const std::uint64_t mixed = static_cast<std::uint64_t>(k.f1) * d.d1 + k.f2 + d.d2;
  return static_cast<std::size_t>(mixed % slots);
}

}  // namespace tarp::phf
