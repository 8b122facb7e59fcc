#include "host.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "percent_encode.hpp"
#include "tarp/icu.hpp"
#include "tarp/url.hpp"

namespace tarp::url_detail {
namespace {

using checkers::is_ascii;

// "A forbidden host code point is U+0000 NULL, U+0009 TAB, U+000A LF, U+000D CR, U+0020 SPACE,
// U+0023 (#), U+002F (/), U+003A (:), U+003C (<), U+003E (>), U+003F (?), U+0040 (@), U+005B ([),
// U+005C (\), U+005D (]), U+005E (^), or U+007C (|)."
// "A forbidden domain code point is a forbidden host code point, a C0 control, U+0025 (%), or
// U+007F DELETE."
enum ForbiddenIn : std::uint8_t { kForbiddenInHost = 1, kForbiddenInDomain = 2 };
constexpr std::array<std::uint8_t, 256> kForbidden = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) {
    table[c] = kForbiddenInHost | kForbiddenInDomain;
  }
  for (int c = 0; c < 0x20; ++c) table[c] |= kForbiddenInDomain;
  table['%'] |= kForbiddenInDomain;
  table[0x7F] |= kForbiddenInDomain;
  return table;
}();

bool is_forbidden_host_code_point(unsigned char c) {
  return kForbidden[c] & kForbiddenInHost;
}

// ---- IPv4 ----

// The IPv4 number parser. Values that do not fit in 32 bits are clamped to 2^32, which every
// caller rejects the same way it rejects the true value.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 32;
  std::uint64_t value = 0;
  for (char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned digit;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kTooLarge) value = kTooLarge;
  }
  return value;
}

// "The ends in a number checker".
bool ends_in_a_number(std::string_view input) {
  if (!input.empty() && input.back() == '.') {
    input.remove_suffix(1);
    // A lone "." split gives two empty parts; the last was removed, the one left is empty.
  }
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char ch : last) all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(ch));
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

const char* parse_ipv4(std::string_view input, std::uint32_t& address) {
  // "If the last item in parts is the empty string ... if parts's size is greater than 1,
  // then remove the last item from parts."
  if (input.size() > 1 && input.back() == '.') input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    const std::string_view part =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return "invalid IPv4 address: more than four parts";
    const auto number = parse_ipv4_number(part);
    if (!number) return "invalid IPv4 address";
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // "If any but the last item in numbers is greater than 255, then return failure."
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return "invalid IPv4 address: part out of range";
  }
  // "If the last item in numbers is greater than or equal to 256^(5 − numbers's size), then
  // return failure."
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return "invalid IPv4 address: part out of range";
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  address = static_cast<std::uint32_t>(ipv4);
  return nullptr;
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int i = 3; i >= 0; --i) {
    out.append(std::to_string((address >> (8 * i)) & 0xFF));
    if (i != 0) out.push_back('.');
  }
}

// ---- IPv6 ----

const char* parse_ipv6(std::string_view input, std::array<std::uint16_t, 8>& address) {
  address.fill(0);
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };
  // "If c is U+003A (:), then: If remaining does not start with U+003A (:), return failure."
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return "invalid IPv6 address";
    pointer += 2;
    compress = ++piece_index;
  }
  while (at(pointer) != -1) {
    if (piece_index == 8) return "invalid IPv6 address: too many pieces";
    if (at(pointer) == ':') {
      if (compress != -1) return "invalid IPv6 address: more than one \"::\"";
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(pointer) != -1 &&
           is_ascii_hex_digit(static_cast<unsigned char>(at(pointer)))) {
      value =
          value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(pointer))));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // An embedded IPv4 address in the last two pieces.
      if (length == 0) return "invalid IPv6 address";
      pointer -= static_cast<std::size_t>(length);
      if (piece_index > 6) return "invalid IPv6 address: IPv4 part in the wrong place";
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return "invalid IPv6 address: invalid IPv4 part";
          }
        }
        if (at(pointer) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(pointer)))) {
          return "invalid IPv6 address: invalid IPv4 part";
        }
        while (at(pointer) != -1 && is_ascii_digit(static_cast<unsigned char>(at(pointer)))) {
          const int number = at(pointer) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return "invalid IPv6 address: invalid IPv4 part";
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return "invalid IPv6 address: invalid IPv4 part";
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return "invalid IPv6 address: invalid IPv4 part";
      break;
    } else if (at(pointer) == ':') {
      ++pointer;
      if (at(pointer) == -1) return "invalid IPv6 address";
    } else if (at(pointer) != -1) {
      return "invalid IPv6 address";
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return "invalid IPv6 address: too few pieces";
  }
  return nullptr;
}

void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1;
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('[');
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      out.append(i == 0 ? "::" : ":");
      i += best - 1;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 15;
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// ---- Opaque hosts ----

const char* parse_opaque_host(std::string_view input, std::string& out) {
  for (char ch : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(ch))) {
      return "invalid host: forbidden character";
    }
  }
  percent_encode_append(input, kC0ControlSet, out);
  return nullptr;
}

// ---- Domains ----

// A UTS #46 processor with the options the URL standard asks for and `extra`; null when ICU
// cannot be loaded.
const UIDNA* open_uts46(std::uint32_t extra) {
  const auto& icu = icu::common();
  if (!icu) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  const UIDNA* idna =
      icu->open_uts46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE |
                          UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | extra,
                      &status);
  return U_SUCCESS(status) ? idna : nullptr;
}

// One UTS #46 processor per strictness, made on first use and kept for the life of the
// process; ICU's instances are immutable and safe to use from several threads at once. Null
// when ICU cannot be loaded.
const UIDNA* uts46(bool be_strict) {
  static const UIDNA* const lenient = [] { return open_uts46(0); }();
  static const UIDNA* const strict = [] { return open_uts46(UIDNA_USE_STD3_RULES); }();
  return be_strict ? strict : lenient;
}

enum class Uts46Outcome { kDone, kFailed, kNoIcu };

// UTS #46 ToASCII with CheckHyphens=false and, when not strict, UseSTD3ASCIIRules=false and
// VerifyDnsLength=false. ICU always checks hyphens and lengths, so those errors are dropped.
Uts46Outcome uts46_to_ascii(std::string_view domain, bool be_strict, std::string& out) {
  const auto& icu = icu::common();
  const UIDNA* idna = uts46(be_strict);
  if (!icu || idna == nullptr) return Uts46Outcome::kNoIcu;
  std::uint32_t ignored =
      UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (!be_strict) {
    ignored |=
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  }
  std::array<char, 256> stack_buffer;
  std::string heap_buffer;
  char* dest = stack_buffer.data();
  auto capacity = static_cast<std::int32_t>(stack_buffer.size());
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        icu->name_to_ascii_utf8(idna, domain.data(), static_cast<std::int32_t>(domain.size()), dest,
                                capacity, &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      heap_buffer.resize(static_cast<std::size_t>(length));
      dest = heap_buffer.data();
      capacity = length;
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return Uts46Outcome::kFailed;
    out.assign(dest, static_cast<std::size_t>(length));
    return Uts46Outcome::kDone;
  }
  return Uts46Outcome::kFailed;
}

}  // namespace

// "The domain to ASCII algorithm". `out` must be empty.
const char* domain_to_ascii_into(std::string_view domain, bool be_strict, std::string& out) {
  // When not strict, an ASCII domain is only lower-cased (and then checked like any result
  // below): labels such as "xn--a" are kept as written, without Punycode validation, so ICU
  // is needed only for non-ASCII input.
  std::uint8_t forbidden = 0;
  if (!be_strict && is_ascii(domain)) {
    out.resize(domain.size());
    for (std::size_t i = 0; i < domain.size(); ++i) {
      forbidden |= kForbidden[static_cast<unsigned char>(domain[i])];
      out[i] = ascii_lower(domain[i]);
    }
  } else {
    switch (uts46_to_ascii(domain, be_strict, out)) {
      case Uts46Outcome::kDone:
        for (char ch : out) forbidden |= kForbidden[static_cast<unsigned char>(ch)];
        break;
      case Uts46Outcome::kFailed:
        return "invalid domain name";
      case Uts46Outcome::kNoIcu:
        return "domain name not processed: ICU could not be loaded";
    }
  }
  // "If result is the empty string, domain-to-ASCII validation error, return failure."
  if (out.empty()) return "empty host";
  // "If result contains a forbidden domain code point, domain-invalid-code-point validation
  // error, return failure."
  if (forbidden & kForbiddenInDomain) return "invalid host: forbidden character";
  return nullptr;
}

const char* parse_host(std::string_view input, bool is_opaque, std::string& out) {
  // "If input starts with U+005B ([), then: If input does not end with U+005D (]), IPv6-unclosed
  // validation error, return failure. Return the result of IPv6 parsing input with its leading
  // U+005B ([) and trailing U+005D (]) removed."
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return "unclosed IPv6 address";
    std::array<std::uint16_t, 8> address;
    if (const char* error = parse_ipv6(input.substr(1, input.size() - 2), address)) return error;
    serialize_ipv6(address, out);
    return nullptr;
  }
  if (is_opaque) return parse_opaque_host(input, out);
  // "Let domain be the result of running UTF-8 decode without BOM on the percent-decoding of
  // input."
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    const std::string bytes = percent_decode(input);
    if (!is_valid_utf8(bytes)) {
      utf8_repair_append(bytes, decoded);
    } else {
      decoded = bytes;
    }
    domain = decoded;
  }
  // The ASCII domain is written straight into `out`, the usual result.
  out.clear();
  if (const char* error = domain_to_ascii_into(domain, false, out)) return error;
  // "If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain."
  if (ends_in_a_number(out)) {
    std::uint32_t address = 0;
    if (const char* error = parse_ipv4(out, address)) return error;
    out.clear();
    serialize_ipv4(address, out);
  }
  return nullptr;
}

}  // namespace tarp::url_detail

namespace tarp {

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string out;  // Empty, as domain_to_ascii_into expects.
  if (url_detail::domain_to_ascii_into(domain, be_strict, out) != nullptr) return std::nullopt;
  return out;
}

}  // namespace tarp
