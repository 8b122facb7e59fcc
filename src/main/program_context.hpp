// The application context of this program. Each program defines it in a small generated file
// of its own, so that programs of different configurations share the rest of the shell.
#pragma once

#include "tarp/assets.hpp"
#include "tarp/context.hpp"

namespace tolvaren {

tarp::AppContext program_context(const tarp::EmbeddedAssetTable& assets);

}  // namespace tolvaren
