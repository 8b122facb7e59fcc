// The message a second start hands to the running copy. Pure byte and text handling, shared by
// every operating system's channel so that both ends speak the same format.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarp::single_instance {

struct HandoverMessage {
  std::string working_directory;
  std::vector<std::string> arguments;  // Program path first.
};

// The copy-data text of Windows: the working directory, "|", the arguments (program path
// first) joined by "|", and one NUL byte at the end. It cannot carry a "|" inside a piece.
std::string encode_handover_message(std::string_view working_directory,
                                    const std::vector<std::string>& arguments);

// Reads up to the first NUL (or the end), replaces invalid UTF-8, splits at every "|".
HandoverMessage decode_handover_message(std::string_view bytes);

// The record of the Unix socket, which carries every byte that a folder name or an argument
// can hold ("|" and line breaks included): each field followed by one NUL, the working
// directory first, then the arguments, program path first. The record ends where the sender
// stops sending.
struct HandoverRecord {
  std::string bytes;               // Empty when not even the first two fields fit.
  std::size_t arguments_kept = 0;  // How many leading arguments it holds.
};

// The record of `working_directory` and as many leading arguments as fit whole within
// `max_bytes`; the working directory and the program path are always kept, or nothing is. A
// field ends at its first NUL (no C string holds one).
HandoverRecord encode_handover_record(std::string_view working_directory,
                                      const std::vector<std::string>& arguments,
                                      std::size_t max_bytes);

// Reads a whole record: nothing when it is empty or its last field has no closing NUL (a
// sender cut off). The arguments come back exactly as sent; the working directory is empty
// when it is not valid UTF-8.
std::optional<HandoverMessage> decode_handover_record(std::string_view bytes);

// Whether `text` is well-formed UTF-8 (a sender's working directory must be).
bool is_valid_utf8(std::string_view text);

}  // namespace tarp::single_instance
