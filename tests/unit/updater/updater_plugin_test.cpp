// The updater plugin in an application: its settings from the plugin settings, checked at
// set-up, and the updater that the application's version and settings make.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fake_backend.hpp"
#include "tarp/context.hpp"
#include "tarp/plugins/updater.hpp"

namespace tarp {
namespace {

// Builds an application at version 0.2.1 with the updater plugin added. The given JSON, if any,
// goes under the plugin key "updater". The backend is taken by reference because hand_over takes
// it from the caller.
Result<Application, AppError> app_with(std::optional<nlohmann::json> settings,
                                       std::unique_ptr<testing::FakeBackend>& backend) {
  AppContext context;
  context.package_info.version = parse_semver("0.2.1").value();
  if (settings) context.config.plugins.emplace("updater", *settings);
  auto builder = create_app_builder();
  // Non-fatal, so a refused plugin still lets the build go on.
  EXPECT_TRUE(add_plugin(builder, init_updater_plugin()));
  return backend::build_application_with(std::move(builder), std::move(context),
                                         testing::hand_over(backend));
}

// Settings the updater cannot use leave the program running without updates: one line on
// standard error at set-up names what is wrong, and every updater build fails with it.
TEST(UpdaterPlugin, UnusableSettingsLeaveTheApplicationRunningWithoutAnUpdater) {
  struct Case {
    const char* settings;
    const char* named;
  };
  // Each case pairs bad settings with the text the message must contain: a quoted key, a dotted
  // path for nested keys, or "not an object".
  const Case cases[] = {
      {R"({"pubkey": "K", "endpionts": []})", "\"endpionts\""},
      {R"({"pubkey": "K", "windows": {"installMode": "passive", "mode": 1}})", "\"windows.mode\""},
      {R"({"pubkey": "K", "windows": {"installMode": "silent"}})", "\"windows.installMode\""},
      {R"({"pubkey": 7})", "\"pubkey\""},
      {R"({"endpoints": ["https://tolvaren.vn/downloads/latest.json"]})", "\"pubkey\""},
      {R"({"pubkey": "K", "allowDowngrades": "yes"})", "\"allowDowngrades\""},
      {R"(["pubkey"])", "not an object"},
  };
  for (const auto& c : cases) {
    auto backend = std::make_unique<testing::FakeBackend>();
    ::testing::internal::CaptureStderr();
    auto app = app_with(nlohmann::json::parse(c.settings), backend);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Bad updater settings do not stop the application from building.
    ASSERT_TRUE(app.ok()) << c.settings << ": " << app.error().message;
    // Exactly one newline, so exactly one line was written.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(said.starts_with("updater: ")) << said;
    EXPECT_NE(said.find(c.named), std::string::npos) << said;

    // The set-up error is kept: each build reports kInvalidSettings with the same named key.
    auto updater = updater_build(*app);
    ASSERT_FALSE(updater.ok()) << c.settings;
    EXPECT_EQ(updater.error().kind, UpdaterErrorKind::kInvalidSettings) << c.settings;
    EXPECT_NE(updater.error().message.find(c.named), std::string::npos) << updater.error().message;
  }
}

TEST(UpdaterPlugin, BuildsFromTheSettingsAndTheRunningVersion) {
  auto backend = std::make_unique<testing::FakeBackend>();
  auto app = app_with(nlohmann::json::parse(R"({"pubkey": "K",
      "endpoints": ["https://tolvaren.vn/downloads/latest.json"],
      "windows": {"installMode": "passive"}})"),
                      backend);
  ASSERT_TRUE(app.ok()) << app.error().message;
  auto updater = updater_build(*app);
  ASSERT_TRUE(updater.ok()) << updater.error().message;
  // The current version comes from the application's package info, not from the settings.
  EXPECT_EQ(updater->current_version.to_string(), "0.2.1");
  EXPECT_EQ(updater->settings.endpoints,
            std::vector<std::string>{"https://tolvaren.vn/downloads/latest.json"});
  // The user agent is derived from the running version.
  EXPECT_EQ(updater->user_agent, "tarp-updater/0.2.1");
}

TEST(UpdaterPlugin, NoSettingsOrNoPluginGiveNoUpdater) {
  auto backend = std::make_unique<testing::FakeBackend>();
  auto app = app_with(std::nullopt, backend);
  ASSERT_TRUE(app.ok());
  // With no "updater" entry, the build fails; which error kind it gives is not checked here.
  EXPECT_FALSE(updater_build(*app).ok());

  auto other = std::make_unique<testing::FakeBackend>();
  // An application without the plugin at all gives kUnavailable.
  auto bare = backend::build_application_with(create_app_builder(), AppContext{},
                                              testing::hand_over(other));
  ASSERT_TRUE(bare.ok());
  auto missing = updater_build(*bare);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, UpdaterErrorKind::kUnavailable);
}

}  // namespace
}  // namespace tarp
