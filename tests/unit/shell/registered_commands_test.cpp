// Every page command the platform registers is allowed by the "allow-" entry of its manifest
// among the program's manifests.
// The command key ("plugin:window|start_dragging"), the manifest's command name and the
// permission identifier ("allow-start-dragging") are three spellings of one command; this
// catches one of them drifting from the others.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fake_app.hpp"
#include "runtime.hpp"
#include "tarp/plugins/deep_link.hpp"
#include "tarp/plugins/dialog.hpp"
#include "tarp/plugins/opener.hpp"
#include "tarp/plugins/updater.hpp"
#include "tarp/plugins/window_state.hpp"
#include "tolvaren/manifests.hpp"

namespace tarp {
namespace {

// The permission entry that should allow `key` alone, or the reason it is missing.
std::string missing_allow_entry(const ManifestMap& manifests, std::string_view key) {
  constexpr std::string_view kPrefix = "plugin:";
  const auto bar = key.find('|');
  if (!key.starts_with(kPrefix) || bar == std::string_view::npos) return "malformed key";
  const std::string_view module = key.substr(kPrefix.size(), bar - kPrefix.size());
  const std::string_view command = key.substr(bar + 1);

  // The platform's own modules are "core:<module>"; plugins go by their own name.
  auto manifest = manifests.find("core:" + std::string(module));
  if (manifest == manifests.end()) manifest = manifests.find(module);
  if (manifest == manifests.end()) return "no manifest for " + std::string(module);

  std::string identifier = "allow-" + std::string(command);
  std::replace(identifier.begin(), identifier.end(), '_', '-');
  const auto& permissions = manifest->second.permissions;
  if (permissions.count(identifier) == 0) return "no " + identifier;
  const NameList allowed = permissions.at(identifier).commands.allow;
  if (allowed.size() != 1 || allowed[0] != command) return identifier + " allows other commands";
  return {};
}

TEST(RegisteredCommands, EachHasItsAllowEntryInTheManifests) {
  // The window-state plugin reads its file from the configuration folder: an empty one.
  const std::filesystem::path config =
      std::filesystem::temp_directory_path() / ("registered-commands-" + std::to_string(getpid()));
  std::filesystem::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  AppBuilder builder = create_app_builder();
  // The program's plugins but the single-instance one, which would claim the user's lock.
  ASSERT_TRUE(add_plugin(builder, init_deep_link_plugin()));
  ASSERT_TRUE(add_plugin(builder, init_opener_plugin()));
  ASSERT_TRUE(add_plugin(builder, init_updater_plugin()));
  ASSERT_TRUE(add_plugin(builder, init_dialog_plugin()));
  ASSERT_TRUE(
      add_plugin(builder, init_window_state_plugin(".window-state.json", WindowStateFlags::kAll)));
  {
    testing::FakeApp app(std::move(builder));
    ASSERT_TRUE(app.app);
    const std::vector<std::string> keys = (*app).runtime().command_keys();
    ASSERT_FALSE(keys.empty());
    const ManifestMap manifests = tolvaren::build_permission_manifests();
    for (const std::string& key : keys) {
      EXPECT_EQ(missing_allow_entry(manifests, key), "") << key;
    }
  }
  ::unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(config);
}

}  // namespace
}  // namespace tarp
