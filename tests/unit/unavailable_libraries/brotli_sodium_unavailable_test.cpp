// Without Brotli's decoder an embedded file does not decode, and without libsodium an update
// is not verified: both fail as values, saying why, and nothing crashes.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "minisign.hpp"
#include "tarp/assets.hpp"

namespace {

// Before any test: the files are read at each library's first use only.
class AbsentLibraries : public ::testing::Environment {
 public:
  void SetUp() override {
    tarp::use_brotli_library("libbrotlidec-absent.so.0");
    tarp::minisign::use_sodium_library("libsodium-absent.so.0");
  }
};
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new AbsentLibraries);

TEST(AbsentBrotli, AValidStreamDoesNotDecode) {
  const std::string text = "<!doctype html><title>Tolvaren</title>";
  std::vector<std::uint8_t> stream(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = stream.size();
  ASSERT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                    &size, stream.data()));
  stream.resize(size);
  EXPECT_FALSE(tarp::decode_brotli(stream).has_value());
  // Again, after the failed load.
  EXPECT_FALSE(tarp::decode_brotli(stream).has_value());
}

TEST(AbsentSodium, VerificationFailsSayingSo) {
  const std::vector<std::uint8_t> data = {'p', 'k', 'g'};
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto verified = tarp::minisign::verify(data, "untrusted comment: x\nRUQ=\n", "RWQ=");
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().kind, tarp::minisign::ErrorKind::kSignatureMismatch);
    EXPECT_EQ(
        verified.error().message.rfind("libsodium could not be loaded: libsodium-absent.so.0", 0),
        0u)
        << verified.error().message;
  }
  EXPECT_FALSE(tarp::minisign::base64_decode("AAAA").has_value());
}

}  // namespace
