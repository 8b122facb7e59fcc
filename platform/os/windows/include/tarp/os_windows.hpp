// Text and command-line helpers of the Windows layer, shared by the Windows services.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarp::os {

// UTF-8 to UTF-16 and back; invalid input becomes replacement characters.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::wstring quote_argument(std::wstring_view argument);

// The arguments quoted and joined by spaces.
std::wstring join_command_line(const std::vector<std::wstring>& arguments);

}  // namespace tarp::os
