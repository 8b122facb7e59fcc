/*
 * Builds and reads two handover formats. The first is '|'-joined text ending in NUL; when read,
 * invalid UTF-8 is repaired and the text is split at every bar. The second is a record of
 * NUL-terminated fields; when read, the arguments come back raw and only the working directory is
 * checked as UTF-8.
 */
#include "handover_message.hpp"

#include <cstddef>
#include <iterator>
#include <utility>

#include "tarp/url/utf8.hpp"

namespace tarp::single_instance {
namespace {

constexpr char kSeparator = '|';

std::string_view up_to_nul(std::string_view text) {
  // With no NUL present, find returns npos and substr keeps the whole text.
  return text.substr(0, text.find('\0'));
}

}  // namespace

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
  bytes = up_to_nul(bytes);
  // The separator is ASCII and never part of a multi-byte sequence, so repairing first and
  // splitting afterwards gives the same pieces as the other way round.
  std::string text;
  utf8::repair_append(bytes, text);

  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Each pass pushes a piece, so even empty input gives one piece and pieces.front() exists:
  // "d|a|b" gives "d" and ["a", "b"], while "" gives "" and no arguments.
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

HandoverRecord encode_handover_record(std::string_view working_directory,
                                      const std::vector<std::string>& arguments,
                                      std::size_t max_bytes) {
  HandoverRecord record;
  const auto append = [&](std::string_view field) {
    field = up_to_nul(field);
    // The +1 counts the closing NUL. With max_bytes 10, "abc" takes 4 bytes and "hello" takes 6,
    // so both fit; a further "x" would need 12 and is left out.
    if (record.bytes.size() + field.size() + 1 > max_bytes) return false;
    record.bytes.append(field);
    record.bytes.push_back('\0');
    return true;
  };
  if (!append(working_directory)) return {};
  for (const auto& argument : arguments) {
    // Stops at the first argument that does not fit instead of skipping it, so only leading
    // arguments are kept.
    if (!append(argument)) break;
    ++record.arguments_kept;
  }
  // If the program path itself does not fit, the whole record is empty. An empty argument list
  // still gives a record holding only the directory.
  if (record.arguments_kept == 0 && !arguments.empty()) return {};
  return record;
}

std::optional<HandoverMessage> decode_handover_record(std::string_view bytes) {
  // Because the last byte is a NUL, find below never returns npos, and there is at least one
  // field.
  if (bytes.empty() || bytes.back() != '\0') return std::nullopt;
  std::vector<std::string> fields;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t nul = bytes.find('\0', start);
    fields.emplace_back(bytes.substr(start, nul - start));
    start = nul + 1;
  }
  HandoverMessage message;
  if (is_valid_utf8(fields.front())) message.working_directory = std::move(fields.front());
  message.arguments.assign(std::make_move_iterator(fields.begin() + 1),
                           std::make_move_iterator(fields.end()));
  return message;
}

}  // namespace tarp::single_instance
