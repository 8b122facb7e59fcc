// What a window's page makes the program do on its behalf: which schemes the opener hands
// over, hand-offs of a navigation held until its frame is known, one hand-off and one window
// per user gesture, the limits without one, and how often finished downloads are shown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "fake_app.hpp"
#include "runtime.hpp"
#include "tarp/plugins/opener.hpp"
#include "tarp/window.hpp"

namespace tarp {
namespace {

using testing::FakeApp;
using Kind = backend::NavigationAnswer::Kind;
using Strings = std::vector<std::string>;

Url url(std::string_view text) {
  // A text that does not parse marks the test failed.
  auto parsed = parse_url(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value();
}

Strings opened(const testing::FakeBackend& fake) {
  Strings out;
  for (const auto& call : fake.calls) {
    // Only calls recorded as "open_uri <address>" count; substr(9) drops that 9-character prefix,
    // keeping the order they were made in.
    if (call.what.rfind("open_uri ", 0) == 0) out.push_back(call.what.substr(9));
  }
  return out;
}

// A window whose navigation handler refuses every address but "https://tolvaren.vn" and hands
// the refused ones to the system, as the program's does; its new-window handler does the same.
const backend::WindowSpec& refusing_window(FakeApp& app) {
  auto builder = new_window_builder(*app, "main", BuiltinPage{"index.html"});
  ApplicationHandle handle = (*app).handle();
  // Returning true loads the address; a refused one is first passed to the opener, whose own
  // scheme check and page limits decide whether it goes out.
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
  // The backend spec the fake recorded for this window; tests call its hooks directly, as the
  // engine would.
  return app.fake->created.back();
}

// Only http, https, mailto and tel go out; any other scheme, and text that does not parse, fails
// with kSchemeNotAllowed and opens nothing.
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
    // What is opened is the parsed address's href, the same form the opener hands over.
    EXPECT_EQ(opened(*app.fake), row.handed ? Strings{url(row.address).href()} : Strings{});
  }
}

TEST(NavigationHandOffs, RefusedWebAddressGoesOutOnlyWhenTheMainFrameAskedForIt) {
  FakeApp app;
  ASSERT_TRUE(app.app);
  const auto& spec = refusing_window(app);

  const auto allowed = spec.on_navigation({"https://tolvaren.vn/workspace", false});
  EXPECT_EQ(allowed.kind, Kind::kLoad);

  // A refused web address is held rather than decided: the answer lets it load only in a subframe
  // and carries a token for the later frame report.
  const auto framed = spec.on_navigation({"https://widget.example/form", false});
  const auto top = spec.on_navigation({"https://www.example.com/a", true});
  ASSERT_EQ(framed.kind, Kind::kLoadInSubFrameOnly);
  ASSERT_EQ(top.kind, Kind::kLoadInSubFrameOnly);
  // Each held navigation gets its own token.
  EXPECT_NE(framed.token, top.token);
  EXPECT_EQ(opened(*app.fake), Strings{}) << "handed over before the frame was known";

  // Reported as a subframe, nothing goes out; reported as the main frame, the address is handed
  // over once even when the report repeats.
  spec.on_frame_known(framed.token, false);
  spec.on_frame_known(top.token, true);
  spec.on_frame_known(top.token, true);  // Reported twice: still handed over once.
  EXPECT_EQ(opened(*app.fake), Strings{"https://www.example.com/a"});
}

TEST(NavigationHandOffs, OtherSchemesAreDecidedAtOnce) {
  FakeApp app;
  ASSERT_TRUE(app.app);
  const auto& spec = refusing_window(app);
  // Other schemes are cancelled at once; mailto is handed over, an unknown scheme is not.
  EXPECT_EQ(spec.on_navigation({"mailto:hotro@tolvaren.vn", true}).kind, Kind::kCancel);
  EXPECT_EQ(spec.on_navigation({"x-evil:payload", true}).kind, Kind::kCancel);
  EXPECT_EQ(opened(*app.fake), Strings{"mailto:hotro@tolvaren.vn"});
}

// The counting rules alone, over one page's history: each row is one step at a time in ms.
TEST(PageLimits, CountGesturesAndUngesturedHandOffsAndReveals) {
  // kOldGestureHandOff asks with the number of the gesture before the current one.
  enum class Step { kInput, kHandOff, kGesturedHandOff, kOldGestureHandOff, kWindow, kReveal };
  const struct {
    const char* name;
    Step step;
    int at_ms;
    bool allowed;
  } rows[] = {
      {"a page's first hand-off without a gesture", Step::kHandOff, 0, true},
      {"the next one within the second", Step::kHandOff, 500, false},
      {"one a second later", Step::kHandOff, 1000, true},
      {"the third in a row", Step::kHandOff, 2000, true},
      {"a fourth in a row", Step::kHandOff, 3000, false},
      {"still none long after", Step::kHandOff, 60000, false},
      {"the user presses a key", Step::kInput, 60100, true},
      {"after an input, ungestured again", Step::kHandOff, 60100, true},
      {"still one a second after an input", Step::kHandOff, 60500, false},
      {"the input's gesture hands one over", Step::kGesturedHandOff, 60600, true},
      {"the same gesture another", Step::kGesturedHandOff, 60600, false},
      {"the same gesture's window", Step::kWindow, 60600, true},
      {"the same gesture's second window", Step::kWindow, 60600, false},
      {"the user clicks", Step::kInput, 60700, true},
      {"the click hands one over", Step::kGesturedHandOff, 60700, true},
      {"a late request of an earlier gesture", Step::kOldGestureHandOff, 60700, false},
      {"the click gets its window", Step::kWindow, 60700, true},
      {"a finished download is shown", Step::kReveal, 70000, true},
      {"another one within the second is not", Step::kReveal, 70999, false},
      {"one a second later is", Step::kReveal, 71000, true},
  };
  // One page's counters alone, with each call given its time instead of reading a clock.
  detail::PageLimits limits;
  // Rows are offsets in ms from the clock's zero time point.
  const auto start = detail::PageLimits::Clock::time_point{};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto now = start + std::chrono::milliseconds(row.at_ms);
    bool allowed = true;
    switch (row.step) {
      case Step::kInput:
        limits.user_input();
        break;
      case Step::kHandOff:
        // No gesture: nullopt.
        allowed = limits.allow_hand_off(std::nullopt, now);
        break;
      case Step::kGesturedHandOff:
        allowed = limits.allow_hand_off(limits.current_gesture(), now);
        break;
      case Step::kOldGestureHandOff:
        allowed = limits.allow_hand_off(limits.current_gesture() - 1, now);
        break;
      case Step::kWindow:
        allowed = limits.allow_new_window(limits.current_gesture());
        break;
      case Step::kReveal:
        allowed = limits.allow_reveal(now);
        break;
    }
    EXPECT_EQ(allowed, row.allowed);
  }
}

// A test clock for the application's page limits.
struct TestClock {
  // The runtime's clock returns this value, so tests move time by hand; the lambda captures
  // `this`, so the TestClock must live as long as the runtime reads its clock in the test.
  detail::PageLimits::Clock::time_point now{};
  explicit TestClock(FakeApp& app) {
    (*app).runtime().set_clock([this] { return now; });
  }
  void advance(std::chrono::milliseconds by) { now += by; }
};

TEST(NavigationHandOffs, WithoutAGestureAPageGetsAFewOneASecondUntilTheUserActs) {
  FakeApp app;
  ASSERT_TRUE(app.app);
  TestClock clock(app);
  const auto& spec = refusing_window(app);
  Strings expected;
  // Eight ungestured mailto requests one second apart: each is cancelled, only the first three go
  // out, and the rest are dropped.
  for (int i = 0; i < 8; ++i) {
    const std::string address = "mailto:" + std::to_string(i) + "@tolvaren.vn";
    EXPECT_EQ(spec.on_navigation({address, false}).kind, Kind::kCancel);
    if (i < 3) expected.push_back(address);
    clock.advance(std::chrono::milliseconds(1000));
  }
  EXPECT_EQ(opened(*app.fake), expected);

  // The input starts the ungestured count again, so the tel address goes out.
  spec.on_user_input();
  (void)spec.on_navigation({"tel:+841", false});
  // A held web address counts when it goes out: within the second, so dropped.
  const auto held = spec.on_navigation({"https://www.example.com/late", false});
  // The held address is reported as main frame in the same second as the tel hand-off and is
  // dropped, so a held hand-off is counted when its frame is known, not when it was asked for.
  spec.on_frame_known(held.token, true);
  expected.push_back("tel:+841");
  EXPECT_EQ(opened(*app.fake), expected);
}

TEST(NavigationHandOffs, OneGestureHandsOneAddressOver) {
  FakeApp app;
  ASSERT_TRUE(app.app);
  TestClock clock(app);
  const auto& spec = refusing_window(app);
  // The engine may mark navigations as the user's before any input reached the window.
  (void)spec.on_navigation({"mailto:a@tolvaren.vn", true});
  (void)spec.on_navigation({"mailto:b@tolvaren.vn", true});
  // Of the two gestured requests sent before any input, only the first went out. After this input,
  // only the first of the three addresses below goes out; the second tel and the web address are
  // dropped although gestured.
  spec.on_user_input();
  for (const char* address : {"tel:+841", "tel:+842", "https://www.example.com/1"}) {
    const auto answer = spec.on_navigation({address, true});
    if (answer.kind == Kind::kLoadInSubFrameOnly) spec.on_frame_known(answer.token, true);
  }
  // A gestured request whose gesture has had its hand-off does not fall back on the
  // allowance without a gesture.
  (void)spec.on_navigation({"mailto:c@tolvaren.vn", true});
  // A new input brings a new gesture, so the held web address goes out once its frame is reported
  // as the main frame.
  spec.on_user_input();
  const auto late = spec.on_navigation({"https://www.example.com/2", true});
  spec.on_frame_known(late.token, true);
  EXPECT_EQ(opened(*app.fake),
            (Strings{"mailto:a@tolvaren.vn", "tel:+841", "https://www.example.com/2"}));
}

// A window whose new-window handler makes a window for "https://tolvaren.vn" and hands any
// other address to the system, as the program's does. A copy: the fake's list of windows grows
// as the handler makes windows.
backend::WindowSpec opening_window(FakeApp& app) {
  auto builder = new_window_builder(*app, "main", BuiltinPage{"index.html"});
  ApplicationHandle handle = (*app).handle();
  // The shared counter gives each window made a distinct label, tolvaren-1, tolvaren-2 and so on.
  auto counter = std::make_shared<int>(0);
  set_new_window_handler(builder, [handle, counter](Url address, PopupFeatures features) {
    if (address.hostname() != "tolvaren.vn") {
      (void)open_url_in_browser(handle, address.href());
      return PopupDecision::deny();
    }
    auto popup =
        new_window_builder(handle, "tolvaren-" + std::to_string(++*counter), std::move(address));
    apply_window_features(popup, features);
    auto made = build_window(std::move(popup));
    // A window that fails to build denies the request.
    if (!made) return PopupDecision::deny();
    return PopupDecision::create(std::move(made).value());
  });
  EXPECT_TRUE(build_window(std::move(builder)));
  return app.fake->created.back();
}

TEST(NewWindowRequests, OneGestureGivesOneHandOffAndOneWindow) {
  FakeApp app;
  ASSERT_TRUE(app.app);
  const auto spec = opening_window(app);
  // Forty requests per click, alternating outside and service addresses; returns how many became
  // windows.
  const auto flood = [&spec](int click) {
    int windows = 0;
    for (int i = 0; i < 40; ++i) {
      const std::string n = std::to_string(click) + "-" + std::to_string(i);
      const bool outside = i % 2 == 0;
      const auto decision = spec.on_new_window(
          (outside ? "https://www.example.com/" : "https://tolvaren.vn/") + n, {});
      // An outside address never becomes a window; it can only be handed to the system.
      EXPECT_FALSE(outside && decision.allowed()) << n;
      if (decision.allowed()) ++windows;
    }
    return windows;
  };
  spec.on_user_input();
  // Each click gives one hand-off, the first outside address (i = 0), and one window, the first
  // service address (i = 1); all the others are refused.
  EXPECT_EQ(flood(1), 1);
  EXPECT_EQ(opened(*app.fake), Strings{"https://www.example.com/1-0"});
  spec.on_user_input();
  EXPECT_EQ(flood(2), 1);
  EXPECT_EQ(opened(*app.fake),
            (Strings{"https://www.example.com/1-0", "https://www.example.com/2-0"}));
  EXPECT_EQ(app.fake->created.size(), 3u);  // The main window and one per click.
  // The windows made were the first allowed request of each click.
  EXPECT_EQ(app.fake->created[1].start_url, "https://tolvaren.vn/1-1");
  EXPECT_EQ(app.fake->created[2].start_url, "https://tolvaren.vn/2-1");
  // Outside a page's request, windows are made as often as asked.
  EXPECT_TRUE(build_window(new_window_builder(*app, "other", BuiltinPage{"index.html"})));
}

TEST(DownloadReveals, AWindowShowsAtMostOneFinishedDownloadASecond) {
  FakeApp app;
  ASSERT_TRUE(app.app);
  TestClock clock(app);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tarp-reveals-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto file = [&folder](int n) {
    return (folder / ("bai-tap-" + std::to_string(n) + ".pdf")).string();
  };
  for (const char* label : {"main", "tolvaren-1"}) {
    auto builder = new_window_builder(*app, label, BuiltinPage{"index.html"});
    set_download_handler(builder, [](WebViewRef view, DownloadStage& stage) {
      if (const auto* finished = std::get_if<DownloadFinished>(&stage)) {
        // Reveals only successful downloads that have a path.
        if (finished->success && finished->path) {
          (void)reveal_in_folder(view.app_handle(), *finished->path);
        }
      }
      return true;
    });
    ASSERT_TRUE(build_window(std::move(builder)));
  }
  ASSERT_EQ(app.fake->created.size(), 2u);
  const backend::WindowSpec* specs[] = {&app.fake->created[0], &app.fake->created[1]};
  const auto finish = [&](std::size_t window, const std::string& path) {
    backend::DownloadReport report = backend::DownloadEnd{"https://tolvaren.vn/f", path, true};
    EXPECT_TRUE(specs[window]->on_download(window + 1, report));
  };
  // (window, file, ms later, shown)
  const struct {
    std::size_t window;
    int file;
    int later_ms;
    bool shown;
  } rows[] = {
      {0, 1, 0, true},    {0, 2, 0, false},
      {0, 3, 999, false}, {1, 4, 0, true},  // Another window's own second.
      {0, 5, 1, true},    {0, 6, 2000, true},
  };
  Strings expected;
  // Limits are per window. Window 0 shows file 1, drops 2 at the same time and 3 at 999 ms, shows
  // 5 at 1000 ms after file 1, and shows 6 two seconds later; window 1 shows file 4, although
  // window 0 showed one less than a second before.
  for (const auto& row : rows) {
    clock.advance(std::chrono::milliseconds(row.later_ms));
    const std::string path = file(row.file);
    // The file is written so the finished download's path exists.
    std::ofstream(path) << row.file;
    finish(row.window, path);
    // The fake records the revealed path in absolute form.
    if (row.shown) expected.push_back(std::filesystem::absolute(path).string());
  }
  Strings revealed;
  for (const auto& call : app.fake->calls) {
    // Only calls recorded as "reveal_file <path>" count; substr(12) drops that 12-character
    // prefix.
    if (call.what.rfind("reveal_file ", 0) == 0) revealed.push_back(call.what.substr(12));
  }
  EXPECT_EQ(revealed, expected);
  // Every file is kept; a reveal outside a download is not limited.
  for (int n = 1; n <= 6; ++n) EXPECT_TRUE(std::filesystem::exists(file(n)));
  // A direct reveal right after the limited ones still succeeds: only reveals made through a
  // page's download handler are counted.
  EXPECT_TRUE(reveal_in_folder(*app, file(2)));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tarp
