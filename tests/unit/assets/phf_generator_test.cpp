// The perfect-hash generator: every key of a generated map has a slot of its own and
// is found through the real lookup; keys outside the set are never found.
#include "tolvaren/phf_generator.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "tarp/assets.hpp"

namespace {

// Pairs a key with its position in the input list, so a lookup can be checked against the index
// the key had before the generator placed it in a slot.
struct Entry {
  std::string_view key;
  std::size_t index;
};

// Makes a string of 1 to 24 spaces and then overwrites each character with a random pick from the
// alphabet.
std::string random_key(std::mt19937_64& rng) {
  // Short path-like keys with a narrow alphabet, so that many keys share prefixes.
  static constexpr char kAlphabet[] = "/abc.-_01";
  std::uniform_int_distribution<std::size_t> length(1, 24);
  // sizeof counts the terminating NUL, so the last usable index is sizeof minus 2; for the
  // nine-character alphabet, picks run from 0 to 8.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string key(length(rng), ' ');
  for (char& c : key) c = kAlphabet[pick(rng)];
  return key;
}

// Draws keys until the set holds count distinct ones, so repeated draws are dropped, and the
// result comes out sorted; the same seed always gives the same keys.
std::vector<std::string> random_key_set(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::set<std::string> keys;
  while (keys.size() < count) keys.insert(random_key(rng));
  return {keys.begin(), keys.end()};
}

TEST(PerfectHashGenerator, EveryKeyHasItsOwnSlotAndAbsentKeysMiss) {
  // Sizes run from a single key up to 10000, with several tiny counts and 4097, one past a power
  // of two.
  for (const std::size_t count : {1u, 2u, 3u, 5u, 6u, 31u, 100u, 1000u, 4097u, 10000u}) {
    SCOPED_TRACE("keys: " + std::to_string(count));
    // Seeding with count times 7919 gives each size its own key set, and the same set on every
    // run.
    const std::vector<std::string> owned = random_key_set(count, count * 7919);
    const std::vector<std::string_view> keys(owned.begin(), owned.end());

    auto params = tolvaren::phf::generate(keys);
    ASSERT_TRUE(params.ok()) << params.error().message;
    ASSERT_EQ(params->key_of_slot.size(), count);
    // One slot per key and no index placed twice means key_of_slot is a permutation of 0 to count
    // minus 1.
    std::set<std::size_t> placed(params->key_of_slot.begin(), params->key_of_slot.end());
    EXPECT_EQ(placed.size(), count) << "some key was placed twice, some not at all";

    std::vector<Entry> entries;
    // The entries are laid out in slot order, which is the order the map is given together with
    // the seed and displacements.
    for (const std::size_t key : params->key_of_slot) entries.push_back({keys[key], key});
    tarp::PerfectHashMap<Entry> map{params->seed, params->displacements, entries};
    for (std::size_t i = 0; i < count; ++i) {
      const Entry* found = map.find(keys[i]);
      ASSERT_NE(found, nullptr) << keys[i];
      EXPECT_EQ(found->index, i) << keys[i];
    }

    // Every probe ends in '#', which is not in the key alphabet, so no probe can be a member; the
    // assertion below still checks each one.
    std::mt19937_64 rng(count);
    const std::set<std::string> present(owned.begin(), owned.end());
    for (int probe = 0; probe < 2000; ++probe) {
      std::string absent = random_key(rng) + "#";
      ASSERT_EQ(present.count(absent), 0u);
      EXPECT_EQ(map.find(absent), nullptr) << absent;
    }
  }
}

TEST(PerfectHashGenerator, KeysDifferingOnlyInTrailingZeroBytesGetTheirOwnSlots) {
  // The (pointer, length) constructor keeps the embedded NULs, which a plain literal would cut off
  // at the first NUL, so the keys have lengths 1, 2 and 3.
  const std::string with_zero("a\0", 2), with_two_zeros("a\0\0", 3);
  const std::vector<std::string_view> keys = {"a", with_zero, with_two_zeros, "", "a\x01"};
  auto params = tolvaren::phf::generate(keys);
  ASSERT_TRUE(params.ok()) << params.error().message;
  std::vector<Entry> entries;
  for (const std::size_t key : params->key_of_slot) entries.push_back({keys[key], key});
  tarp::PerfectHashMap<Entry> map{params->seed, params->displacements, entries};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_NE(map.find(keys[i]), nullptr) << i;
    EXPECT_EQ(map.find(keys[i])->index, i);
  }
}

// A repeated key makes generation fail with kDuplicateKey, and the message must name the repeated
// key.
TEST(PerfectHashGenerator, RefusesDuplicateKeysByName) {
  const std::vector<std::string_view> keys = {"/a", "/b", "/a"};
  auto params = tolvaren::phf::generate(keys);
  ASSERT_FALSE(params.ok());
  EXPECT_EQ(params.error().kind, tolvaren::phf::GeneratorErrorKind::kDuplicateKey);
  EXPECT_NE(params.error().message.find("/a"), std::string::npos) << params.error().message;
}

// Generation succeeds with no keys at all, and the resulting map returns null even for the empty
// key.
TEST(PerfectHashGenerator, EmptyKeySetGivesAMapThatFindsNothing) {
  auto params = tolvaren::phf::generate({});
  ASSERT_TRUE(params.ok());
  tarp::PerfectHashMap<Entry> map{params->seed, params->displacements, {}};
  EXPECT_EQ(map.find(""), nullptr);
  EXPECT_EQ(map.find("/index.html"), nullptr);
}

}  // namespace
