// The program's start-up: plugins, setup hook, application context on a thread of its own,
// the application, and the event loop.
#pragma once

#include <functional>

#include "tarp/app.hpp"
#include "tarp/assets.hpp"
#include "tarp/context.hpp"

namespace tolvaren {

// The steps of the start-up that come from outside the shell. The defaults are the program's
// own; tests replace them to reach failures that cannot be caused for real.
struct StartupSteps {
  std::function<tarp::EmbeddedAssetTable()> asset_table;
  std::function<tarp::AppContext(const tarp::EmbeddedAssetTable&)> make_context;
  tarp::BackendChoice backend;  // By default the module beside the program.
};

// The program's own steps: the generated asset table and context, the real backend.
StartupSteps default_startup_steps();

// The whole start-up. Never returns: the process ends in the event loop, or with exit code
// 101 and a message on standard error when the start-up fails.
[[noreturn]] void run_tolvaren(StartupSteps steps);

}  // namespace tolvaren
