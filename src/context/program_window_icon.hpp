// The program's default window icon as it was decoded from its icon group when the program was
// built (by tools/icon_pixels), or the error that decode ended with.
#pragma once

#include <iterator>

#include "tarp/context.hpp"
#include "tarp/result.hpp"
#include "tolvaren/window_icon.hpp"

namespace tolvaren {

tarp::Result<tarp::IconImage, IconError> program_window_icon();

}  // namespace tolvaren
