// The updater plugin in an application: its settings from the plugin settings, checked at
// set-up, and the updater that the application's version and settings make.
#include <gtest/gtest.h>

#include "fake_backend.hpp"
#include "tarp/context.hpp"
#include "tarp/plugins/updater.hpp"

namespace tarp {
namespace {

Result<Application, AppError> app_with(std::optional<nlohmann::json> settings,
                                       std::unique_ptr<testing::FakeBackend>& backend) {
  AppContext context;
  context.package_info.version = parse_semver("0.2.1").value();
  if (settings) context.config.plugins.emplace("updater", *settings);
  auto builder = create_app_builder();
  EXPECT_TRUE(add_plugin(builder, init_updater_plugin()));
  return backend::build_application_with(std::move(builder), std::move(context),
                                         testing::hand_over(backend));
}

TEST(UpdaterPlugin, UnknownSettingStopsTheBuildByName) {
  auto backend = std::make_unique<testing::FakeBackend>();
  auto app = app_with(nlohmann::json::parse(R"({"pubkey": "K", "endpionts": []})"), backend);
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error().kind, AppErrorKind::kPluginSetupFailed);
  EXPECT_NE(app.error().message.find("\"endpionts\""), std::string::npos) << app.error().message;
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
  EXPECT_EQ(updater->current_version.to_string(), "0.2.1");
  EXPECT_EQ(updater->settings.endpoints,
            std::vector<std::string>{"https://tolvaren.vn/downloads/latest.json"});
  EXPECT_EQ(updater->user_agent, "tarp-updater/0.2.1");
}

TEST(UpdaterPlugin, NoSettingsOrNoPluginGiveNoUpdater) {
  auto backend = std::make_unique<testing::FakeBackend>();
  auto app = app_with(std::nullopt, backend);
  ASSERT_TRUE(app.ok());
  EXPECT_FALSE(updater_build(*app).ok());

  auto other = std::make_unique<testing::FakeBackend>();
  auto bare = backend::build_application_with(create_app_builder(), AppContext{},
                                              testing::hand_over(other));
  ASSERT_TRUE(bare.ok());
  auto missing = updater_build(*bare);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, UpdaterErrorKind::kUnavailable);
}

}  // namespace
}  // namespace tarp
