// The application/x-www-form-urlencoded parser on any input: names and values always come
// out as well-formed UTF-8, and there are never more pairs than "&"-separated pieces.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "tarp/url.hpp"

using tolvaren::fuzz::require;

namespace {

bool valid_utf8(const std::string& text) {
  // A strict UTF-8 check of its own, so the library's check is not tested against itself.
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, min = 0x10000;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    std::uint32_t code = c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = tolvaren::fuzz::as_text(data, size);
  const auto pairs = tarp::parse_query_pairs(input);
  std::size_t pieces = 1;
  for (char c : input) pieces += c == '&';
  require(pairs.size() <= pieces, "no more pairs than pieces");
  for (const auto& [name, value] : pairs) {
    require(valid_utf8(name), "a decoded name is UTF-8", name);
    require(valid_utf8(value), "a decoded value is UTF-8", value);
  }
  return 0;
}
