// Resolving permission identifiers against the manifests into command keys and scopes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarp/acl.hpp"
#include "tolvaren/manifests.hpp"

namespace {

using Strings = std::vector<std::string>;

const tarp::ManifestMap& manifests() {
  // A separate copy from the one in manifests_test, since each sits in its own file's anonymous
  // namespace.
  static const tarp::ManifestMap built = tolvaren::build_permission_manifests();
  return built;
}

// What a resolved identifier adds up to: command keys in resolution order and scope values.
struct Effect {
  // Command keys from allow lists, in the order the resolved entries arrive, so duplicates are
  // kept.
  Strings allowed;
  Strings denied;
  // Counts resolved entries, including command-less ones such as allow-default-urls.
  std::size_t entries = 0;
  // Sums only allow-scope lengths; deny scopes are not counted.
  std::size_t scope_values = 0;
};

// Each command is keyed with its own entry's manifest key, so for example start_dragging from
// core:window becomes "plugin:window|start_dragging".
Effect effect_of(const std::vector<tarp::ResolvedEntry>& entries) {
  Effect effect;
  effect.entries = entries.size();
  for (const auto& resolved : entries) {
    for (const auto& c : resolved.entry->commands.allow) {
      effect.allowed.push_back(tarp::command_key(resolved.manifest_key, c));
    }
    for (const auto& c : resolved.entry->commands.deny) {
      effect.denied.push_back(tarp::command_key(resolved.manifest_key, c));
    }
    // The allow scope is optional; when present, its length is added, so opener:allow-default-urls
    // contributes 4.
    if (resolved.entry->scope.allow) effect.scope_values += resolved.entry->scope.allow->size();
  }
  return effect;
}

TEST(CommandKey, DropsTheCorePrefixOnly) {
  // The rule shown: a leading "core:" is dropped, "plugin:" is prepended, and "|" joins the
  // command; other manifest keys stay whole, hyphens included.
  EXPECT_EQ(tarp::command_key("core:window", "start_dragging"), "plugin:window|start_dragging");
  EXPECT_EQ(tarp::command_key("dialog", "message"), "plugin:dialog|message");
  EXPECT_EQ(tarp::command_key("deep-link", "get_current"), "plugin:deep-link|get_current");
}

TEST(Resolve, IdentifiersToCommandKeys) {
  struct Row {
    const char* identifier;
    Strings allowed;  // In resolution order.
    Strings denied;
    std::size_t scope_values;
  };
  // A default set expands to its members in stored order. opener:default gives two command keys
  // plus four scope values from allow-default-urls, and dialog's ask, confirm and message rows all
  // yield plugin:dialog|message.
  const Row rows[] = {
      {"core:window:allow-start-dragging", {"plugin:window|start_dragging"}, {}, 0},
      {"core:window:deny-start-dragging", {}, {"plugin:window|start_dragging"}, 0},
      {"core:window:allow-internal-toggle-maximize",
       {"plugin:window|internal_toggle_maximize"},
       {},
       0},
      {"core:window:allow-set-background-color", {"plugin:window|set_background_color"}, {}, 0},
      {"core:window:allow-set-size", {"plugin:window|set_size"}, {}, 0},
      {"core:app:default",
       {"plugin:app|version", "plugin:app|name", "plugin:app|tarp_version", "plugin:app|identifier",
        "plugin:app|bundle_type", "plugin:app|register_listener", "plugin:app|remove_listener",
        "plugin:app|supports_multiple_windows"},
       {},
       0},
      {"core:app:deny-exit", {}, {"plugin:app|exit"}, 0},
      {"core:menu:allow-remove", {"plugin:menu|remove"}, {}, 0},
      {"core:menu:allow-remove-at", {"plugin:menu|remove_at"}, {}, 0},
      {"core:resources:default", {"plugin:resources|close"}, {}, 0},
      {"core:webview:default",
       {"plugin:webview|get_all_webviews", "plugin:webview|webview_position",
        "plugin:webview|webview_size", "plugin:webview|internal_toggle_devtools"},
       {},
       0},
      {"core:tray:allow-set-icon-with-as-template",
       {"plugin:tray|set_icon_with_as_template"},
       {},
       0},
      {"core:tray:deny-set-show-menu-on-left-click",
       {},
       {"plugin:tray|set_show_menu_on_left_click"},
       0},
      {"dialog:allow-ask", {"plugin:dialog|message"}, {}, 0},
      {"dialog:allow-confirm", {"plugin:dialog|message"}, {}, 0},
      {"dialog:deny-confirm", {}, {"plugin:dialog|message"}, 0},
      {"dialog:default",
       {"plugin:dialog|message", "plugin:dialog|save", "plugin:dialog|open"},
       {},
       0},
      {"opener:default", {"plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"}, {}, 4},
      {"opener:allow-default-urls", {}, {}, 4},
      {"deep-link:default", {"plugin:deep-link|get_current"}, {}, 0},
      {"updater:default",
       {"plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
        "plugin:updater|download_and_install"},
       {},
       0},
      {"window-state:default",
       {"plugin:window-state|filename", "plugin:window-state|restore_state",
        "plugin:window-state|save_window_state"},
       {},
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.identifier);
    auto resolved = tarp::resolve_permission(manifests(), row.identifier);
    // When resolution fails, the row stops here with the error message printed, before the result
    // is dereferenced.
    ASSERT_TRUE(resolved) << resolved.error().message;
    const Effect effect = effect_of(*resolved);
    EXPECT_EQ(effect.allowed, row.allowed);
    EXPECT_EQ(effect.denied, row.denied);
    EXPECT_EQ(effect.scope_values, row.scope_values);
  }
}

TEST(Resolve, CoreDefaultReachesTheNineModuleSets) {
  // core's nine members are the core module default sets, whose sizes 8+4+5+22+8+1+12+4+28 add up
  // to 92 entries.
  auto resolved = tarp::resolve_permission(manifests(), "core:default");
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(resolved->size(), 92u);
  const Effect effect = effect_of(*resolved);
  // Each of the 92 entries holds exactly one allow command, so entries and command keys match one
  // for one.
  EXPECT_EQ(effect.allowed.size(), 92u);
  EXPECT_TRUE(effect.denied.empty());
  for (const auto& r : *resolved) {
    EXPECT_EQ(r.entry->identifier.substr(0, 6), "allow-") << r.entry->identifier;
    // No plugin manifest's entries appear, because core's default set names only core module sets.
    EXPECT_EQ(r.manifest_key.substr(0, 5), "core:") << "no plugin set is reached";
  }
  // The first member is "core:path:default", whose first member is "allow-resolve-directory".
  EXPECT_EQ(effect.allowed.front(), "plugin:path|resolve_directory");
}

TEST(Resolve, WindowDefaultAllowsItsTwentyEightCommands) {
  auto resolved = tarp::resolve_permission(manifests(), "core:window:default");
  ASSERT_TRUE(resolved);
  const Effect effect = effect_of(*resolved);
  EXPECT_EQ(effect.allowed.size(), 28u);
  EXPECT_TRUE(effect.denied.empty());
  std::size_t is_commands = 0;
  for (const auto& key : effect.allowed) {
    // The leading "|" anchors the match to the start of the command name, so no setter is reached.
    EXPECT_EQ(key.find("|set_"), std::string::npos) << key;
    if (key.find("|is_") != std::string::npos) ++is_commands;
  }
  // Twelve of the 28 default commands are is_ queries.
  EXPECT_EQ(is_commands, 12u);
  for (const char* absent :
       {"plugin:window|start_dragging", "plugin:window|set_background_color"}) {
    EXPECT_EQ(std::count(effect.allowed.begin(), effect.allowed.end(), absent), 0) << absent;
  }
}

TEST(Resolve, ErrorsNameWhatWasNotFound) {
  struct Row {
    const char* identifier;
    tarp::AclErrorKind kind;
    Strings named;  // Texts the message must hold.
  };
  // The expected manifest name is everything before the last colon, so
  // "Core:window:allow-start-dragging" fails on "Core:window". Both parts are case-sensitive,
  // "allow-start_dragging" matches nothing, and an identifier without a colon is rejected as
  // invalid.
  const Row rows[] = {
      {"nothing:allow-x", tarp::AclErrorKind::kManifestNotFound, {"\"nothing\""}},
      {"Core:window:allow-start-dragging",
       tarp::AclErrorKind::kManifestNotFound,
       {"\"Core:window\""}},
      {"core:Window:allow-start-dragging",
       tarp::AclErrorKind::kManifestNotFound,
       {"\"core:Window\""}},
      {"core:window:Allow-start-dragging",
       tarp::AclErrorKind::kPermissionNotFound,
       {"\"Allow-start-dragging\"", "\"core:window\""}},
      {"core:window:allow-start_dragging",
       tarp::AclErrorKind::kPermissionNotFound,
       {"\"allow-start_dragging\"", "\"core:window\""}},
      {"opener:deny-default-urls",
       tarp::AclErrorKind::kPermissionNotFound,
       {"\"deny-default-urls\"", "\"opener\""}},
      {"dialog:allow-nothing",
       tarp::AclErrorKind::kPermissionNotFound,
       {"\"allow-nothing\"", "\"dialog\""}},
      // The set member error needs a broken manifest; see the fixture test below.
      {"allow-open-url", tarp::AclErrorKind::kInvalidIdentifier, {"\"allow-open-url\""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.identifier);
    auto resolved = tarp::resolve_permission(manifests(), row.identifier);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().kind, row.kind);
    for (const auto& text : row.named) {
      // Each expected text, quotes included, may appear anywhere in the message.
      EXPECT_NE(resolved.error().message.find(text), std::string::npos) << resolved.error().message;
    }
  }
}

// A small manifest map of our own for what the real data never shows.
constexpr std::string_view kA[] = {"a"};
constexpr std::string_view kWin[] = {"win"};
constexpr std::string_view kHere[] = {"here"};
// allow-win lists only Windows, while allow-here lists Windows and Linux. FixtureCases expects the
// first skipped and the second resolved, so those rows hold only when the tests run on Linux.
constexpr tarp::PlatformCode kWindowsOnly[] = {tarp::PlatformCode::kWindows};
constexpr tarp::PlatformCode kWindowsAndLinux[] = {tarp::PlatformCode::kWindows,
                                                   tarp::PlatformCode::kLinux};
// allow-missing is not a row of "m", which is what MissingSetMemberNamesMemberAndSet relies on.
constexpr std::string_view kDefaultMembers[] = {"allow-a", "allow-missing"};
constexpr std::string_view kBothMembers[] = {"allow-win", "allow-here"};
// The loop set lists itself, so resolving it shows that a set already being resolved is not
// entered again.
constexpr std::string_view kLoopMembers[] = {"allow-a", "loop", "both"};
// If the set named "allow-a" won over the row of the same name, "m:allow-a" would resolve to here
// instead of a.
constexpr std::string_view kHereMembers[] = {"allow-here"};

// Builds a row with only an identifier, allow commands and, optionally, a platform list; scope and
// deny commands stay at their defaults.
tarp::PermissionEntry allow(tarp::NameList command, std::string_view id,
                            std::optional<std::span<const tarp::PlatformCode>> platforms = {}) {
  tarp::PermissionEntry entry;
  entry.identifier = id;
  entry.commands.allow = command;
  entry.platforms = platforms;
  return entry;
}

tarp::ManifestMap fixture() {
  tarp::ManifestMap map;
  tarp::PermissionManifest m;
  m.permissions["allow-a"] = allow(kA, "allow-a");
  m.permissions["allow-win"] = allow(kWin, "allow-win", kWindowsOnly);
  m.permissions["allow-here"] = allow(kHere, "allow-here", kWindowsAndLinux);
  m.default_set = tarp::PermissionGroup{"default", "", kDefaultMembers};
  m.permission_sets["both"] = tarp::PermissionGroup{"both", "", kBothMembers};
  m.permission_sets["loop"] = tarp::PermissionGroup{"loop", "", kLoopMembers};
  // A name that is both an entry and a set: the entry wins.
  m.permission_sets["allow-a"] = tarp::PermissionGroup{"allow-a", "", kHereMembers};
  map["m"] = std::move(m);
  // A manifest with no rows and no default set, so "bare:default" resolves to nothing without an
  // error.
  map["bare"] = tarp::PermissionManifest{};  // No default set.
  return map;
}

TEST(Resolve, MissingSetMemberNamesMemberAndSet) {
  const auto map = fixture();
  auto resolved = tarp::resolve_permission(map, "m:default");
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().kind, tarp::AclErrorKind::kSetMemberNotFound);
  EXPECT_NE(resolved.error().message.find("\"allow-missing\""), std::string::npos);
  // The message names the set by its full identifier "m:default", not just "default".
  EXPECT_NE(resolved.error().message.find("\"m:default\""), std::string::npos);
}

TEST(Resolve, FixtureCases) {
  const auto map = fixture();
  struct Row {
    const char* identifier;
    Strings allowed;
  };
  // Trace of "m:loop": allow-a gives a; loop is already in progress and stops; both gives nothing
  // for allow-win on this platform and here for allow-here, so the result is {a, here}.
  const Row rows[] = {
      {"m:allow-win", {}},                          // Another platform's entry is skipped.
      {"m:allow-here", {"plugin:m|here"}},          // A list holding the running platform.
      {"m:both", {"plugin:m|here"}},                // Set members are resolved in their manifest.
      {"m:loop", {"plugin:m|a", "plugin:m|here"}},  // A set holding itself ends.
      {"m:allow-a", {"plugin:m|a"}},                // The entry wins over the set.
      {"bare:default", {}},                         // No default set: nothing, no error.
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.identifier);
    auto resolved = tarp::resolve_permission(map, row.identifier);
    ASSERT_TRUE(resolved) << resolved.error().message;
    EXPECT_EQ(effect_of(*resolved).allowed, row.allowed);
  }
}

}  // namespace
