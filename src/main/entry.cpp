#include "entry.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "setup.hpp"
#include "tarp/app.hpp"
#include "tarp/plugins/dialog.hpp"
#include "tarp/plugins/opener.hpp"
#include "tarp/plugins/updater.hpp"
#include "tarp/tasks.hpp"
#include "tolvaren/context.hpp"

namespace tolvaren {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// A start-up failure: the report on standard error, then exit code 101.
[[noreturn]] void fail_start(const std::string& report) {
  std::fprintf(stderr, "tolvaren: %s\n", report.c_str());
  std::fflush(nullptr);
  std::_Exit(101);
}

[[noreturn]] void fail_build(const std::string& error) {
  fail_start("không khởi động được Tolvaren: " + error);
}

}  // namespace

StartupSteps default_startup_steps() {
  return StartupSteps{embedded_asset_table, generated_context, {}};
}

void run_tolvaren(StartupSteps steps) {
  auto builder = tarp::create_app_builder();
  // In their fixed order; single instance, deep link and window state take their places
  // (1, 2 and 6) around these.
  for (auto* make :
       {&tarp::init_opener_plugin, &tarp::init_updater_plugin, &tarp::init_dialog_plugin}) {
    if (auto added = tarp::add_plugin(builder, make()); !added) fail_build(added.error().message);
  }
  tarp::set_setup_hook(builder, setup_app);

  tarp::EmbeddedAssetTable table = steps.asset_table();

  auto context_thread = tarp::spawn_sized_thread<tarp::AppContext>(
      "tolvaren-context", kContextThreadStack,
      [make = std::move(steps.make_context), table = std::move(table)] { return make(table); });
  if (!context_thread) {
    fail_start("unable to create thread with 8MiB stack: " + context_thread.error().message);
  }
  auto context = tarp::join_thread(std::move(context_thread).value());
  if (!context) {
    // The thread has written its own report of the error already.
    std::fputs(
        "the generated application context could not be created: it ended with a "
        "fatal error\n",
        stderr);
    std::fflush(nullptr);
    std::_Exit(101);
  }

  auto app = tarp::backend::build_application_with(std::move(builder), std::move(context).value(),
                                                   std::move(steps.load_backend));
  if (!app) fail_build(app.error().message);

  tarp::run_event_loop(std::move(app).value(),
                       [](const tarp::ApplicationHandle&, tarp::RunEvent) {});
}

}  // namespace tolvaren
