// The start-up's outcomes, each in a child process: the start-up never returns.
#include "entry.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "fake_app.hpp"

namespace tolvaren {
namespace {

using tarp::testing::FakeBackend;

// Start-up steps with an empty asset table, the test manifest context and a backend chosen through
// loader; tests replace single steps to make one stage fail.
StartupSteps steps_with(tarp::backend::BackendLoader loader) {
  StartupSteps steps;
  steps.asset_table = [] { return tarp::EmbeddedAssetTable{}; };
  steps.make_context = [](const tarp::EmbeddedAssetTable&) {
    return tarp::testing::manifest_context();
  };
  steps.backend = tarp::backend::choose_backend(std::move(loader));
  return steps;
}

// A loader of a fake backend that `configure` prepares.
tarp::backend::BackendLoader fake_loader(std::function<void(FakeBackend&)> configure) {
  // configure is captured by value, so the loader stays usable after fake_loader returns. Each
  // call makes a new FakeBackend and lets configure set it up before returning it as a Backend.
  return [configure]()
             -> tarp::Result<std::unique_ptr<tarp::backend::Backend>, tarp::backend::BackendError> {
    auto fake = std::make_unique<FakeBackend>();
    configure(*fake);
    return std::unique_ptr<tarp::backend::Backend>(std::move(fake));
  };
}

TEST(StartupDeathTest, OpensMainOnTheWaitingPageAndExitsZeroWhenItCloses) {
  EXPECT_EXIT(
      {
        FakeBackend* fake = nullptr;
        auto steps = steps_with(fake_loader([&](FakeBackend& f) {
          fake = &f;
          // Once the setup hook has run, report the window and close it as a user would.
          f.post([&] {
            for (const auto& spec : fake->created) {
              std::fprintf(stderr, "window %s at %s\n", spec.settings.label.c_str(),
                           spec.start_url.c_str());
            }
            fake->user_closes(1);
          });
        }));
        run_tolvaren(std::move(steps));
      },
      ::testing::ExitedWithCode(0), "^window main at tarp://tarp.localhost/index.html\n$");
}

// A throw from make_context is expected to print its message, then a line saying the context could
// not be created, and to exit with 101.
TEST(StartupDeathTest, ContextCreationFailureExits101) {
  EXPECT_EXIT(
      {
        auto steps = steps_with(fake_loader([](FakeBackend&) {}));
        steps.make_context = [](const tarp::EmbeddedAssetTable&) -> tarp::AppContext {
          throw std::runtime_error("version \"x\" is not a semantic version");
        };
        run_tolvaren(std::move(steps));
      },
      ::testing::ExitedWithCode(101),
      "version \"x\" is not a semantic version(.|\n)*the generated application context could "
      "not be created: it ended with a fatal error\n$");
}

TEST(StartupDeathTest, BuildFailureExits101) {
  // The test program's folder has no desktop backend module, so the real loader fails.
  EXPECT_EXIT(run_tolvaren(steps_with({})), ::testing::ExitedWithCode(101),
              "không khởi động được Tolvaren: cannot load the desktop backend .*libtarp-gtk\\.so");
}

TEST(StartupDeathTest, BackendThatCannotStartIsABuildFailure) {
  EXPECT_EXIT(run_tolvaren(steps_with(fake_loader([](FakeBackend& f) { f.fail_init = true; }))),
              ::testing::ExitedWithCode(101),
              "không khởi động được Tolvaren: the desktop backend did not start: no display");
}

// A failed window creation shows up as a setup failure naming the main window's label, and it also
// exits with 101.
TEST(StartupDeathTest, MainWindowNotBuiltFailsTheSetup) {
  EXPECT_EXIT(run_tolvaren(steps_with(fake_loader([](FakeBackend& f) { f.fail_create = true; }))),
              ::testing::ExitedWithCode(101),
              "^Failed to setup app: could not create the window main: no web view\n$");
}

}  // namespace
}  // namespace tolvaren
