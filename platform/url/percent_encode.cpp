/*
 * Percent-encodes bytes into a caller's string and percent-decodes into a new one. Encoding copies
 * runs of bytes outside the EncodeSet in bulk and escapes only set members; decoding turns each
 * valid "%XX" into one byte and keeps everything else as is.
 */
#include "percent_encode.hpp"

namespace tarp::url_detail {

void percent_encode_append(std::string_view input, const EncodeSet& set, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto byte = static_cast<unsigned char>(input[i]);
    if (!set.contains(byte)) continue;
    // Copy the run of bytes that need no encoding in one go.
    out.append(input.data() + run_start, i - run_start);
    // High nibble then low nibble, e.g. byte 0x20 becomes "%20".
    const char escaped[3] = {'%', kHex[byte >> 4], kHex[byte & 15]};
    out.append(escaped, 3);
    run_start = i + 1;
  }
  // Trailing run after the last escape, or all of `input` when no byte was in the set.
  out.append(input.data() + run_start, input.size() - run_start);
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto byte = static_cast<unsigned char>(input[i]);
    if (byte == '%' && i + 2 < input.size() &&
        is_ascii_hex_digit(static_cast<unsigned char>(input[i + 1])) &&
        is_ascii_hex_digit(static_cast<unsigned char>(input[i + 2]))) {
      // Mixed case is accepted: "%3a" gives 3*16 + 10 = 58, ':'.
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(input[i + 2]))));
      // Together with the loop's ++i, this steps past both hex digits.
      i += 2;
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  return out;
}

}  // namespace tarp::url_detail
