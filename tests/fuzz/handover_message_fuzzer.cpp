// The second-start message on any bytes. Decoding the copy-data text never fails and always
// gives valid UTF-8 pieces without "|"; valid UTF-8 without a NUL decodes to pieces that join
// back to the same text. The input read as lines (working directory, then one argument a line)
// is a message whose copy-data text decodes back to exactly itself, when its pieces hold no
// "|", no NUL and only valid UTF-8. Read as a socket record, the input decodes only when it ends
// with a NUL, and then encodes back to the same bytes (the working directory emptied when it is
// not UTF-8); the lines, cut to a bound taken from the input, give a record within the bound
// that decodes to the leading arguments.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "handover_message.hpp"

using tarp::single_instance::decode_handover_message;
using tarp::single_instance::decode_handover_record;
using tarp::single_instance::encode_handover_message;
using tarp::single_instance::encode_handover_record;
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

void check_record(std::string_view bytes) {
  const auto message = decode_handover_record(bytes);
  require(message.has_value() == (!bytes.empty() && bytes.back() == '\0'),
          "a record decodes exactly when it ends with a NUL");
  if (!message) return;
  require(message->working_directory.empty() || is_valid_utf8(message->working_directory),
          "the working directory is UTF-8 text or empty");
  const auto again =
      encode_handover_record(message->working_directory, message->arguments, SIZE_MAX);
  const std::string_view directory = bytes.substr(0, bytes.find('\0'));
  if (is_valid_utf8(directory)) {
    require(again.bytes == bytes, "a record encodes back to its own bytes");
  } else {
    require(again.bytes == bytes.substr(directory.size()),
            "only the working directory that is not text is dropped");
  }
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t newline = text.find('\n', start);
    lines.emplace_back(text.substr(start, newline - start));
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  return lines;
}

void check_cut_record(std::string_view text) {
  if (text.empty()) return;
  const std::size_t bound = static_cast<unsigned char>(text.front());
  const auto lines = lines_of(text.substr(1));
  if (lines.front().find('\0') != std::string::npos) return;
  const std::vector<std::string> arguments(lines.begin() + 1, lines.end());
  const auto record = encode_handover_record(lines.front(), arguments, bound);
  require(record.bytes.size() <= bound, "a record keeps within its bound");
  if (record.bytes.empty()) return;
  require(record.arguments_kept >= std::min<std::size_t>(1, arguments.size()),
          "a record holds the program path when it holds anything");
  const auto decoded = decode_handover_record(record.bytes);
  require(decoded.has_value(), "a record that was made decodes");
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < record.arguments_kept; ++i) {
    expected.emplace_back(std::string_view(arguments[i]).substr(0, arguments[i].find('\0')));
  }
  require(decoded->arguments == expected, "a cut record holds the leading arguments");
}

void check_round_trip(std::string_view text) {
  const auto lines = lines_of(text);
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
  check_record(bytes);
  check_cut_record(bytes);
  return 0;
}
