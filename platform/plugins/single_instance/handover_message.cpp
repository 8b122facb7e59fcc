#include "handover_message.hpp"

#include <cstddef>
#include <iterator>
#include <utility>

namespace tarp::single_instance {
namespace {

constexpr char kSeparator = '|';
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `i`, or 0 when it is ill-formed; then `*bad` is
// the length of the maximal subpart that one U+FFFD replaces (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t* bad) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t needed = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;  // no surrogates
    needed = 2;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    needed = 3;
  } else {
    *bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= needed; ++k) {
    if (i + k >= s.size()) {
      *bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lower || b > upper) {
      *bad = k;
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

std::string repair_utf8(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  std::size_t i = 0;
  while (i < input.size()) {
    std::size_t bad = 0;
    const std::size_t len = sequence_length(input, i, &bad);
    if (len != 0) {
      out.append(input.substr(i, len));
      i += len;
    } else {
      out.append(kReplacement);
      i += bad;
    }
  }
  return out;
}

}  // namespace

std::string encode_handover_message(std::string_view working_directory,
                                    const std::vector<std::string>& arguments) {
  std::string message(working_directory);
  message.push_back(kSeparator);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0) message.push_back(kSeparator);
    message.append(arguments[i]);
  }
  message.push_back('\0');
  return message;
}

HandoverMessage decode_handover_message(std::string_view bytes) {
  const std::size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  // The separator is ASCII and never part of a multi-byte sequence, so repairing first and
  // splitting afterwards gives the same pieces as the other way round.
  const std::string text = repair_utf8(bytes);

  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = text.find(kSeparator, start);
    if (bar == std::string::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }

  HandoverMessage message;
  message.working_directory = std::move(pieces.front());
  message.arguments.assign(std::make_move_iterator(pieces.begin() + 1),
                           std::make_move_iterator(pieces.end()));
  return message;
}

}  // namespace tarp::single_instance
