#include "entry.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "setup.hpp"
#include "sign_in.hpp"
#include "tarp/app.hpp"
#include "tarp/os.hpp"
#include "tarp/plugins/deep_link.hpp"
#include "tarp/plugins/dialog.hpp"
#include "tarp/plugins/opener.hpp"
#include "tarp/plugins/single_instance.hpp"
#include "tarp/plugins/updater.hpp"
#include "tarp/plugins/window_state.hpp"
#include "tarp/tasks.hpp"
#include "tolvaren/context.hpp"

namespace tolvaren {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
constexpr const char* kWindowStateFile = ".window-state.json";

// A start-up failure: the report on standard error, then exit code 101.
[[noreturn]] void fail_start(const std::string& report) {
  std::fprintf(stderr, "tolvaren: %s\n", report.c_str());
  tarp::os::end_process(tarp::os::ProcessEnd::kStartFailed);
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
  // The six plugins in their fixed order. The single-instance plugin comes first: a second
  // start ends in its set-up, before any other plugin is set up or any window exists.
  std::unique_ptr<tarp::Plugin> plugins[] = {
      tarp::init_single_instance_plugin(on_second_instance),
      tarp::init_deep_link_plugin(),
      tarp::init_opener_plugin(),
      tarp::init_updater_plugin(),
      tarp::init_dialog_plugin(),
      tarp::init_window_state_plugin(kWindowStateFile, tarp::WindowStateFlags::kAll),
  };
  for (auto& plugin : plugins) {
    if (auto added = tarp::add_plugin(builder, std::move(plugin)); !added) {
      fail_build(added.error().message);
    }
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
    tarp::os::end_process(tarp::os::ProcessEnd::kStartFailed);
  }

  auto app = tarp::build_application(std::move(builder), std::move(context).value(),
                                     std::move(steps.backend));
  if (!app) fail_build(app.error().message);

  tarp::run_event_loop(std::move(app).value(),
                       [](const tarp::ApplicationHandle&, tarp::RunEvent) {});
}

}  // namespace tolvaren
