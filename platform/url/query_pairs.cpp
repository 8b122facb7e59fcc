// The application/x-www-form-urlencoded parser.
#include <string>

#include "percent_encode.hpp"
#include "tarp/url.hpp"

namespace tarp {
namespace {

// Replaces "+" with a space, percent-decodes, then decodes UTF-8 with replacement characters.
std::string decode_form_component(std::string_view bytes) {
  std::string plus_replaced(bytes);
  for (char& c : plus_replaced) {
    if (c == '+') c = ' ';
  }
  std::string decoded = url_detail::percent_decode(plus_replaced);
  if (url_detail::is_valid_utf8(decoded)) return decoded;
  std::string repaired;
  url_detail::utf8_repair_append(decoded, repaired);
  return repaired;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_query_pairs(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> output;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view bytes = input.substr(start, end - start);
    start = end + 1;
    // "If bytes is the empty byte sequence, then continue."
    if (bytes.empty()) continue;
    // "If bytes contains a 0x3D (=), then let name be the bytes from the start of bytes up to
    // but excluding its first 0x3D (=), and let value be the bytes, if any, after the first
    // 0x3D (=) up to the end of bytes. If 0x3D (=) is the first byte, then name will be the
    // empty byte sequence. If it is the last, then value will be the empty byte sequence."
    const std::size_t equals = bytes.find('=');
    const std::string_view name = bytes.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view{} : bytes.substr(equals + 1);
    output.emplace_back(decode_form_component(name), decode_form_component(value));
  }
  return output;
}

}  // namespace tarp
