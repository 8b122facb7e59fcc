// Percent-encoding, percent-decoding and UTF-8 repair, as the URL and Encoding standards
// define them. Internal to the URL library.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "tarp/url/checkers.hpp"
#include "tarp/url/utf8.hpp"

namespace tarp::url_detail {

// A percent-encode set: the bytes that are written as "%XX". Input is UTF-8, so encoding a
// code point is the same as encoding each of its bytes; every byte above 0x7E is in every set.
class EncodeSet {
 public:
  constexpr bool contains(unsigned char byte) const { return table_[byte]; }

  // The bytes < 0x20 and > 0x7E.
  static constexpr EncodeSet c0_control() {
    EncodeSet set;
    for (int b = 0; b < 0x20; ++b) set.table_[b] = true;
    for (int b = 0x7F; b < 0x100; ++b) set.table_[b] = true;
    return set;
  }
  constexpr EncodeSet with(std::string_view bytes) const {
    EncodeSet set = *this;
    for (char b : bytes) set.table_[static_cast<unsigned char>(b)] = true;
    return set;
  }

 private:
  // A byte table rather than bits: the lookup is on the hot path of every parse.
  std::array<bool, 256> table_{};
};

inline constexpr EncodeSet kC0ControlSet = EncodeSet::c0_control();
// "The fragment percent-encode set is the C0 control percent-encode set and U+0020 SPACE,
// U+0022 ("), U+003C (<), U+003E (>), and U+0060 (`)."
inline constexpr EncodeSet kFragmentSet = kC0ControlSet.with(" \"<>`");
// "The query percent-encode set is the C0 control percent-encode set and U+0020 SPACE,
// U+0022 ("), U+0023 (#), U+003C (<), and U+003E (>)."
inline constexpr EncodeSet kQuerySet = kC0ControlSet.with(" \"#<>");
// "The special-query percent-encode set is the query percent-encode set and U+0027 (')."
inline constexpr EncodeSet kSpecialQuerySet = kQuerySet.with("'");
// "The path percent-encode set is the query percent-encode set and U+003F (?), U+005E (^),
// U+0060 (`), U+007B ({), and U+007D (})."
inline constexpr EncodeSet kPathSet = kQuerySet.with("?^`{}");
// "The userinfo percent-encode set is the path percent-encode set and U+002F (/), U+003A (:),
// U+003B (;), U+003D (=), U+0040 (@), U+005B ([) to U+005E (^), inclusive, and U+007C (|)."
inline constexpr EncodeSet kUserinfoSet = kPathSet.with("/:;=@[\\]^|");

// Appends `input` to `out`, writing the bytes of `set` as "%XX" (upper-case hex).
void percent_encode_append(std::string_view input, const EncodeSet& set, std::string& out);

// Percent-decodes `input`: "%XX" with two hex digits becomes that byte, anything else stays.
std::string percent_decode(std::string_view input);

// Well-formed UTF-8, and its repair with U+FFFD (tarp/url/utf8.hpp).
inline bool is_valid_utf8(std::string_view input) {
  return utf8::is_valid(input);
}
inline void utf8_repair_append(std::string_view input, std::string& out) {
  utf8::repair_append(input, out);
}

using checkers::ascii_lower;
using checkers::hex_value;
using checkers::is_ascii_alpha;
using checkers::is_ascii_digit;
using checkers::is_ascii_hex_digit;

}  // namespace tarp::url_detail
