// Every vector of the public minisign conformance data, read in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "minisign.hpp"

namespace tarp::minisign {
namespace {

// Uses the directory named by the environment variable when it is set, and otherwise a path
// relative to the working directory. The trailing "minisign/" lets callers append file names
// directly.
std::string folder() {
  const char* root = std::getenv("TOLVAREN_CONFORMANCE_DIR");
  return std::string(root ? root : "../shared/conformance") + "/minisign/";
}

// Binary mode keeps CR bytes, so CRLF vectors reach verify as written. A missing file records a
// failed expectation and yields an empty string, so the test goes on and then fails on the
// content.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Views the string's bytes without copying them. A temporary string has to be used within the same
// full expression, as the nested read_file calls are.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(MinisignVectors, EveryVectorGivesItsExpectedResult) {
  const auto vectors = nlohmann::json::parse(read_file(folder() + "vectors.json"));
  // 33 equals the 17 valid and 16 invalid counted below, so a short file fails here.
  ASSERT_GE(vectors.at("vectors").size(), 33u);
  int valid = 0;
  int invalid = 0;
  for (const auto& v : vectors.at("vectors")) {
    const std::string id = v.at("id");
    const std::string message = read_file(folder() + v.at("message").get<std::string>());
    const std::string signature = read_file(folder() + v.at("signature").get<std::string>());
    const std::string key = read_file(folder() + v.at("public_key").get<std::string>());
    VerifyOptions options;
    // "-H" is the only flag recognised, and it sets require_prehashed; any other flag stops the
    // test.
    for (const auto& flag : v.at("verify_flags")) {
      ASSERT_EQ(flag, "-H") << id << ": unknown flag";
      options.require_prehashed = true;
    }
    // The two implementation-defined vectors (CRLF line ends, no final line end) are accepted,
    // as minisign 0.11 accepts them.
    std::string expected = v.at("expected");
    if (expected == "implementation-defined") expected = "valid";
    auto result = verify(bytes_of(message), signature, key, options);
    if (expected == "valid") {
      ++valid;
      EXPECT_TRUE(result.ok()) << id << ": " << result.error().message;
    } else {
      ++invalid;
      EXPECT_FALSE(result.ok()) << id << " verified";
    }
  }
  // These counts include the implementation-defined vectors, which are counted as valid.
  EXPECT_EQ(valid, 17);
  EXPECT_EQ(invalid, 16);
}

// Each refusal for its own reason, in minisign's order of checks.
TEST(MinisignVectors, RefusalsNameTheirReason) {
  struct Case {
    const char* message;
    const char* signature;
    const char* key;
    bool require_prehashed;
    ErrorKind kind;
  };
  // Each row differs from the good hello.txt signature in one respect, so the error kind shows
  // which check rejects it.
  const Case cases[] = {
      {"hello.txt", "hello.txt.minisig", "other.pub", false, ErrorKind::kKeyIdMismatch},
      {"hello.txt", "hello.txt.minisig", "signer-keyid-with-other-key.pub", false,
       ErrorKind::kSignatureMismatch},
      {"hello-altered.txt", "hello.txt.minisig", "signer.pub", false,
       ErrorKind::kSignatureMismatch},
      {"hello.txt", "hello.txt.tampered-trusted-comment.minisig", "signer.pub", false,
       ErrorKind::kCommentSignatureMismatch},
      {"hello.txt", "hello.txt.alg-unknown.minisig", "signer.pub", false,
       ErrorKind::kUnsupportedAlgorithm},
      {"hello.txt", "hello.txt.truncated-two-lines.minisig", "signer.pub", false,
       ErrorKind::kInvalidSignature},
      {"hello.txt", "hello.txt.truncated-sigline.minisig", "signer.pub", false,
       ErrorKind::kInvalidSignature},
      {"hello.txt", "hello.txt.legacy.minisig", "signer.pub", true, ErrorKind::kLegacySignature},
  };
  for (const auto& c : cases) {
    auto result = verify(bytes_of(read_file(folder() + "messages/" + c.message)),
                         read_file(folder() + "signatures/" + c.signature),
                         read_file(folder() + "keys/" + c.key), {c.require_prehashed});
    ASSERT_FALSE(result.ok()) << c.signature;
    EXPECT_EQ(result.error().kind, c.kind) << c.signature << ": " << result.error().message;
  }
}

TEST(MinisignVectors, TrustedCommentAndKeyLineAlone) {
  const std::string key_file = read_file(folder() + "keys/signer.pub");
  // Everything up to and including the first newline is dropped, leaving the key line alone.
  const std::string key_line = key_file.substr(key_file.find('\n') + 1);
  auto result = verify(bytes_of(read_file(folder() + "messages/hello.txt")),
                       read_file(folder() + "signatures/hello.txt.custom.minisig"), key_line);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->trusted_comment, "custom trusted comment: release 1.2.3");
  // prehashed is true because this signature covers a hash of the data.
  EXPECT_TRUE(result->prehashed);
}

// The data in pieces gives what the data at once gives, for every vector that the pieces can
// carry (a legacy signature needs its data at once).
TEST(MinisignVectors, DataInPiecesGivesTheSameResult) {
  const auto vectors = nlohmann::json::parse(read_file(folder() + "vectors.json"));
  int prehashed = 0;
  for (const auto& v : vectors.at("vectors")) {
    const std::string id = v.at("id");
    const std::string message = read_file(folder() + v.at("message").get<std::string>());
    const std::string signature = read_file(folder() + v.at("signature").get<std::string>());
    const std::string key = read_file(folder() + v.at("public_key").get<std::string>());
    // A non-empty flag list can only be "-H", so these options match the ones in the first test.
    const VerifyOptions options{!v.at("verify_flags").empty()};
    const auto whole = verify(bytes_of(message), signature, key, options);
    for (std::size_t piece : {1u, 7u, 4096u}) {
      // prepare reads the signature and key before any data arrives, and a failure here must match
      // a failure of the whole verify.
      auto check = prepare(signature, key, options);
      if (!check) {
        EXPECT_FALSE(whole.ok()) << id;
        break;
      }
      // A legacy signature covers the data itself, so a check that has received no data must fail
      // at finish.
      if (!check->prehashed()) {
        EXPECT_FALSE(check->finish().ok()) << id << ": a legacy signature without its data";
        break;
      }
      ++prehashed;
      const auto data = bytes_of(message);
      // The last piece may be shorter: for a 10-byte message with pieces of 7, update gets 7 bytes
      // and then 3.
      for (std::size_t at = 0; at < data.size(); at += piece) {
        check->update(data.subspan(at, std::min(piece, data.size() - at)));
      }
      const auto pieces = check->finish();
      ASSERT_EQ(pieces.ok(), whole.ok()) << id << " in pieces of " << piece;
      if (pieces.ok()) {
        EXPECT_EQ(pieces->trusted_comment, whole->trusted_comment) << id;
      } else {
        EXPECT_EQ(pieces.error().kind, whole.error().kind) << id;
      }
    }
  }
  // The counter rises once per piece size, so a value above 30 means more than ten vectors took
  // the piece path.
  EXPECT_GT(prehashed, 30);
}

// A public-key file's first line is a free comment, as minisign reads it: whatever it holds,
// the key is on the second line. Each row was checked against minisign 0.11 (-V -p).
TEST(MinisignVectors, KeyFileFirstLineIsAFreeComment) {
  const std::string file = read_file(folder() + "keys/signer.pub");
  // Takes the second line without its line end: the text from just after the first newline up to
  // the next one.
  const std::string key =
      file.substr(file.find('\n') + 1, file.find('\n', file.find('\n') + 1) - file.find('\n') - 1);
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"minisign's own", file, true},
      {"edited comment", "edited first line\n" + key + "\n", true},
      {"empty comment", "\n" + key + "\n", true},
      {"byte-order mark", "\xEF\xBB\xBFuntrusted comment: x\n" + key + "\n", true},
      {"NUL in the comment", std::string("c\0x\n", 4) + key + "\n", true},
      {"carriage return in the comment", "c\rx\n" + key + "\n", true},
      {"CRLF", "c\r\n" + key + "\r\n", true},
      {"no final line end", "c\n" + key, true},
      {"a line after the key", "c\n" + key + "\nextra\n", true},
      {"key line alone", key + "\n", true},
      {"empty line before the key", "c\n\n" + key + "\n", false},
      {"space after the key", "c\n" + key + " \n", false},
      {"space before the key", "c\n " + key + "\n", false},
      {"comment alone", "untrusted comment: x\n", false},
      {"nothing", "", false},
  };
  const std::string message = read_file(folder() + "messages/hello.txt");
  const std::string signature = read_file(folder() + "signatures/hello.txt.minisig");
  for (const auto& c : cases) {
    // Default options apply, so only the key text changes between rows.
    auto result = verify(bytes_of(message), signature, c.text);
    EXPECT_EQ(result.ok(), c.ok) << c.name << (result.ok() ? "" : ": " + result.error().message);
    if (!result.ok()) {
      // Every refusal in this table must be kInvalidPublicKey, so a bad key-file layout never
      // shows up as a signature error.
      EXPECT_EQ(result.error().kind, ErrorKind::kInvalidPublicKey) << c.name;
    }
  }
}

TEST(MinisignVectors, MalformedPublicKeysAreRefused) {
  // Each of these key texts must be refused with kInvalidPublicKey.
  for (const char* key : {"", "untrusted comment: x\n", "untrusted comment: x\nnot base64!\n",
                          "untrusted comment: x\nRWROa49ljZJRdJM94rLu99PJVaiq0IIkcqc2sQYW8QJP\n"}) {
    auto result = verify(bytes_of("hello world\n"),
                         read_file(folder() + "signatures/hello.txt.minisig"), key);
    ASSERT_FALSE(result.ok()) << key;
    EXPECT_EQ(result.error().kind, ErrorKind::kInvalidPublicKey) << key;
  }
}

}  // namespace
}  // namespace tarp::minisign
