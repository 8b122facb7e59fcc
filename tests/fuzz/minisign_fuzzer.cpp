// The minisign public-key and signature readers and the verifier. The first byte chooses:
//
// - odd: the rest is "key text NUL signature text NUL data" and is verified as it is; bit 1
//   asks for a prehashed signature. Nothing may crash, and what verifies has a one-line
//   trusted comment and the kind of signature asked for.
// - even: the rest describes a signature made here with a fixed key: a flags byte (prehashed,
//   CRLF line ends, a final line end, a comment line in the key file, that line free text
//   instead of minisign's own, and in its three high bits the size of the pieces in which the
//   data is given), the key id, the trusted comment up to a line end, then the data. It must
//   verify, at once and (prehashed) in pieces, and give its trusted comment back; other data,
//   another trusted comment or a legacy signature where a prehashed one is required must each
//   be refused with their own error.
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "minisign.hpp"

namespace minisign = tarp::minisign;
using tolvaren::fuzz::require;

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

void verify_as_given(std::uint8_t mode, std::string_view rest) {
  const std::size_t first = rest.find('\0');
  const std::string_view key = rest.substr(0, first);
  std::string_view signature, data;
  if (first != std::string_view::npos) {
    rest.remove_prefix(first + 1);
    const std::size_t second = rest.find('\0');
    signature = rest.substr(0, second);
    if (second != std::string_view::npos) data = rest.substr(second + 1);
  }
  const minisign::VerifyOptions options{.require_prehashed = (mode & 2) != 0};
  auto verified = minisign::verify(bytes_of(data), signature, key, options);
  if (!verified) return;
  require(verified->trusted_comment.find('\n') == std::string::npos,
          "a trusted comment is one line");
  require(verified->prehashed || !options.require_prehashed, "a prehashed signature was asked for");
}

struct Signer {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  Signer() {
    require(sodium_init() >= 0, "libsodium starts");
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<unsigned char>(i * 7 + 1);
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
  }
  std::string sign(std::string_view message) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_key.data());
    return sig;
  }
};

struct Made {
  std::string key_file;
  std::string signature_file;
};

Made make_signature(const Signer& signer, std::uint8_t flags, std::string_view key_id,
                    std::string_view comment, std::string_view data) {
  const bool prehashed = (flags & 1) != 0;
  const std::string_view end = (flags & 2) != 0 ? "\r\n" : "\n";
  std::string signed_bytes(data);
  if (prehashed) {
    std::string hash(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), hash.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    signed_bytes = hash;
  }
  const std::string sig = signer.sign(signed_bytes);
  const std::string global = signer.sign(sig + std::string(comment));
  const std::string key_bytes = "Ed" + std::string(key_id) +
                                std::string(reinterpret_cast<const char*>(signer.public_key.data()),
                                            crypto_sign_PUBLICKEYBYTES);
  const std::string sig_bytes = (prehashed ? "ED" : "Ed") + std::string(key_id) + sig;

  Made made;
  // The key file's first line is a free comment: minisign's own, or any text of one line.
  if ((flags & 16) != 0) {
    made.key_file = std::string(comment) + std::string(end);
  } else if ((flags & 8) != 0) {
    made.key_file = "untrusted comment: minisign public key" + std::string(end);
  }
  made.key_file += base64(key_bytes);
  if ((flags & 4) != 0) made.key_file += end;
  made.signature_file = "untrusted comment: signature from minisign secret key" + std::string(end) +
                        base64(sig_bytes) + std::string(end) +
                        "trusted comment: " + std::string(comment) + std::string(end) +
                        base64(global);
  if ((flags & 4) != 0) made.signature_file += end;
  return made;
}

void verify_made_here(std::string_view rest) {
  static const Signer signer;
  std::string padded(rest.substr(0, 9));
  padded.resize(9, '\0');
  const auto flags = static_cast<std::uint8_t>(padded[0]);
  const std::string_view key_id = std::string_view(padded).substr(1, 8);
  rest.remove_prefix(std::min<std::size_t>(rest.size(), 9));
  const std::size_t newline = rest.find('\n');
  std::string_view comment = rest.substr(0, newline);
  // A line's trailing "\r" belongs to its line end.
  while (!comment.empty() && comment.back() == '\r') comment.remove_suffix(1);
  const std::string_view data =
      newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
  const bool prehashed = (flags & 1) != 0;

  const Made made = make_signature(signer, flags, key_id, comment, data);
  auto verified = minisign::verify(bytes_of(data), made.signature_file, made.key_file);
  require(verified.ok(), "a signature made with the key verifies",
          verified ? "" : verified.error().message + "\n" + made.signature_file);
  require(verified->trusted_comment == comment, "the trusted comment comes back",
          verified->trusted_comment);
  require(verified->prehashed == prehashed, "the kind of signature is told right");

  if (prehashed) {
    auto check = minisign::prepare(made.signature_file, made.key_file);
    require(check.ok(), "a signature made with the key is ready for its data");
    const std::size_t piece = static_cast<std::size_t>(flags >> 5) + 1;
    const auto all = bytes_of(data);
    for (std::size_t at = 0; at < all.size(); at += piece) {
      check->update(all.subspan(at, std::min(piece, all.size() - at)));
    }
    auto in_pieces = check->finish();
    require(in_pieces.ok() && in_pieces->trusted_comment == comment,
            "the data in pieces verifies as the data at once");
  }

  const std::string other_data = std::string(data) + "x";
  auto altered = minisign::verify(bytes_of(other_data), made.signature_file, made.key_file);
  require(!altered && altered.error().kind == minisign::ErrorKind::kSignatureMismatch,
          "other data does not verify");

  const std::string marker = "\ntrusted comment: ";
  std::string tampered = made.signature_file;
  tampered.insert(tampered.find(marker) + marker.size(), "!");
  auto retold = minisign::verify(bytes_of(data), tampered, made.key_file);
  require(!retold && retold.error().kind == minisign::ErrorKind::kCommentSignatureMismatch,
          "another trusted comment does not verify");

  if (!prehashed) {
    auto legacy = minisign::verify(bytes_of(data), made.signature_file, made.key_file,
                                   {.require_prehashed = true});
    require(!legacy && legacy.error().kind == minisign::ErrorKind::kLegacySignature,
            "a legacy signature is refused where a prehashed one is required");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest = tolvaren::fuzz::as_text(data + 1, size - 1);
  if ((data[0] & 1) != 0) {
    verify_as_given(data[0], rest);
  } else {
    verify_made_here(rest);
  }
  return 0;
}
