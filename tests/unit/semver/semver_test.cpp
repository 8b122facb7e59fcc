// Semantic versions: the examples of the Semantic Versioning 2.0.0 text, and inputs
// checked against the text's own suggested regular expression.
#include "tarp/semver.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

namespace {

// Reads the conformance data named by TOLVAREN_CONFORMANCE_DIR. A missing variable or unopenable
// file gives a null JSON value, which SetUp turns into a failed assertion naming the variable;
// malformed JSON makes parse throw.
nlohmann::json load_examples() {
  const char* dir = std::getenv("TOLVAREN_CONFORMANCE_DIR");
  if (dir == nullptr) return nullptr;
  std::ifstream in(std::string(dir) + "/semver/semver-2.0.0-spec-examples.json");
  if (!in) return nullptr;
  return nlohmann::json::parse(in);
}

class SemVerExamples : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = load_examples();
    ASSERT_FALSE(data_.is_null()) << "set TOLVAREN_CONFORMANCE_DIR to the conformance data";
  }

  // Parses text expected to be valid. On failure it records the error message and returns a
  // default SemVer, so the calling test goes on and reports further rows.
  static tarp::SemVer parse(const std::string& text) {
    auto v = tarp::parse_semver(text);
    EXPECT_TRUE(v.ok()) << text << ": " << (v.ok() ? "" : v.error().message);
    return v.ok() ? *v : tarp::SemVer{};
  }

  nlohmann::json data_;
};

// Each pair must compare as its expected value, swapping the arguments must negate that value, and
// a < b is asserted for every pair, so the data are expected to list the lower version first.
TEST_F(SemVerExamples, PrecedencePairsOrderBothWays) {
  ASSERT_EQ(data_["precedence_pairs"].size(), 37u);
  for (const auto& pair : data_["precedence_pairs"]) {
    const std::string a = pair["a"], b = pair["b"];
    const tarp::SemVer va = parse(a), vb = parse(b);
    EXPECT_EQ(tarp::compare_precedence(va, vb), pair["expected"].get<int>()) << a << " vs " << b;
    EXPECT_EQ(tarp::compare_precedence(vb, va), -pair["expected"].get<int>()) << b << " vs " << a;
    EXPECT_TRUE(va < vb) << a << " < " << b;
  }
}

TEST_F(SemVerExamples, ChainsAreStrictlyIncreasing) {
  for (const auto& chain : data_["precedence_chains"]) {
    const auto& items = chain["chain"];
    // i + 1 < size rather than i < size - 1 avoids an unsigned wrap on an empty chain; each
    // neighbouring pair must be strictly increasing.
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
      EXPECT_LT(parse(items[i]), parse(items[i + 1])) << items[i] << " < " << items[i + 1];
    }
  }
}

TEST_F(SemVerExamples, ValidVersionsParseAndRoundTrip) {
  for (const char* group : {"valid_prerelease_examples", "valid_build_metadata_examples"}) {
    for (const auto& text : data_[group]["versions"]) {
      // to_string of a parsed version must reproduce the input text exactly, prerelease and build
      // parts included.
      EXPECT_EQ(parse(text).to_string(), text.get<std::string>());
    }
  }
}

TEST_F(SemVerExamples, BuildMetadataDoesNotChangePrecedence) {
  for (const auto& item : data_["valid_build_metadata_examples"]["versions"]) {
    const std::string text = item;
    const tarp::SemVer with_build = parse(text);
    // find gives npos when there is no '+', and substr then keeps the whole text. Because equality
    // is asserted false, every item here is expected to carry build metadata.
    const tarp::SemVer without = parse(text.substr(0, text.find('+')));
    EXPECT_EQ(tarp::compare_precedence(with_build, without), 0) << text;
    EXPECT_FALSE(with_build == without) << text << ": equality still sees the build";
  }
}

TEST_F(SemVerExamples, NotSemanticVersionsAreRefused) {
  for (const auto& text : data_["not_semantic_versions"]["versions"]) {
    EXPECT_FALSE(tarp::parse_semver(text.get<std::string>()).ok()) << text;
  }
}

// The parser accepts exactly what the suggested regular expression matches.
TEST_F(SemVerExamples, AcceptsExactlyWhatTheSuggestedRegexMatches) {
  // The expression comes from the data file. Each input's parse result must agree with
  // regex_match, which must match the whole string; the refused inputs include spaces, doubled
  // dots, leading zeros, a doubled '+' and a non-ASCII letter.
  const std::regex grammar(
      data_["suggested_regexes"]["numbered_groups_ecmascript"].get<std::string>(),
      std::regex::ECMAScript);
  const char* inputs[] = {
      "0.0.0", "1.2.3", "10.20.30", "1.1.2-prerelease+meta", "1.0.0-alpha.beta.1",
      "1.0.0-0A.is.legal", "1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay",
      "2.0.0+build.1848", "1.0.0-0.3.7", "1.0.0+0.build.1-rc.10000aaa-kk-0.1", "1.0.0-x-y-z.--",
      "1.0.0-rc.1+build.00", "1.0.0-00a",
      // Refused:
      "", "1", "1.2", "1.2.3.4", "01.1.1", "1.01.1", "1.1.01", "1.2.3-0123", "1.2.3-0123.0",
      "1.2.3-", "1.2.3+", "1.2.3-alpha..1", "1.2.3+build..1", "1.2.3-alpha_beta", "+invalid",
      "-invalid", "1.2.3-+", "1.2.3.DEV", "1.2-SNAPSHOT", " 1.2.3", "1.2.3 ", "1.2.-3",
      "1.2.3----RC-SNAPSHOT.12.09.1--..12+788", "9.8.7+meta+meta", "1.0.0-é"};
  for (const std::string input : inputs) {
    EXPECT_EQ(tarp::parse_semver(input).ok(), std::regex_match(input, grammar))
        << '"' << input << '"';
  }
}

TEST(SemVer, ParsesItsParts) {
  auto v = tarp::parse_semver("0.2.1");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 1u);
  EXPECT_TRUE(v->prerelease.empty());
  EXPECT_TRUE(v->build.empty());

  auto w = tarp::parse_semver("1.0.0-x.7.z.92+exp.sha.5114f85");
  ASSERT_TRUE(w.ok());
  ASSERT_EQ(w->prerelease.size(), 4u);
  EXPECT_TRUE(w->prerelease[1].is_numeric());
  EXPECT_FALSE(w->prerelease[2].is_numeric());
  EXPECT_EQ(w->build, (std::vector<std::string>{"exp", "sha", "5114f85"}));
}

// A core with two numbers gives kInvalidCore, and a number one above the 64-bit maximum gives
// kNumberTooLarge. A leading zero gives kLeadingZero both in the core and in a numeric prerelease
// identifier.
TEST(SemVer, ErrorKindsNameTheFault) {
  struct {
    const char* input;
    tarp::SemVerErrorKind kind;
  } cases[] = {
      {"", tarp::SemVerErrorKind::kEmpty},
      {"1.2", tarp::SemVerErrorKind::kInvalidCore},
      {"1.02.3", tarp::SemVerErrorKind::kLeadingZero},
      {"18446744073709551616.0.0", tarp::SemVerErrorKind::kNumberTooLarge},
      {"1.2.3-a..b", tarp::SemVerErrorKind::kInvalidPrerelease},
      {"1.2.3-01", tarp::SemVerErrorKind::kLeadingZero},
      {"1.2.3+a_b", tarp::SemVerErrorKind::kInvalidBuildMetadata},
  };
  for (const auto& c : cases) {
    auto v = tarp::parse_semver(c.input);
    ASSERT_FALSE(v.ok()) << c.input;
    EXPECT_EQ(v.error().kind, c.kind) << c.input << ": " << v.error().message;
  }
}

TEST(SemVer, LargestNumbersCompareNumerically) {
  // 18446744073709551615 is the largest 64-bit unsigned value, so it parses. It must still compare
  // above 9.0.0 by number rather than as text, where "1" sorts before "9".
  auto big = tarp::parse_semver("18446744073709551615.0.0");
  auto small = tarp::parse_semver("9.0.0");
  ASSERT_TRUE(big.ok());
  ASSERT_TRUE(small.ok());
  EXPECT_GT(*big, *small);
}

}  // namespace
