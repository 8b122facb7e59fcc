/*
 * Checks the capability that title_bar_capability builds from a service address in two ways: field
 * by field, and by granting it to an AccessAuthority built from the program's permission manifests
 * and asking which combinations of command, window label and page pass. The second test shows the
 * grant reaching only three window commands, and only on pages under the service address or on
 * local pages.
 */
#include "setup.hpp"

#include <gtest/gtest.h>

#include "tarp/context.hpp"
#include "tolvaren/manifests.hpp"

namespace tolvaren {
namespace {

TEST(TitleBarCapability, FieldsAsGranted) {
  auto c = title_bar_capability("https://tolvaren.vn");
  EXPECT_EQ(c.identifier, "tolvaren-thanh-tieu-de");
  EXPECT_EQ(c.description, "");
  EXPECT_EQ(c.remote_urls, std::vector<std::string>{"https://tolvaren.vn/*"});
  EXPECT_TRUE(c.local);
  EXPECT_EQ(c.windows, std::vector<std::string>{"*"});
  EXPECT_TRUE(c.webviews.empty());
  ASSERT_EQ(c.permissions.size(), 3u);
  EXPECT_EQ(c.permissions[0].identifier, "core:window:allow-start-dragging");
  EXPECT_EQ(c.permissions[1].identifier, "core:window:allow-internal-toggle-maximize");
  EXPECT_EQ(c.permissions[2].identifier, "core:window:allow-set-background-color");
  // No permission carries a scope, so each one grants its command without further limits.
  for (const auto& p : c.permissions) EXPECT_FALSE(p.scope) << p.identifier;
  EXPECT_FALSE(c.platforms);
}

TEST(TitleBarCapability, OpensExactlyTheThreeWindowCommandsToServiceAndLocalPages) {
  tarp::AccessAuthority authority(build_permission_manifests());
  ASSERT_TRUE(authority.grant(title_bar_capability("https://tolvaren.vn")));
  auto page = [](const char* text) { return tarp::parse_url(text).value(); };
  struct Case {
    const char* command;
    const char* label;
    const char* page;
    bool local;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:window|start_dragging", "main", "https://tolvaren.vn/workspace", false, true},
      {"plugin:window|internal_toggle_maximize", "tolvaren-3", "https://tolvaren.vn/", false, true},
      {"plugin:window|set_background_color", "main", "tarp://tarp.localhost/index.html", true,
       true},
      {"plugin:window|start_dragging", "main", "https://www.youtube.com/embed/x", false, false},
      {"plugin:window|start_dragging", "main", "https://player.vimeo.com/video/1", false, false},
      {"plugin:window|close", "main", "https://tolvaren.vn/workspace", false, false},
      {"plugin:dialog|message", "main", "tarp://tarp.localhost/index.html", true, false},
      {"plugin:opener|open_url", "main", "https://tolvaren.vn/workspace", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bool(authority.check(c.command, c.label, page(c.page), c.local)), c.allowed)
        << c.command << " from " << c.page;
  }
}

}  // namespace
}  // namespace tolvaren
