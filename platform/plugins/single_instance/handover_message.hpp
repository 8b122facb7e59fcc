// The message a second start hands to the running copy. Pure text handling, shared by every
// operating system's channel so that both ends speak the same format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarp::single_instance {

// The text a second start hands to the running copy: the working directory, "|", the
// arguments (program path first) joined by "|", and one NUL byte at the end.
std::string encode_handover_message(std::string_view working_directory,
                                    const std::vector<std::string>& arguments);

struct HandoverMessage {
  std::string working_directory;
  std::vector<std::string> arguments;
};

// Reads up to the first NUL (or the end), replaces invalid UTF-8, splits at every "|".
HandoverMessage decode_handover_message(std::string_view bytes);

}  // namespace tarp::single_instance
