#include "handover_message.hpp"

#include <cstddef>
#include <iterator>
#include <utility>

#include "tarp/url/utf8.hpp"

namespace tarp::single_instance {

constexpr char kSeparator = '|';

bool is_valid_utf8(std::string_view text) {
  return utf8::is_valid(text);
}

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
  std::string text;
  utf8::repair_append(bytes, text);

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
