/*
 * Tests the runtime's application lifecycle on a fake backend: the plugin naming rules of the
 * builder, and the build order of plugin setup, then backend load, then init. It also covers how
 * the event loop ends, restart, event delivery, queued jobs and the dialog plugin. LogPlugin
 * records setup and exit in a shared vector. It also prints exit to stderr, because the tests that
 * run the loop or restart run in a child process through EXPECT_EXIT, and only the child's stderr
 * and exit code can be checked there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fake_app.hpp"
#include "tarp/events.hpp"
#include "tarp/plugins/dialog.hpp"
#include "tarp/window.hpp"

namespace tarp {
namespace {

using testing::FakeApp;
using testing::FakeBackend;

// A plugin that writes what happens to it into a shared log.
class LogPlugin final : public Plugin {
 public:
  // With fail set, setup still logs, then returns the error "no mutex", which the build is
  // expected to turn into a setup failure.
  LogPlugin(std::string name, std::vector<std::string>* log, bool fail = false)
      : name_(std::move(name)), log_(log), fail_(fail) {}
  std::string_view name() const override { return name_; }
  Result<Unit, BoxedError> setup(Application&) override {
    log_->push_back("setup " + name_);
    if (fail_) return BoxedError("no mutex");
    return Unit{};
  }
  // Each plugin contributes one page script, a comment that holds its name.
  std::vector<std::string> page_scripts() const override { return {"/*" + name_ + "*/"}; }
  void exit(Application&) override {
    log_->push_back("exit " + name_);
    // The child process's log vector is not visible to the parent test, so only this stderr line
    // shows the order of exit steps there.
    std::fprintf(stderr, "exit %s\n", name_.c_str());
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  bool fail_;
};

// Refused names are the ten reserved ones, plus malformed ones: empty, upper case, a double
// hyphen, a leading hyphen, or a space. Accepted names are lower-case words joined by single
// hyphens. Any refused add leaves the builder without plugins. A second "deep-link" is refused
// with a message that names it, the count stays at six, and a null plugin is refused.
TEST(AppBuilder, RefusesReservedDuplicateAndMalformedNames) {
  struct Case {
    const char* name;
    AppErrorKind kind;
  };
  const Case refused[] = {
      {"core", AppErrorKind::kReservedPluginName},
      {"window", AppErrorKind::kReservedPluginName},
      {"webview", AppErrorKind::kReservedPluginName},
      {"app", AppErrorKind::kReservedPluginName},
      {"event", AppErrorKind::kReservedPluginName},
      {"menu", AppErrorKind::kReservedPluginName},
      {"path", AppErrorKind::kReservedPluginName},
      {"image", AppErrorKind::kReservedPluginName},
      {"resources", AppErrorKind::kReservedPluginName},
      {"tray", AppErrorKind::kReservedPluginName},
      {"", AppErrorKind::kInvalidPluginName},
      {"Dialog", AppErrorKind::kInvalidPluginName},
      {"deep--link", AppErrorKind::kInvalidPluginName},
      {"-x", AppErrorKind::kInvalidPluginName},
      {"window state", AppErrorKind::kInvalidPluginName},
  };
  std::vector<std::string> log;
  // A fresh builder for each name keeps one refusal from affecting the next case.
  for (const auto& c : refused) {
    auto builder = create_app_builder();
    auto added = add_plugin(builder, std::make_unique<LogPlugin>(c.name, &log));
    ASSERT_FALSE(added) << c.name;
    EXPECT_EQ(added.error().kind, c.kind) << c.name;
    EXPECT_TRUE(builder.plugins().empty()) << c.name;
  }

  auto builder = create_app_builder();
  for (const char* name :
       {"single-instance", "deep-link", "opener", "updater", "dialog", "window-state"}) {
    ASSERT_TRUE(add_plugin(builder, std::make_unique<LogPlugin>(name, &log))) << name;
  }
  auto again = add_plugin(builder, std::make_unique<LogPlugin>("deep-link", &log));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, AppErrorKind::kDuplicatePluginName);
  EXPECT_NE(again.error().message.find("deep-link"), std::string::npos);
  EXPECT_EQ(builder.plugins().size(), 6u);
  EXPECT_FALSE(add_plugin(builder, nullptr));
}

// Plugins are set up in the order they were added, and all of them before the backend loader runs.
// find_plugin finds an added name and returns null for an unknown one.
TEST(BuildApplication, SetsPluginsUpInOrderBeforeLoadingTheBackend) {
  std::vector<std::string> log;
  auto builder = create_app_builder();
  for (const char* name : {"first", "second", "third"}) {
    ASSERT_TRUE(add_plugin(builder, std::make_unique<LogPlugin>(name, &log)));
  }
  auto backend = std::make_unique<FakeBackend>();
  // The loader callback logs when it is called, so its place relative to plugin setup shows in the
  // log.
  auto built = backend::build_application_with(
      std::move(builder), testing::manifest_context(),
      [&]() -> Result<std::unique_ptr<backend::Backend>, backend::BackendError> {
        log.push_back("load backend");
        return std::unique_ptr<backend::Backend>(std::move(backend));
      });
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ(log, (std::vector<std::string>{"setup first", "setup second", "setup third",
                                           "load backend"}));
  EXPECT_NE(find_plugin(built.value(), "second"), nullptr);
  EXPECT_EQ(find_plugin(built.value(), "fourth"), nullptr);
}

// The first plugin fails, so the second is never set up and the loader is never called. The error
// message has the form "plugin <name> failed to set up: <error>".
TEST(BuildApplication, PluginSetupErrorStopsBeforeLaterPluginsAndTheBackend) {
  std::vector<std::string> log;
  auto builder = create_app_builder();
  ASSERT_TRUE(add_plugin(builder, std::make_unique<LogPlugin>("first", &log, true)));
  ASSERT_TRUE(add_plugin(builder, std::make_unique<LogPlugin>("second", &log)));
  auto built = backend::build_application_with(
      std::move(builder), testing::manifest_context(),
      [&]() -> Result<std::unique_ptr<backend::Backend>, backend::BackendError> {
        log.push_back("load backend");
        return std::unique_ptr<backend::Backend>(std::make_unique<FakeBackend>());
      });
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().kind, AppErrorKind::kPluginSetupFailed);
  EXPECT_EQ(built.error().message, "plugin first failed to set up: no mutex");
  EXPECT_EQ(log, std::vector<std::string>{"setup first"});
}

// A loader that returns an error gives kBackendLoadFailed. A backend that loads but fails init
// gives kBackendInitFailed, and the fake's init failure message is expected to contain "no
// display".
TEST(BuildApplication, ReportsBackendFailures) {
  auto failed_load = backend::build_application_with(
      create_app_builder(), testing::manifest_context(),
      []() -> Result<std::unique_ptr<backend::Backend>, backend::BackendError> {
        return backend::BackendError{backend::BackendErrorKind::kInitFailed, "no module"};
      });
  ASSERT_FALSE(failed_load);
  EXPECT_EQ(failed_load.error().kind, AppErrorKind::kBackendLoadFailed);

  auto backend = std::make_unique<FakeBackend>();
  backend->fail_init = true;
  auto failed_init = backend::build_application_with(
      create_app_builder(), testing::manifest_context(), testing::hand_over(backend));
  ASSERT_FALSE(failed_init);
  EXPECT_EQ(failed_init.error().kind, AppErrorKind::kBackendInitFailed);
  EXPECT_NE(failed_init.error().message.find("no display"), std::string::npos);
}

// The real loader names the module it looked for, libtarp-gtk.so, in its error.
TEST(BuildApplication, RealLoaderExplainsAMissingModule) {
  // The test program's folder holds no backend module.
  auto loaded = backend::load_backend_module();
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().message.find("libtarp-gtk.so"), std::string::npos);
}

// The event loop never returns: these run in a child process.
TEST(RunEventLoopDeathTest, LastWindowClosedRunsExitStepsInOrderAndExitsZero) {
  // Two windows close one after the other from posted loop tasks. "between" must print after the
  // first close, so the run goes on while a window is still open. After the last close, the exit
  // steps run in the order the plugins were added, and the process exits with 0.
  EXPECT_EXIT(
      {
        std::vector<std::string> log;
        FakeBackend* fake = nullptr;
        auto builder = create_app_builder();
        (void)add_plugin(builder, std::make_unique<LogPlugin>("alpha", &log));
        (void)add_plugin(builder, std::make_unique<LogPlugin>("beta", &log));
        set_setup_hook(builder, [&fake](Application& app) -> Result<Unit, BoxedError> {
          // The hook reads fake through its reference capture, so it relies on running after fake
          // = app.fake below; here it runs when the loop starts.
          auto a = build_window(new_window_builder(app, "main", BuiltinPage{"index.html"}));
          auto b = build_window(new_window_builder(app, "other", BuiltinPage{"index.html"}));
          if (!a || !b) return BoxedError("no window");
          // Both close later, from the loop: the first close must not end the run.
          fake->post([fake, id = a->id()] { fake->user_closes(id); });
          fake->post([] { std::fprintf(stderr, "between\n"); });
          fake->post([fake, id = b->id()] { fake->user_closes(id); });
          return Unit{};
        });
        FakeApp app(std::move(builder));
        fake = app.fake;
        run_event_loop(std::move(*app));
      },
      ::testing::ExitedWithCode(0), "^between\nexit alpha\nexit beta\n$");
}

// An error from the setup hook is printed as "Failed to setup app: <error>", and the process exits
// with code 101.
TEST(RunEventLoopDeathTest, SetupHookErrorIsFatal) {
  EXPECT_EXIT(
      {
        auto builder = create_app_builder();
        set_setup_hook(builder, [](Application&) -> Result<Unit, BoxedError> {
          return BoxedError("could not create the window main: no web view");
        });
        FakeApp app(std::move(builder));
        run_event_loop(std::move(*app));
      },
      ::testing::ExitedWithCode(101),
      "^Failed to setup app: could not create the window main: no web view\n$");
}

// /proc/self/cmdline separates the arguments with NUL bytes. Replacing each NUL with a space gives
// one comparable string, for example "prog\0--gtest_filter=X\0" becomes "prog --gtest_filter=X ".
std::string own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::replace(all.begin(), all.end(), '\0', ' ');
  return all;
}

// The restart starts this test program anew, so the new process runs this test again; the
// marker in the environment (the old command line) makes it compare its arguments and stop.
TEST(RestartDeathTest, RunsExitStepsThenStartsTheProgramAgainWithItsArguments) {
  // Only the restarted process sees the marker. _Exit(7) ends it at once, without the test
  // framework finishing this test again, and code 7 is what the outer expectation waits for.
  if (const char* before = std::getenv("TARP_TEST_RESTARTED")) {
    std::fprintf(stderr, "started again with %s arguments\n",
                 own_command_line() == before ? "the same" : "other");
    std::_Exit(7);
  }
  // The marker is set before restart_application, so the new process inherits it. The output must
  // show alpha's exit step first and then the new process's report.
  EXPECT_EXIT(
      {
        std::vector<std::string> log;
        auto builder = create_app_builder();
        (void)add_plugin(builder, std::make_unique<LogPlugin>("alpha", &log));
        FakeApp app(std::move(builder));
        ::setenv("TARP_TEST_RESTARTED", own_command_line().c_str(), 1);
        restart_application(*app);
      },
      ::testing::ExitedWithCode(7), "^exit alpha\nstarted again with the same arguments\n$");
}

// Events emitted before the loop is ready wait until host->ready(), then reach every listener of
// the name in the order the listeners were registered. Once the loop runs, emit only queues
// delivery, and pump() delivers it. The handle kept from listen_event removes just that listener.
TEST(Events, ListenersRunOnTheLoopAfterEmitAndCanBeRemoved) {
  FakeApp app;
  std::vector<std::string> seen;
  auto first = listen_event(*app, "deep-link://new-url", [&](const nlohmann::json& payload) {
    seen.push_back("first " + payload.dump());
  });
  listen_event(*app, "deep-link://new-url",
               [&](const nlohmann::json& payload) { seen.push_back("second " + payload.dump()); });
  listen_event(*app, "other", [&](const nlohmann::json&) { seen.push_back("other"); });

  // Before the loop is ready, events wait for it.
  emit_event(*app, "deep-link://new-url", nlohmann::json::array({"tolvaren://a"}));
  EXPECT_TRUE(seen.empty());
  app.fake->host->ready();
  EXPECT_EQ(seen,
            (std::vector<std::string>{"first [\"tolvaren://a\"]", "second [\"tolvaren://a\"]"}));

  seen.clear();
  unlisten_event(*app, first);
  emit_event(*app, "deep-link://new-url", nlohmann::json::array({"tolvaren://b"}));
  EXPECT_TRUE(seen.empty()) << "delivered inside emit";
  app.fake->pump();
  EXPECT_EQ(seen, std::vector<std::string>{"second [\"tolvaren://b\"]"});
}

// Jobs and events queued from another thread before the loop is ready all wait. At ready(), the
// setup hook runs first, then the jobs and events in the order they were queued, with the jobs on
// the main thread.
TEST(Events, JobsQueuedBeforeTheLoopRunAfterTheSetupHookInOrderWithEvents) {
  std::vector<std::string> seen;
  auto builder = create_app_builder();
  set_setup_hook(builder, [&](Application&) -> Result<Unit, BoxedError> {
    seen.push_back("setup hook");
    return Unit{};
  });
  FakeApp app(std::move(builder));
  listen_event(*app, "e", [&](const nlohmann::json& payload) { seen.push_back(payload.dump()); });

  // The queueing happens off the main thread, so on_main_thread inside the job shows where the job
  // actually ran.
  std::thread other([&] {
    queue_on_event_loop(*app, [&](const ApplicationHandle& handle) {
      seen.push_back(on_main_thread(handle) ? "job 1 on main" : "job 1 elsewhere");
    });
    emit_event(*app, "e", "event 2");
    queue_on_event_loop(*app, [&](const ApplicationHandle&) { seen.push_back("job 3"); });
  });
  other.join();
  EXPECT_TRUE(seen.empty());
  app.fake->host->ready();
  EXPECT_EQ(seen,
            (std::vector<std::string>{"setup hook", "job 1 on main", "\"event 2\"", "job 3"}));

  // Once the loop runs, a job is never run inside the call that queues it.
  seen.clear();
  queue_on_event_loop(*app, [&](const ApplicationHandle&) { seen.push_back("later"); });
  EXPECT_TRUE(seen.empty());
  app.fake->pump();
  EXPECT_EQ(seen, std::vector<std::string>{"later"});
}

// The dialog plugin is named "dialog" and adds exactly one page script, which mentions
// "plugin:dialog|".
TEST(DialogPlugin, IsNamedDialogAndAddsItsPageScript) {
  auto plugin = init_dialog_plugin();
  EXPECT_EQ(plugin->name(), "dialog");
  auto scripts = plugin->page_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("plugin:dialog|"), std::string::npos);
}

}  // namespace
}  // namespace tarp
