// The service's web address, fixed when the program is built.
#pragma once

#include <string_view>

namespace tolvaren {

// The build's TOLVAREN_URL, as written: every address the shell forms is derived from it.
// Defined in a small generated file of each program, so that a program with another address
// rebuilds only that file.
extern const std::string_view kTolvarenUrl;

}  // namespace tolvaren
