// The single-instance plugin in an application on the fake desktop backend: a later start's
// message waits for the event loop, goes to the deep-link plugin, then to the callback on the
// main thread, and only then is the later start let go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_app.hpp"
#include "tarp/plugins/deep_link.hpp"
#include "tarp/plugins/single_instance.hpp"

extern char** environ;

namespace tarp {
namespace {

using namespace std::chrono_literals;

TEST(SingleInstancePlugin, LaterStartIsHandledOnTheLoopAndAnsweredAfterTheCallback) {
  char pattern[] = "/tmp/tarp-plugin-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  ::setenv("XDG_RUNTIME_DIR", pattern, 1);

  std::vector<std::string> log;
  auto builder = create_app_builder();
  ASSERT_TRUE(add_plugin(
      builder,
      init_single_instance_plugin(
          [&](const ApplicationHandle& app, std::vector<std::string> arguments, std::string dir) {
            log.push_back(std::string(on_main_thread(app) ? "main" : "other") + " callback " +
                          arguments.at(1) + " in " + dir);
          })));
  ASSERT_TRUE(add_plugin(builder, init_deep_link_plugin()));
  auto context = testing::manifest_context();
  context.config.identifier = "vn.tolvaren.plugin-test";
  context.config.plugins["deep-link"] =
      nlohmann::json::parse(R"({"desktop":{"schemes":["tolvaren"]}})");
  auto backend = std::make_unique<testing::FakeBackend>();
  auto* fake = backend.get();
  auto app = backend::build_application_with(std::move(builder), std::move(context),
                                             testing::hand_over(backend));
  ASSERT_TRUE(app);
  ASSERT_TRUE(std::filesystem::exists(std::string(pattern) + "/vn.tolvaren.plugin-test-siw"));
  ASSERT_TRUE(listen_deep_links(
      *app, [&](std::vector<Url> links) { log.push_back("deep link " + links.at(0).href()); }));

  std::string link = "tolvaren://dang-nhap?ve=abc";
  std::vector<std::string> argv_text = {HANDOVER_SENDER, "vn.tolvaren.plugin-test", "/sender",
                                        "/bin/t", link};
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t sender = 0;
  ASSERT_EQ(::posix_spawn(&sender, HANDOVER_SENDER, nullptr, nullptr, argv.data(), environ), 0);

  // The loop does not run yet: the message waits, and so does the later start.
  std::this_thread::sleep_for(300ms);
  int status = 0;
  EXPECT_EQ(::waitpid(sender, &status, WNOHANG), 0);
  EXPECT_TRUE(log.empty());

  fake->host->ready();
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       ::waitpid(sender, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline;) {
    fake->pump();
    std::this_thread::sleep_for(5ms);
  }
  fake->pump();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The event reaches its listener from the loop, after the job that raised it.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"deep link " + link,
                                           "main callback " + link + " in /sender"}));

  // The exit step lets go of the socket and the lock.
  find_plugin(*app, "single-instance")->exit(*app);
  EXPECT_FALSE(std::filesystem::exists(std::string(pattern) + "/vn.tolvaren.plugin-test-siw"));
  ::unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(pattern);
}

// A plugin after the single-instance one whose set-up fails; it notes the runtime it saw.
class FailingPlugin final : public Plugin {
 public:
  explicit FailingPlugin(std::weak_ptr<detail::Runtime>* seen) : seen_(seen) {}
  std::string_view name() const override { return "failing-plugin"; }
  Result<Unit, BoxedError> setup(Application& app) override {
    *seen_ = app.runtime_ptr();
    return BoxedError("this plugin cannot start");
  }

 private:
  std::weak_ptr<detail::Runtime>* seen_;
};

TEST(SingleInstancePlugin, FailedBuildReleasesTheRuntimeTheLockAndTheSocket) {
  char pattern[] = "/tmp/tarp-plugin-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  ::setenv("XDG_RUNTIME_DIR", pattern, 1);
  const std::string base = std::string(pattern) + "/vn.tolvaren.failed-build";

  std::weak_ptr<detail::Runtime> runtime;
  auto builder = create_app_builder();
  ASSERT_TRUE(add_plugin(builder, init_single_instance_plugin({})));
  ASSERT_TRUE(add_plugin(builder, std::make_unique<FailingPlugin>(&runtime)));
  auto context = testing::manifest_context();
  context.config.identifier = "vn.tolvaren.failed-build";
  auto backend = std::make_unique<testing::FakeBackend>();
  auto app = backend::build_application_with(std::move(builder), std::move(context),
                                             testing::hand_over(backend));
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().kind, AppErrorKind::kPluginSetupFailed);

  // Nothing keeps the application: its plugins are gone, and with them the channel.
  EXPECT_TRUE(runtime.expired());
  EXPECT_FALSE(std::filesystem::exists(base + "-siw"));
  const int lock = ::open((base + "-sim").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << "the lock is still held";
  ::close(lock);

  ::unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace tarp
