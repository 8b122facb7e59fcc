// The second-start message on any bytes. Decoding never fails and always gives valid UTF-8
// pieces without "|"; valid UTF-8 without a NUL decodes to pieces that join back to the same
// text. The input read as lines (working directory, then one argument a line) is a message
// whose encoding decodes back to exactly itself, when its pieces hold no "|", no NUL and only
// valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "handover_message.hpp"

using tarp::single_instance::decode_handover_message;
using tarp::single_instance::encode_handover_message;
using tarp::single_instance::is_valid_utf8;
using tolvaren::fuzz::require;

namespace {

bool fits_message(std::string_view piece) {
  return piece.find_first_of(std::string_view("|\0", 2)) == std::string_view::npos &&
         is_valid_utf8(piece);
}

void check_decoded(std::string_view bytes) {
  const auto message = decode_handover_message(bytes);
  std::string joined = message.working_directory;
  require(fits_message(message.working_directory), "the working directory is clean UTF-8");
  for (const auto& argument : message.arguments) {
    require(fits_message(argument), "each argument is clean UTF-8");
    joined += '|';
    joined += argument;
  }
  const std::string_view before_nul = bytes.substr(0, bytes.find('\0'));
  if (is_valid_utf8(before_nul)) {
    require(joined == before_nul, "valid text splits at every \"|\" and nowhere else", joined);
  }
  // What was decoded, sent again, arrives unchanged (an empty argument list cannot be told
  // from one empty argument, so only lists of at least one are compared).
  if (!message.arguments.empty()) {
    const auto again = decode_handover_message(
        encode_handover_message(message.working_directory, message.arguments));
    require(again.working_directory == message.working_directory &&
                again.arguments == message.arguments,
            "a decoded message encodes and decodes to itself", joined);
  }
}

void check_round_trip(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t newline = text.find('\n', start);
    lines.emplace_back(text.substr(start, newline - start));
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  if (lines.size() < 2) return;
  for (const auto& line : lines) {
    if (!fits_message(line)) return;
  }
  const std::vector<std::string> arguments(lines.begin() + 1, lines.end());
  const std::string encoded = encode_handover_message(lines.front(), arguments);
  require(!encoded.empty() && encoded.back() == '\0', "the message ends with one NUL");
  const auto decoded = decode_handover_message(encoded);
  require(decoded.working_directory == lines.front(), "the working directory comes back");
  require(decoded.arguments == arguments, "the arguments come back, in order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = tolvaren::fuzz::as_text(data, size);
  check_decoded(bytes);
  check_round_trip(bytes);
  return 0;
}
