// Granting capabilities and checking page commands against them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarp/acl.hpp"
#include "tarp/url.hpp"
#include "tolvaren/manifests.hpp"

namespace {

using Strings = std::vector<std::string>;

// A permission identifier is the manifest name, ':', then the entry. The manifest name
// "core:window" itself contains a colon.
constexpr const char* kStartDragging = "core:window:allow-start-dragging";
constexpr const char* kToggleMaximize = "core:window:allow-internal-toggle-maximize";
constexpr const char* kBackground = "core:window:allow-set-background-color";

// Throws on a bad literal, so a mistyped test URL stops the test instead of being checked as some
// other page.
tarp::Url url(const char* text) {
  auto parsed = tarp::parse_url(text);
  if (!parsed) throw std::runtime_error(std::string("bad test URL ") + text);
  return std::move(parsed).value();
}

// The capability that the application's setup hook grants.
tarp::CapabilityGrant title_bar_capability() {
  // Matches pages under the remote pattern or served locally, in any window (label pattern "*").
  // Each add_permission must succeed because all three identifiers are well formed.
  auto capability = tarp::create_runtime_capability("tolvaren-thanh-tieu-de");
  capability.add_remote_url("https://tolvaren.vn/*").set_local(true).add_window("*");
  for (const char* id : {kStartDragging, kToggleMaximize, kBackground}) {
    EXPECT_TRUE(capability.add_permission(id));
  }
  return capability;
}

tarp::AccessAuthority authority_with(const std::vector<tarp::CapabilityGrant>& capabilities) {
  // Starts from the program's real manifests, not the test fixture, and grants the capabilities in
  // order; a failed grant is reported as a test failure.
  tarp::AccessAuthority authority(tolvaren::build_permission_manifests());
  for (const auto& capability : capabilities) {
    auto granted = authority.grant(capability);
    EXPECT_TRUE(granted) << granted.error().message;
  }
  return authority;
}

TEST(Grant, TitleBarCapabilityResolvesToExactlyThreeKeys) {
  const auto authority = authority_with({title_bar_capability()});
  // Keys take the form "plugin:" + plugin + "|" + command, so permissions of "core:window" resolve
  // under plugin "window". The expected list is in map order, which here is alphabetical.
  const tarp::ResolvedAccess access = authority.resolved();
  Strings allowed;
  for (const auto& [key, matchers] : access.allowed_commands) {
    allowed.push_back(key);
    // With one capability granted, each key has exactly one matcher, and it comes from that
    // capability.
    ASSERT_EQ(matchers.size(), 1u);
    EXPECT_EQ(matchers[0]->capability, "tolvaren-thanh-tieu-de");
  }
  EXPECT_EQ(allowed,
            (Strings{"plugin:window|internal_toggle_maximize", "plugin:window|set_background_color",
                     "plugin:window|start_dragging"}));
  // The three permissions carry no scopes and none of them denies.
  EXPECT_TRUE(access.denied_commands.empty());
  EXPECT_TRUE(access.command_scopes.empty());
  EXPECT_TRUE(access.global_scopes.empty());
}

TEST(Check, TitleBarCapability) {
  const auto authority = authority_with({title_bar_capability()});
  struct Row {
    const char* name;
    const char* command;
    const char* window;
    const char* page;
    bool local;
    bool allowed;
  };
  const Row rows[] = {
      {"service page", "plugin:window|start_dragging", "main", "https://tolvaren.vn/workspace",
       false, true},
      {"service root", "plugin:window|set_background_color", "tolvaren-2", "https://tolvaren.vn/",
       false, true},
      {"local page in main", "plugin:window|internal_toggle_maximize", "main",
       "tarp://tarp.localhost/index.html", true, true},
      {"local page in another window", "plugin:window|start_dragging", "tolvaren-3",
       "tarp://tarp.localhost/index.html", true, true},
      {"listed outside host", "plugin:window|start_dragging", "main",
       "https://www.youtube.com/embed/x", false, false},
      {"look-alike host", "plugin:window|start_dragging", "main",
       "https://tolvaren.vn.evil.com/workspace", false, false},
      {"other scheme", "plugin:window|start_dragging", "main", "http://tolvaren.vn/workspace",
       false, false},
      {"other port", "plugin:window|start_dragging", "main", "https://tolvaren.vn:8443/workspace",
       false, false},
      {"local address not served locally", "plugin:window|start_dragging", "main",
       "tarp://tarp.localhost/index.html", false, false},
      {"ungranted window command", "plugin:window|close", "main", "https://tolvaren.vn/workspace",
       false, false},
      {"ungranted plugin command", "plugin:dialog|message", "main",
       "tarp://tarp.localhost/index.html", true, false},
      {"opener click", "plugin:opener|open_url", "main", "https://tolvaren.vn/workspace", false,
       false},
      {"unknown command", "plugin:nothing|at_all", "main", "https://tolvaren.vn/workspace", false,
       false},
      {"key letter case", "plugin:window|Start_dragging", "main", "https://tolvaren.vn/workspace",
       false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every refusal here must be kNotAllowed, and its message must contain the command text as
    // given.
    auto checked = authority.check(row.command, row.window, url(row.page), row.local);
    EXPECT_EQ(checked.ok(), row.allowed);
    if (!checked.ok()) {
      EXPECT_EQ(checked.error().kind, tarp::AclErrorKind::kNotAllowed);
      EXPECT_NE(checked.error().message.find(row.command), std::string::npos)
          << checked.error().message;
    }
  }
}

TEST(Check, RefusalMessageNamesTheCommand) {
  const auto authority = authority_with({title_bar_capability()});
  auto checked =
      authority.check("plugin:dialog|message", "main", url("https://tolvaren.vn/workspace"), false);
  ASSERT_FALSE(checked);
  // The exact wording is pinned, so a change to this message must be made here too.
  EXPECT_EQ(checked.error().message, "command plugin:dialog|message not allowed by any capability");
}

// With nothing granted, even a local page in "main" is refused.
TEST(Check, NothingGrantedRefusesEverything) {
  const tarp::AccessAuthority authority(tolvaren::build_permission_manifests());
  EXPECT_FALSE(authority.check("plugin:window|start_dragging", "main",
                               url("tarp://tarp.localhost/index.html"), true));
}

// Each capability carries one permission, so the command shows which label pattern matched: exact
// "main", "tolvaren-*", and the web view pattern "side*view".
TEST(Check, WindowLabelPatterns) {
  auto only_main = tarp::create_runtime_capability("only-main");
  only_main.set_local(true).add_window("main");
  ASSERT_TRUE(only_main.add_permission(kStartDragging));
  auto numbered = tarp::create_runtime_capability("numbered");
  numbered.set_local(true).add_window("tolvaren-*");
  ASSERT_TRUE(numbered.add_permission(kBackground));
  auto web_view = tarp::create_runtime_capability("by-web-view");
  web_view.set_local(true).add_webview("side*view");
  ASSERT_TRUE(web_view.add_permission(kToggleMaximize));
  const auto authority = authority_with({only_main, numbered, web_view});

  struct Row {
    const char* command;
    const char* window;
    bool allowed;
  };
  // "*" matches any run of characters, including none: "tolvaren-" matches "tolvaren-*" and
  // "sideview" matches "side*view". Matching covers the whole label and keeps letter case, so
  // "mainx", "Main", "xtolvaren-1" and "side-web-views" fail. The label given to check is also
  // tested against web view patterns.
  const Row rows[] = {
      {"plugin:window|start_dragging", "main", true},
      {"plugin:window|start_dragging", "tolvaren-3", false},
      {"plugin:window|start_dragging", "mainx", false},
      {"plugin:window|start_dragging", "Main", false},
      {"plugin:window|set_background_color", "tolvaren-1", true},
      {"plugin:window|set_background_color", "tolvaren-", true},
      {"plugin:window|set_background_color", "main", false},
      {"plugin:window|set_background_color", "xtolvaren-1", false},
      {"plugin:window|internal_toggle_maximize", "sideview", true},
      {"plugin:window|internal_toggle_maximize", "side-web-view", true},
      {"plugin:window|internal_toggle_maximize", "side-web-views", false},
  };
  const tarp::Url page = url("tarp://tarp.localhost/index.html");
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.command) + " in " + row.window);
    EXPECT_EQ(authority.check(row.command, row.window, page, true).ok(), row.allowed);
  }
}

TEST(Check, DenialWinsWhereItApplies) {
  // This capability denies start_dragging only in "main" and for the same pages the title-bar
  // capability allows, so the outcome shows a deny outweighing another capability's allow.
  auto denying = tarp::create_runtime_capability("no-dragging-in-main");
  denying.set_local(true).add_remote_url("https://tolvaren.vn/*").add_window("main");
  ASSERT_TRUE(denying.add_permission("core:window:deny-start-dragging"));
  const auto authority = authority_with({title_bar_capability(), denying});
  const tarp::Url page = url("https://tolvaren.vn/workspace");

  auto in_main = authority.check("plugin:window|start_dragging", "main", page, false);
  ASSERT_FALSE(in_main);
  EXPECT_NE(in_main.error().message.find("plugin:window|start_dragging"), std::string::npos);
  // The denial covers "main" only; other windows keep the allowance.
  EXPECT_TRUE(authority.check("plugin:window|start_dragging", "tolvaren-1", page, false));
  // The other granted commands are untouched.
  EXPECT_TRUE(authority.check("plugin:window|set_background_color", "main", page, false));
}

// Each row breaks the capability in one way: a manifest that does not exist ("core:windows"), an
// entry missing from a real manifest, or an unbalanced pattern. The grant fails with that kind and
// adds nothing, not even the valid kStartDragging listed first.
TEST(Grant, RefusedCapabilityAddsNothing) {
  struct Row {
    const char* name;
    Strings permissions;
    const char* remote;
    tarp::AclErrorKind kind;
  };
  const Row rows[] = {
      {"unknown manifest",
       {kStartDragging, "core:windows:allow-close"},
       "https://tolvaren.vn/*",
       tarp::AclErrorKind::kManifestNotFound},
      {"unknown permission",
       {kStartDragging, "core:window:allow-fly"},
       "https://tolvaren.vn/*",
       tarp::AclErrorKind::kPermissionNotFound},
      {"bad URL pattern",
       {kStartDragging},
       "https://tolvaren.vn/(",
       tarp::AclErrorKind::kInvalidPattern},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tarp::AccessAuthority authority(tolvaren::build_permission_manifests());
    auto capability = tarp::create_runtime_capability("broken");
    capability.add_remote_url(row.remote).set_local(true).add_window("*");
    for (const auto& id : row.permissions) ASSERT_TRUE(capability.add_permission(id));
    auto granted = authority.grant(capability);
    ASSERT_FALSE(granted);
    EXPECT_EQ(granted.error().kind, row.kind);
    EXPECT_TRUE(authority.resolved().allowed_commands.empty());
    EXPECT_FALSE(authority.check("plugin:window|start_dragging", "main",
                                 url("tarp://tarp.localhost/index.html"), true));
  }
}

TEST(Grant, InvalidIdentifiersAreRefusedWhenAdded) {
  // add_permission checks the form of an identifier at once. It needs a non-empty manifest part
  // and a non-empty entry joined by ':', and it refuses a space or a non-ASCII letter. On refusal
  // the capability's list stays empty.
  const char* rows[] = {"",
                        "allow-open-url",
                        ":allow-x",
                        "core:",
                        "core::allow-x",
                        "core:window:allow start",
                        "core:window:allow-é"};
  for (const char* id : rows) {
    auto capability = tarp::create_runtime_capability("c");
    auto added = capability.add_permission(id);
    ASSERT_FALSE(added) << id;
    EXPECT_EQ(added.error().kind, tarp::AclErrorKind::kInvalidIdentifier);
    EXPECT_TRUE(capability.permissions.empty());
  }
}

TEST(Grant, OtherPlatformsCapabilityAddsNothing) {
  auto capability = title_bar_capability();
  // Limited to Windows, the capability is still granted without error (authority_with expects
  // success) but adds no commands. This expects the tests to run on another platform.
  capability.platforms = std::vector{tarp::PlatformCode::kWindows};
  const auto authority = authority_with({capability});
  EXPECT_TRUE(authority.resolved().allowed_commands.empty());
}

TEST(Grant, ScopesAreGathered) {
  auto capability = tarp::create_runtime_capability("opening");
  capability.set_local(true).add_window("*");
  // "opener:default" brings the manifest's global scope, whose allow list holds the four URL
  // patterns checked below. The deny list given with allow-open-path becomes a command scope of
  // open_path only.
  ASSERT_TRUE(capability.add_permission("opener:default"));
  tarp::ScopeLists own;
  own.deny = std::vector<nlohmann::json>{{{"url", "https://evil.example/*"}}};
  ASSERT_TRUE(capability.add_permission("opener:allow-open-path", own));
  const auto authority = authority_with({capability});

  const auto global = authority.global_scope("opener");
  ASSERT_TRUE(global.has_value());
  EXPECT_EQ(nlohmann::json(global->allow),
            nlohmann::json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},)"
                                  R"({"url":"https://*"}])"));
  EXPECT_TRUE(global->deny.empty());
  const auto open_path = authority.command_scope("plugin:opener|open_path");
  ASSERT_TRUE(open_path.has_value());
  EXPECT_EQ(open_path->deny.size(), 1u);
  // open_url has no command scope of its own but is still allowed through the default set.
  EXPECT_FALSE(authority.command_scope("plugin:opener|open_url").has_value());
  const tarp::Url page = url("tarp://tarp.localhost/index.html");
  EXPECT_TRUE(authority.check("plugin:opener|open_url", "main", page, true));
  EXPECT_TRUE(authority.check("plugin:opener|open_path", "main", page, true));
}

TEST(Authority, MovedAuthorityKeepsItsGrants) {
  auto authority = authority_with({title_bar_capability()});
  tarp::AccessAuthority moved(std::move(authority));
  // 15 is the number of manifests that build_permission_manifests returns; it changes whenever
  // that set changes.
  EXPECT_EQ(moved.manifests().size(), 15u);
  EXPECT_TRUE(moved.check("plugin:window|start_dragging", "main",
                          url("https://tolvaren.vn/workspace"), false));
}

}  // namespace
