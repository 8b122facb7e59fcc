// Verification of minisign signatures (Ed25519 over the file, or over its BLAKE2b-512 hash),
// in minisign's own order: the signature file's lines and exact sizes, the algorithm, the key
// id, the signature, then the global signature over signature and trusted comment.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tarp/result.hpp"

namespace tarp::minisign {

enum class ErrorKind {
  kInvalidPublicKey,          // Not a minisign public key (comment, Base64, size, algorithm).
  kInvalidSignature,          // Not a minisign signature file (lines, Base64, sizes).
  kUnsupportedAlgorithm,      // Neither "Ed" nor "ED".
  kLegacySignature,           // "Ed" where a prehashed signature is required.
  kKeyIdMismatch,             // Signed by another key.
  kSignatureMismatch,         // The Ed25519 signature does not match the data.
  kCommentSignatureMismatch,  // The global signature does not match signature and comment.
};
using VerifyError = Error<ErrorKind>;

struct VerifyOptions {
  bool require_prehashed = false;  // minisign -H
};

// A verified signature: what its trusted comment says (the text after "trusted comment: ").
struct Verified {
  std::string trusted_comment;
  bool prehashed = false;
};

// The checks that come before the data, passed: the public key, the signature file, the
// algorithm, the refusal of a legacy signature when a prehashed one is required, and the key
// id. What is left is the data: all at once, or (a prehashed signature) piece by piece.
class SignatureCheck {
 public:
  SignatureCheck(SignatureCheck&& other) noexcept;
  SignatureCheck(const SignatureCheck&) = delete;
  SignatureCheck& operator=(const SignatureCheck&) = delete;
  SignatureCheck& operator=(SignatureCheck&&) = delete;
  ~SignatureCheck();

  // Whether the signature covers the BLAKE2b-512 hash of the data ("ED"), so that the data
  // can be given in pieces; a legacy one ("Ed") covers the data itself.
  bool prehashed() const;

  // The data all at once.
  [[nodiscard]] Result<Verified, VerifyError> verify(std::span<const std::uint8_t> data);

  // A prehashed signature's data, in pieces and in order; then `finish`.
  void update(std::span<const std::uint8_t> piece);
  [[nodiscard]] Result<Verified, VerifyError> finish();

  struct State;

 private:
  friend Result<SignatureCheck, VerifyError> prepare(std::string_view, std::string_view,
                                                     VerifyOptions);
  explicit SignatureCheck(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// `public_key` is the text of a public-key file (a free comment line, then the key line) or
// the key line alone; `signature` is the text of a signature file. Lines may end in LF or
// CRLF, and the last one needs no line end.
[[nodiscard]] Result<SignatureCheck, VerifyError> prepare(std::string_view signature,
                                                          std::string_view public_key,
                                                          VerifyOptions options = {});

// `prepare`, then the data all at once.
[[nodiscard]] Result<Verified, VerifyError> verify(std::span<const std::uint8_t> data,
                                                   std::string_view signature,
                                                   std::string_view public_key,
                                                   VerifyOptions options = {});

// Strict Base64 (the standard alphabet, with padding) to bytes, or nothing when `text` is not
// Base64 (or libsodium cannot be loaded or started).
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);

// libsodium is loaded at the first use. This loads it from `file` instead of the system's
// library; only a call before the first use in the process has an effect. Tests use it to see
// that verification fails, saying why, without libsodium.
void use_sodium_library(std::string file);

}  // namespace tarp::minisign
