// Hand-offs to the system on behalf of a window's page: which schemes the opener hands over,
// hand-offs of a navigation held until its frame is known, and the limit for pages that hand
// addresses over without a user gesture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_app.hpp"
#include "tarp/plugins/opener.hpp"
#include "tarp/window.hpp"

namespace tarp {
namespace {

using testing::FakeApp;
using Kind = backend::NavigationAnswer::Kind;
using Strings = std::vector<std::string>;

Url url(std::string_view text) {
  auto parsed = parse_url(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value();
}

Strings opened(const testing::FakeBackend& fake) {
  Strings out;
  for (const auto& call : fake.calls) {
    if (call.what.rfind("open_uri ", 0) == 0) out.push_back(call.what.substr(9));
  }
  return out;
}

// A window whose navigation handler refuses every address but "https://tolvaren.vn" and hands
// the refused ones to the system, as the program's does; its new-window handler does the same.
const backend::WindowSpec& refusing_window(FakeApp& app) {
  auto builder = new_window_builder(*app, "main", BuiltinPage{"index.html"});
  ApplicationHandle handle = (*app).handle();
  set_navigation_handler(builder, [handle](const Url& address) {
    if (address.hostname() == "tolvaren.vn") return true;
    (void)open_url_in_browser(handle, address.href());
    return false;
  });
  set_new_window_handler(builder, [handle](Url address, PopupFeatures) {
    (void)open_url_in_browser(handle, address.href());
    return PopupDecision::deny();
  });
  EXPECT_TRUE(build_window(std::move(builder)));
  return app.fake->created.back();
}

TEST(OpenerScope, HandsOnlyWebMailAndPhoneAddressesToTheSystem) {
  FakeApp app;
  ASSERT_TRUE(app.app);
  const struct {
    const char* address;
    bool handed;
  } rows[] = {
      {"https://www.example.com/a", true},
      {"http://www.example.com/a", true},
      {"mailto:hotro@tolvaren.vn", true},
      {"tel:+84123456789", true},
      {"file:///home/hoc/Downloads/evil.sh", false},
      {"ssh://root@203.0.113.5/", false},
      {"smb://203.0.113.5/share", false},
      {"steam://run/1", false},
      {"vscode://file/etc/passwd", false},
      {"x-evil:payload", false},
      {"javascript:alert(1)", false},
      {"not an address", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    app.fake->calls.clear();
    auto result = open_url_in_browser(*app, row.address);
    EXPECT_EQ(result.ok(), row.handed);
    if (!row.handed) {
      EXPECT_EQ(result.error().kind, OpenerErrorKind::kSchemeNotAllowed);
    }
    EXPECT_EQ(opened(*app.fake), row.handed ? Strings{url(row.address).href()} : Strings{});
  }
}

TEST(NavigationHandOffs, RefusedWebAddressGoesOutOnlyWhenTheMainFrameAskedForIt) {
  FakeApp app;
  ASSERT_TRUE(app.app);
  const auto& spec = refusing_window(app);

  const auto allowed = spec.on_navigation({"https://tolvaren.vn/workspace", false});
  EXPECT_EQ(allowed.kind, Kind::kLoad);

  const auto framed = spec.on_navigation({"https://widget.example/form", false});
  const auto top = spec.on_navigation({"https://www.example.com/a", true});
  ASSERT_EQ(framed.kind, Kind::kLoadInSubFrameOnly);
  ASSERT_EQ(top.kind, Kind::kLoadInSubFrameOnly);
  EXPECT_NE(framed.token, top.token);
  EXPECT_EQ(opened(*app.fake), Strings{}) << "handed over before the frame was known";

  spec.on_frame_known(framed.token, false);
  spec.on_frame_known(top.token, true);
  spec.on_frame_known(top.token, true);  // Reported twice: still handed over once.
  EXPECT_EQ(opened(*app.fake), Strings{"https://www.example.com/a"});
}

TEST(NavigationHandOffs, OtherSchemesAreDecidedAtOnce) {
  FakeApp app;
  ASSERT_TRUE(app.app);
  const auto& spec = refusing_window(app);
  EXPECT_EQ(spec.on_navigation({"mailto:hotro@tolvaren.vn", true}).kind, Kind::kCancel);
  EXPECT_EQ(spec.on_navigation({"x-evil:payload", true}).kind, Kind::kCancel);
  EXPECT_EQ(opened(*app.fake), Strings{"mailto:hotro@tolvaren.vn"});
}

TEST(NavigationHandOffs, WithoutAGesturePageGetsOneHandOffASecond) {
  FakeApp app;
  ASSERT_TRUE(app.app);
  const auto& spec = refusing_window(app);
  // (address, user gesture, handed over)
  const struct {
    const char* address;
    bool gesture;
    bool handed;
  } rows[] = {
      {"mailto:a@tolvaren.vn", false, true},
      {"mailto:b@tolvaren.vn", false, false},
      {"tel:+841", false, false},
      {"mailto:c@tolvaren.vn", true, true},  // A click always gets through.
      {"tel:+842", true, true},
  };
  Strings expected;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    EXPECT_EQ(spec.on_navigation({row.address, row.gesture}).kind, Kind::kCancel);
    if (row.handed) expected.push_back(row.address);
  }
  // A held web address counts when it goes out.
  const auto held = spec.on_navigation({"https://www.example.com/late", false});
  spec.on_frame_known(held.token, true);
  EXPECT_EQ(opened(*app.fake), expected);
}

TEST(NavigationHandOffs, NewWindowRequestsComeFromAGesture) {
  FakeApp app;
  ASSERT_TRUE(app.app);
  const auto& spec = refusing_window(app);
  (void)spec.on_navigation({"mailto:a@tolvaren.vn", false});
  for (const char* address : {"https://www.example.com/1", "https://www.example.com/2"}) {
    EXPECT_FALSE(spec.on_new_window(address, {}).allowed());
  }
  EXPECT_EQ(opened(*app.fake), (Strings{"mailto:a@tolvaren.vn", "https://www.example.com/1",
                                        "https://www.example.com/2"}));
}

}  // namespace
}  // namespace tarp
