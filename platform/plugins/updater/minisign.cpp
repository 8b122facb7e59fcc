/*
 * Checks minisign signatures with libsodium, which is looked up at run time from a file name that
 * use_sodium_library can change until the first lookup. prepare decodes the public key and the
 * signature texts into a State: the key, the signature with its trusted comment, and, for
 * prehashed signatures, a running BLAKE2b state. A SignatureCheck then takes the data either in
 * pieces, through update and then finish, or all at once through verify. In both cases conclude
 * checks the Ed25519 signature and then the global signature. Buffers of decoded key and signature
 * bytes are wiped when they go.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "tarp/os.hpp"

namespace tarp::minisign {
namespace {

// libsodium is loaded at the first verification, not linked: only an update needs it.
struct Sodium {
  // Each pointer has the type of libsodium's declared function, so calls through it are
  // type-checked as direct calls would be.
  decltype(&::sodium_init) init = nullptr;
  decltype(&::sodium_memzero) memzero = nullptr;
  decltype(&::sodium_base642bin) base64_to_bin = nullptr;
  decltype(&::crypto_generichash_init) generichash_init = nullptr;
  decltype(&::crypto_generichash_update) generichash_update = nullptr;
  decltype(&::crypto_generichash_final) generichash_final = nullptr;
  decltype(&::crypto_sign_verify_detached) sign_verify_detached = nullptr;
};

// Guards the library's file name between use_sodium_library and the first load.
std::mutex library_mutex;
std::string& library_file() {
  static std::string file = TARP_SODIUM_LIBRARY;
  return file;
}

// The loaded and started library, or why it is not there; the first call's outcome holds for
// the rest of the process.
const Result<Sodium, Error<>>& sodium() {
  // A function-local static is initialised once, even when several threads call at the same
  // moment. A failed load is kept too, so a later use_sodium_library cannot start a retry. The
  // name is copied under the lock, and the library is loaded outside it.
  static const Result<Sodium, Error<>> loaded = []() -> Result<Sodium, Error<>> {
    std::string file;
    {
      std::lock_guard lock(library_mutex);
      file = library_file();
    }
    Sodium functions;
    os::LibraryFunctions lookup(file);
    lookup.find(functions.init, "sodium_init");
    lookup.find(functions.memzero, "sodium_memzero");
    lookup.find(functions.base64_to_bin, "sodium_base642bin");
    lookup.find(functions.generichash_init, "crypto_generichash_init");
    lookup.find(functions.generichash_update, "crypto_generichash_update");
    lookup.find(functions.generichash_final, "crypto_generichash_final");
    lookup.find(functions.sign_verify_detached, "crypto_sign_verify_detached");
    // Every lookup is made first, and one ok() check then covers them all.
    if (!lookup.ok()) return Error<>{0, "libsodium could not be loaded: " + lookup.error()};
    // sodium_init returns a negative value only on failure; 0 and 1 both mean it is ready.
    if (functions.init() < 0) return Error<>{0, "libsodium could not start"};
    return functions;
  }();
  return loaded;
}

// Wipes key bytes with libsodium's wipe, which the compiler cannot drop. Such bytes exist
// only after libsodium decoded them, so the library is there.
void wipe(void* bytes, std::size_t size) {
  if (const auto& lib = sodium()) lib->memzero(bytes, size);
}

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// A decoded key line is 2 + 8 + 32 = 42 bytes, and a decoded signature line is 2 + 8 + 64 = 74
// bytes.
constexpr std::size_t kAlgBytes = 2;
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kPublicKeyBytes = crypto_sign_PUBLICKEYBYTES;  // 32
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;           // 64
constexpr std::size_t kHashBytes = crypto_generichash_BYTES_MAX;     // 64: BLAKE2b-512

// The key line: "Ed", key id, Ed25519 public key.
struct PublicKey {
  std::array<std::uint8_t, kKeyIdBytes> key_id{};
  std::array<std::uint8_t, kPublicKeyBytes> key{};
};

// The signature line: algorithm, key id, Ed25519 signature.
struct Signature {
  std::array<char, kAlgBytes> alg{};
  std::array<std::uint8_t, kKeyIdBytes> key_id{};
  std::array<std::uint8_t, kSignatureBytes> sig{};
  std::string trusted_comment;
  std::array<std::uint8_t, kSignatureBytes> global_sig{};
};

// Wipes a buffer of decoded key or signature bytes when it goes.
class Wiped {
 public:
  // Copying is deleted, so there is only one copy of the bytes to wipe.
  explicit Wiped(std::string bytes) : bytes_(std::move(bytes)) {}
  ~Wiped() { wipe(bytes_.data(), bytes_.size()); }
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Splits off the next line; a trailing "\r" goes with the line end, as minisign trims it.
std::optional<std::string_view> next_line(std::string_view& text) {
  // For example, "a\r\nb" gives "a" and leaves "b", and "b" then gives "b" and leaves nothing. A
  // text that ends in "\n" yields no extra empty line. Empty text gives nullopt.
  if (text.empty()) return std::nullopt;
  auto end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// Decodes a Base64 line that must give exactly `size` bytes.
std::optional<std::string> decode_exact(std::string_view line, std::size_t size) {
  auto decoded = base64_decode(line);
  // Requiring the exact length lets copy_out read fixed offsets without bounds checks.
  if (!decoded || decoded->size() != size) return std::nullopt;
  return std::move(decoded).value();
}

template <std::size_t N>
void copy_out(std::array<std::uint8_t, N>& to, const std::string& from, std::size_t offset) {
  std::memcpy(to.data(), from.data() + offset, N);
}

// A public-key file's first line is a free comment, whatever it holds (minisign reads it and
// drops it); the key line follows. A text of one line is the key line alone.
Result<PublicKey, VerifyError> load_public_key(std::string_view text) {
  auto invalid = [](std::string why) {
    return VerifyError{ErrorKind::kInvalidPublicKey, "invalid public key: " + why};
  };
  auto first = next_line(text);
  if (!first) return invalid("no key line");
  auto second = next_line(text);
  // A single line is taken as the key line itself; otherwise the second line is used and any lines
  // after it are ignored.
  const std::string_view line = second ? *second : *first;
  auto decoded = decode_exact(line, kAlgBytes + kKeyIdBytes + kPublicKeyBytes);
  if (!decoded) return invalid("base64 conversion failed - was an actual public key given?");
  Wiped bytes(std::move(*decoded));
  // Public keys are only accepted with the "Ed" tag.
  if (bytes.bytes().compare(0, kAlgBytes, "Ed") != 0) {
    return invalid("unsupported signature algorithm");
  }
  PublicKey key;
  copy_out(key.key_id, bytes.bytes(), kAlgBytes);
  copy_out(key.key, bytes.bytes(), kAlgBytes + kKeyIdBytes);
  return key;
}

Result<Signature, VerifyError> load_signature(std::string_view text) {
  auto invalid = [](std::string why) { return VerifyError{ErrorKind::kInvalidSignature, why}; };
  auto untrusted = next_line(text);
  // Only the prefix is checked, because the untrusted comment is covered by no signature.
  if (!untrusted || !untrusted->starts_with(kUntrustedPrefix)) {
    return invalid("untrusted signature comment should start with \"untrusted comment: \"");
  }
  auto sig_line = next_line(text);
  if (!sig_line) return invalid("no signature line");
  auto decoded = decode_exact(*sig_line, kAlgBytes + kKeyIdBytes + kSignatureBytes);
  if (!decoded) return invalid("base64 conversion failed - was an actual signature given?");
  Signature signature;
  {
    Wiped bytes(std::move(*decoded));
    std::memcpy(signature.alg.data(), bytes.bytes().data(), kAlgBytes);
    copy_out(signature.key_id, bytes.bytes(), kAlgBytes);
    copy_out(signature.sig, bytes.bytes(), kAlgBytes + kKeyIdBytes);
  }
  const std::string_view alg(signature.alg.data(), kAlgBytes);
  // "Ed" marks a signature over the data itself, and "ED" marks a signature over its BLAKE2b-512
  // hash.
  if (alg != "Ed" && alg != "ED") {
    return VerifyError{ErrorKind::kUnsupportedAlgorithm, "Unsupported signature algorithm"};
  }
  auto trusted = next_line(text);
  if (!trusted || !trusted->starts_with(kTrustedPrefix)) {
    return invalid("Trusted comment not present");
  }
  // The comment keeps its text after the prefix; next_line has already removed any trailing "\r".
  // The global signature covers exactly this text.
  signature.trusted_comment = std::string(trusted->substr(kTrustedPrefix.size()));
  auto global_line = next_line(text);
  if (!global_line) return invalid("no global signature line");
  // The global signature line is a bare 64-byte signature, with no algorithm or key id in front.
  auto global = decode_exact(*global_line, kSignatureBytes);
  if (!global) return invalid("base64 conversion failed - was an actual signature given?");
  Wiped global_bytes(std::move(*global));
  copy_out(signature.global_sig, global_bytes.bytes(), 0);
  return signature;
}

}  // namespace

void use_sodium_library(std::string file) {
  std::lock_guard lock(library_mutex);
  library_file() = std::move(file);
}

std::optional<std::string> base64_decode(std::string_view text) {
  const auto& lib = sodium();
  if (!lib) return std::nullopt;
  // Every 4 Base64 characters give at most 3 bytes; 3 more bytes are a margin. For example, a
  // 56-character key line gets 45 bytes of room and decodes to 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are skipped, and end must reach the end of the text, so trailing characters that
  // are not Base64 cause a rejection.
  if (lib->base64_to_bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                         text.size(), nullptr, &length, &end,
                         sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

struct SignatureCheck::State {
  PublicKey key;
  Signature sig;
  bool prehashed = false;
  crypto_generichash_state hash{};

  // Wipes the State's copy of the key and the hash state, which may hold part of the data.
  ~State() {
    wipe(key.key.data(), key.key.size());
    wipe(&hash, sizeof hash);
  }

  // The signature over `signed_bytes` (the data, or its hash), then the global signature.
  Result<Verified, VerifyError> conclude(const std::uint8_t* signed_bytes, std::size_t size) {
    if (sodium()->sign_verify_detached(sig.sig.data(), signed_bytes, size, key.key.data()) != 0) {
      return VerifyError{ErrorKind::kSignatureMismatch, "Signature verification failed"};
    }
    // The global signature covers the signature bytes followed by the trusted comment's text.
    std::vector<std::uint8_t> signed_comment(sig.sig.begin(), sig.sig.end());
    signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(),
                          sig.trusted_comment.end());
    if (sodium()->sign_verify_detached(sig.global_sig.data(), signed_comment.data(),
                                       signed_comment.size(), key.key.data()) != 0) {
      return VerifyError{ErrorKind::kCommentSignatureMismatch,
                         "Comment signature verification failed"};
    }
    // The trusted comment is returned only after both signatures have passed.
    return Verified{sig.trusted_comment, prehashed};
  }
};

SignatureCheck::SignatureCheck(std::unique_ptr<State> state) : state_(std::move(state)) {}
SignatureCheck::SignatureCheck(SignatureCheck&& other) noexcept = default;
// Defined here, where State is a complete type, as unique_ptr's deleter requires.
SignatureCheck::~SignatureCheck() = default;

bool SignatureCheck::prehashed() const {
  return state_->prehashed;
}

void SignatureCheck::update(std::span<const std::uint8_t> piece) {
  // For a legacy signature the pieces are dropped, and finish reports the error. Callers feeding
  // pieces should check prehashed() first, or use verify.
  if (state_->prehashed) sodium()->generichash_update(&state_->hash, piece.data(), piece.size());
}

Result<Verified, VerifyError> SignatureCheck::finish() {
  if (!state_->prehashed) {
    return VerifyError{ErrorKind::kInvalidSignature,
                       "a legacy signature covers the data itself, which must come at once"};
  }
  std::array<std::uint8_t, kHashBytes> hash{};
  // The output length matches the 64 bytes given to generichash_init in prepare.
  sodium()->generichash_final(&state_->hash, hash.data(), hash.size());
  return state_->conclude(hash.data(), hash.size());
}

Result<Verified, VerifyError> SignatureCheck::verify(std::span<const std::uint8_t> data) {
  // A legacy signature is checked directly over data, so data must be the whole file.
  if (!state_->prehashed) return state_->conclude(data.data(), data.size());
  update(data);
  return finish();
}

Result<SignatureCheck, VerifyError> prepare(std::string_view signature, std::string_view public_key,
                                            VerifyOptions options) {
  // A check exists only when libsodium is there, so its steps below use it freely.
  const auto& lib = sodium();
  // A missing library is reported as kSignatureMismatch, with the load error as its message.
  if (!lib) return VerifyError{ErrorKind::kSignatureMismatch, lib.error().message};
  auto state = std::make_unique<SignatureCheck::State>();
  auto key = load_public_key(public_key);
  if (!key) return key.error();
  state->key = *key;
  // The returned copy of the key is zeroed, leaving only the State's copy, which the State's
  // destructor wipes.
  lib->memzero(key->key.data(), key->key.size());
  auto sig = load_signature(signature);
  if (!sig) return sig.error();
  state->sig = std::move(sig).value();

  // load_signature lets through only "Ed" and "ED", so a second letter of 'D' means prehashed, and
  // 'd' means legacy.
  state->prehashed = state->sig.alg[1] == 'D';
  if (!state->prehashed && options.require_prehashed) {
    return VerifyError{ErrorKind::kLegacySignature, "Legacy (non-prehashed) signature found"};
  }
  // The key ids are compared before any signature work is done, so a signature made with another
  // key gets its own error kind.
  if (state->sig.key_id != state->key.key_id) {
    return VerifyError{ErrorKind::kKeyIdMismatch,
                       "the signature was made with another key than the public key"};
  }
  // The hash is unkeyed, with a 64-byte output, to match minisign's prehash.
  if (state->prehashed) lib->generichash_init(&state->hash, nullptr, 0, kHashBytes);
  return SignatureCheck(std::move(state));
}

Result<Verified, VerifyError> verify(std::span<const std::uint8_t> data, std::string_view signature,
                                     std::string_view public_key, VerifyOptions options) {
  // One call covers the whole path: it parses both texts, then checks the data in one go.
  auto check = prepare(signature, public_key, options);
  if (!check) return check.error();
  return check->verify(data);
}

}  // namespace tarp::minisign
