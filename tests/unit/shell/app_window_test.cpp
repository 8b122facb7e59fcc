/*
 * Tests the application's window layer built on tarp: how window labels are numbered, the settings
 * every application window gets, and the two page scripts derived from the service address.
 * build_app_window takes a start page and optional popup features, takes its label from a
 * process-wide counter and builds the window through FakeApp. The tests then read back the specs
 * FakeApp records.
 */
#include "app_window.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "fake_app.hpp"

namespace tolvaren {
namespace {

using tarp::testing::FakeApp;

// Counter 0 gives "main", and any other n gives "tolvaren-" followed by n in decimal, up to the
// 64-bit maximum.
TEST(WindowLabel, MainFirstThenNumbered) {
  struct Case {
    std::uint64_t counter;
    const char* label;
  };
  const Case cases[] = {
      {0, "main"},
      {1, "tolvaren-1"},
      {2, "tolvaren-2"},
      {10, "tolvaren-10"},
      {std::numeric_limits<std::uint64_t>::max(), "tolvaren-18446744073709551615"}};
  for (const auto& c : cases) EXPECT_EQ(window_label_for(c.counter), c.label) << c.counter;
}

// The only test of this program that builds application windows in its own process: the
// label counter is process-wide and never reset.
TEST(BuildAppWindow, NumbersEveryWindowAndGivesAllTheSameSettings) {
  FakeApp app;
  ASSERT_TRUE(app.app);
  auto main = build_app_window(*app, tarp::BuiltinPage{"index.html"}, std::nullopt);
  ASSERT_TRUE(main) << main.error().message;
  EXPECT_EQ(main->label(), "main");

  ASSERT_EQ(app.fake->created.size(), 1u);
  const auto& spec = app.fake->created[0];
  EXPECT_EQ(spec.start_url, "tarp://tarp.localhost/index.html");
  EXPECT_EQ(spec.settings.title, "Tolvaren");
  EXPECT_EQ(spec.settings.inner_size, (tarp::LogicalSize{1320, 860}));
  EXPECT_EQ(spec.settings.min_size, (tarp::LogicalSize{960, 640}));
  EXPECT_EQ(spec.settings.background, (tarp::Rgba{12, 12, 12, 255}));
  EXPECT_EQ(spec.settings.user_agent.size(), 147u);
  EXPECT_TRUE(spec.settings.user_agent.ends_with(" TolvarenDesktop/0.2.1"));
  // The service-address script and the desktop marker are expected as the last two page scripts,
  // in that order, after whatever scripts come first.
  ASSERT_GE(spec.settings.page_scripts.size(), 2u);
  EXPECT_EQ(spec.settings.page_scripts[spec.settings.page_scripts.size() - 2],
            "window.__TOLVAREN_URL = \"https://tolvaren.vn\";");
  EXPECT_EQ(spec.settings.page_scripts.back(), desktop_marker_script("https://tolvaren.vn"));
  EXPECT_TRUE(spec.load_start_url);

  // A page's request: its size replaces the built-in one, the minimum stays.
  auto parsed = tarp::parse_url("https://tolvaren.vn/workspace/bai-1");
  ASSERT_TRUE(parsed);
  auto popup = build_app_window(
      *app, parsed.value(),
      tarp::PopupFeatures{tarp::LogicalSize{1000, 700}, std::nullopt, tarp::RelatedView{7}});
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->label(), "tolvaren-1");
  EXPECT_EQ(app.fake->created[1].settings.inner_size, (tarp::LogicalSize{1000, 700}));
  EXPECT_EQ(app.fake->created[1].settings.min_size, (tarp::LogicalSize{960, 640}));
  EXPECT_FALSE(app.fake->created[1].settings.position);

  // A window that fails to build uses up its number.
  app.fake->fail_create = true;
  auto failed = build_app_window(*app, tarp::BuiltinPage{"index.html"}, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, tarp::WindowErrorKind::kBackendFailed);
  app.fake->fail_create = false;

  // After the main window has closed, "main" never comes back.
  app.fake->user_closes(main->id());
  auto next = build_app_window(*app, tarp::BuiltinPage{"index.html"}, std::nullopt);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->label(), "tolvaren-3");
  EXPECT_EQ(app.fake->created.back().settings.inner_size, (tarp::LogicalSize{1320, 860}));
}

// The texts both page scripts must have, written out in full.
constexpr std::string_view kMarkerHead = "(function(){if(location.origin===";
// The head and middle enclose the page origin as a JavaScript string literal. On that origin at
// path "/", the script replaces the location with "/workspace". Otherwise it sets data-shell and
// data-os on the document element, using a MutationObserver to wait until that element exists.
constexpr std::string_view kMarkerMiddle =
    R"(&&location.pathname==="/"){location.replace("/workspace");return}function g(){var d=document.documentElement;if(!d)return false;d.setAttribute('data-shell','desktop');d.setAttribute('data-os',"win");return true}if(!g()){new MutationObserver(function(_,o){if(g())o.disconnect()}).observe(document,{childList:true})}})();)";

TEST(PageScripts, TextsForOrdinaryUnparsableAndOddAddresses) {
  struct Case {
    const char* name;
    std::string url;
    const char* script1;
    const char* origin_literal;
  };
  // The first script embeds the whole address as an escaped string, while the marker uses only the
  // origin. A default port is dropped, an unparsable or empty address gives "", and a non-special
  // scheme gives the opaque origin "null". Quotes, backslashes, and C0 and C1 controls are
  // escaped, while other non-ASCII text passes through unchanged.
  const Case cases[] = {
      {"service address", "https://tolvaren.vn",
       R"(window.__TOLVAREN_URL = "https://tolvaren.vn";)", R"("https://tolvaren.vn")"},
      {"loopback with port", "http://127.0.0.1:18707",
       R"(window.__TOLVAREN_URL = "http://127.0.0.1:18707";)", R"("http://127.0.0.1:18707")"},
      {"explicit default port", "https://tolvaren.vn:443",
       R"(window.__TOLVAREN_URL = "https://tolvaren.vn:443";)", R"("https://tolvaren.vn")"},
      {"unparsable", "not a url", R"(window.__TOLVAREN_URL = "not a url";)", R"("")"},
      {"empty", "", R"(window.__TOLVAREN_URL = "";)", R"("")"},
      {"quote and backslash", R"(https://x.test/a"b\c)",
       R"(window.__TOLVAREN_URL = "https://x.test/a\"b\\c";)", R"("https://x.test")"},
      {"quote in the host (allowed in a domain)", R"(https://a"b/)",
       R"(window.__TOLVAREN_URL = "https://a\"b/";)", R"("https://a\"b")"},
      {"control characters", "https://t.vn/\x01\n\t\x7f",
       R"(window.__TOLVAREN_URL = "https://t.vn/\u0001\n\t\u007f";)", R"("https://t.vn")"},
      {"C1 control and Vietnamese",
       "https://t.vn/\xc2\x85h\xe1\xbb\x8d"
       "c",
       "window.__TOLVAREN_URL = \"https://t.vn/\\u0085h\xe1\xbb\x8d"
       "c\";",
       R"("https://t.vn")"},
      {"opaque origin", "tolvaren://dang-nhap",
       R"(window.__TOLVAREN_URL = "tolvaren://dang-nhap";)", R"("null")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service_url_script(c.url), c.script1) << c.name;
    EXPECT_EQ(desktop_marker_script(c.url),
              std::string(kMarkerHead) + c.origin_literal + std::string(kMarkerMiddle))
        << c.name;
  }
}

}  // namespace
}  // namespace tolvaren
