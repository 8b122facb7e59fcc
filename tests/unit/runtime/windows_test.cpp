/*
 * Tests how windows are described, built and driven, reading back what FakeApp records. A window
 * builder collects label, start page, sizes, scripts and handlers, and build_window hands them to
 * the backend as one spec, found in app.fake->created. Operations on a built window appear in
 * app.fake->calls. Labels must be unique among open windows and become free on close. Operations
 * after a close fail without reaching the backend, and calls made on another thread are expected
 * to run on the thread that built the application.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "fake_app.hpp"
#include "tarp/scripts.hpp"
#include "tarp/window.hpp"

namespace tarp {
namespace {

using testing::FakeApp;

// A plugin that contributes one page script, a comment holding its name, so a test can see where
// plugin scripts land in a window's script order.
class ScriptPlugin final : public Plugin {
 public:
  explicit ScriptPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  std::vector<std::string> page_scripts() const override { return {"/*" + name_ + "*/"}; }

 private:
  std::string name_;
};

// Parses an address for a test; a parse failure is reported with the text through EXPECT and does
// not stop the test.
Url url(std::string_view text) {
  auto parsed = parse_url(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value();
}

TEST(StartAddress, BuiltinPagesAreLocalPages) {
  // A BuiltinPage becomes an address on the local scheme and host, while a Url start address comes
  // back as its own text unchanged.
  EXPECT_EQ(start_address_text(BuiltinPage{"index.html"}), "tarp://tarp.localhost/index.html");
  EXPECT_EQ(start_address_text(url("https://tolvaren.vn/dang-nhap-app/nhan?ve=abc")),
            "https://tolvaren.vn/dang-nhap-app/nhan?ve=abc");
  EXPECT_TRUE(is_local_page(url("tarp://tarp.localhost/index.html")));
  EXPECT_FALSE(is_local_page(url("tarp://other.localhost/index.html")));
  EXPECT_FALSE(is_local_page(url("https://tarp.localhost/index.html")));
}

TEST(BuildWindow, HandsEverySettingToTheBackendWithPluginScriptsFirst) {
  auto builder = create_app_builder();
  ASSERT_TRUE(add_plugin(builder, std::make_unique<ScriptPlugin>("one")));
  ASSERT_TRUE(add_plugin(builder, std::make_unique<ScriptPlugin>("two")));
  FakeApp app(std::move(builder));

  auto w = new_window_builder(*app, "main", BuiltinPage{"index.html"});
  set_window_title(w, "Tolvaren");
  set_window_sizes(w, {1320, 860}, {960, 640});
  set_user_agent(w, "UA");
  set_background_color(w, {12, 12, 12, 255});
  add_page_script(w, "/*a*/");
  add_page_script(w, "/*b*/");
  auto built = build_window(std::move(w));
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ(built->label(), "main");

  ASSERT_EQ(app.fake->created.size(), 1u);
  const auto& spec = app.fake->created[0];
  EXPECT_EQ(spec.settings.label, "main");
  EXPECT_EQ(spec.start_url, "tarp://tarp.localhost/index.html");
  EXPECT_TRUE(spec.load_start_url);
  EXPECT_EQ(spec.settings.title, "Tolvaren");
  EXPECT_EQ(spec.settings.inner_size, (LogicalSize{1320, 860}));
  EXPECT_EQ(spec.settings.min_size, (LogicalSize{960, 640}));
  EXPECT_FALSE(spec.settings.position);
  EXPECT_EQ(spec.settings.background, (Rgba{12, 12, 12, 255}));
  EXPECT_EQ(spec.settings.user_agent, "UA");
  // Expected order: the two built-in scripts (bridge, then drag region), then plugin scripts in
  // the order the plugins were added, then the window's own scripts in the order they were added.
  EXPECT_EQ(spec.settings.page_scripts,
            (std::vector<std::string>{std::string(tarp::scripts::kBridge),
                                      std::string(tarp::scripts::kDragRegion), "/*one*/", "/*two*/",
                                      "/*a*/", "/*b*/"}));
  // Without handlers of its own a window loads, downloads and opens no other window.
  EXPECT_EQ(spec.on_navigation({"https://example.com/", false}).kind,
            backend::NavigationAnswer::Kind::kLoad);
  EXPECT_FALSE(spec.on_new_window("https://example.com/", {}).allowed());
  backend::DownloadReport report =
      backend::DownloadRequest{"https://example.com/f.zip", "/tmp/f.zip"};
  EXPECT_TRUE(spec.on_download(built->id(), report));
}

// PopupFeatures from a page's request override the builder's inner size and position and carry a
// RelatedView token, while the minimum size stays the builder's. An empty PopupFeatures{} changes
// nothing, so the second window keeps the builder's settings and loads its own start address.
TEST(BuildWindow, PopupFeaturesReplaceSizeAndPositionAndLinkTheViews) {
  FakeApp app;
  auto w = new_window_builder(*app, "tolvaren-1", url("https://tolvaren.vn/x"));
  set_window_sizes(w, {1320, 860}, {960, 640});
  apply_window_features(
      w, PopupFeatures{LogicalSize{1000, 700}, LogicalPosition{10, 20}, RelatedView{42}});
  ASSERT_TRUE(build_window(std::move(w)));

  auto plain = new_window_builder(*app, "tolvaren-2", url("https://tolvaren.vn/y"));
  set_window_sizes(plain, {1320, 860}, {960, 640});
  apply_window_features(plain, PopupFeatures{});
  ASSERT_TRUE(build_window(std::move(plain)));

  ASSERT_EQ(app.fake->created.size(), 2u);
  const auto& popup = app.fake->created[0];
  EXPECT_EQ(popup.settings.inner_size, (LogicalSize{1000, 700}));
  EXPECT_EQ(popup.settings.min_size, (LogicalSize{960, 640}));
  EXPECT_EQ(popup.settings.position, (LogicalPosition{10, 20}));
  ASSERT_TRUE(popup.settings.related);
  EXPECT_EQ(popup.settings.related->token, 42u);
  EXPECT_FALSE(popup.load_start_url) << "the engine loads the request into a related view";

  const auto& other = app.fake->created[1];
  EXPECT_EQ(other.settings.inner_size, (LogicalSize{1320, 860}));
  EXPECT_FALSE(other.settings.position);
  EXPECT_FALSE(other.settings.related);
  EXPECT_TRUE(other.load_start_url);
}

TEST(BuildWindow, DownloadHandlerSeesItsWindowLabelAndMayChangeTheDestination) {
  FakeApp app;
  auto w = new_window_builder(*app, "main", BuiltinPage{"index.html"});
  std::string seen;
  // The handler gets a DownloadStage variant and may write a new destination on DownloadRequested;
  // the test expects that change to show up in the backend's DownloadRequest inside the report.
  set_download_handler(w, [&](WebViewRef view, DownloadStage& stage) {
    seen = view.label();
    if (auto* requested = std::get_if<DownloadRequested>(&stage)) {
      requested->destination = "/tmp/elsewhere.zip";
    }
    return true;
  });
  auto built = build_window(std::move(w));
  ASSERT_TRUE(built);
  backend::DownloadReport report =
      backend::DownloadRequest{"https://tolvaren.vn/f.zip", "/tmp/f.zip"};
  EXPECT_TRUE(app.fake->created[0].on_download(built->id(), report));
  EXPECT_EQ(seen, "main");
  EXPECT_EQ(std::get<backend::DownloadRequest>(report).destination, "/tmp/elsewhere.zip");
}

TEST(BuildWindow, DownloadFromAnAddressThatDoesNotParseIsCancelledAndItsEndNotReported) {
  FakeApp app;
  auto w = new_window_builder(*app, "main", BuiltinPage{"index.html"});
  std::vector<std::string> stages;
  set_download_handler(w, [&](WebViewRef, DownloadStage& stage) {
    if (auto* requested = std::get_if<DownloadRequested>(&stage)) {
      stages.push_back("requested " + requested->url.href());
    } else {
      stages.push_back("finished " + std::get<DownloadFinished>(stage).url.href());
    }
    return true;
  });
  auto built = build_window(std::move(w));
  ASSERT_TRUE(built);
  const auto& on_download = app.fake->created[0].on_download;
  backend::DownloadReport bad = backend::DownloadRequest{"http://[::1", "/tmp/f.zip"};
  EXPECT_FALSE(on_download(built->id(), bad));
  backend::DownloadReport bad_end = backend::DownloadEnd{"http://[::1", std::nullopt, false};
  EXPECT_TRUE(on_download(built->id(), bad_end));
  backend::DownloadReport good_end =
      backend::DownloadEnd{"HTTPS://Tolvaren.VN/f.zip", "/tmp/f.zip", true};
  EXPECT_TRUE(on_download(built->id(), good_end));
  EXPECT_EQ(stages, (std::vector<std::string>{"finished https://tolvaren.vn/f.zip"}));
}

// A duplicate or empty label is refused before the backend is reached, which is why created still
// holds three specs.
TEST(Windows, LabelsAreUniqueAmongOpenWindowsAndListedInCreationOrder) {
  FakeApp app;
  for (const char* label : {"main", "tolvaren-1", "tolvaren-2"}) {
    ASSERT_TRUE(build_window(new_window_builder(*app, label, BuiltinPage{"index.html"})));
  }
  auto duplicate = build_window(new_window_builder(*app, "tolvaren-1", BuiltinPage{"a"}));
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().kind, WindowErrorKind::kDuplicateLabel);
  auto empty = build_window(new_window_builder(*app, "", BuiltinPage{"a"}));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, WindowErrorKind::kInvalidLabel);
  EXPECT_EQ(app.fake->created.size(), 3u);

  auto labels = [&] {
    std::vector<std::string> out;
    for (auto& w : list_webview_windows(*app)) out.push_back(w.label());
    return out;
  };
  EXPECT_EQ(labels(), (std::vector<std::string>{"main", "tolvaren-1", "tolvaren-2"}));

  // user_closes reports a close as if the user had done it. The closed window drops out of the
  // list and the lookup, and a window built later under the same label is listed last, after those
  // still open.
  auto middle = find_window_by_label(*app, "tolvaren-1");
  ASSERT_TRUE(middle);
  app.fake->user_closes(middle->id());
  EXPECT_EQ(labels(), (std::vector<std::string>{"main", "tolvaren-2"}));
  EXPECT_FALSE(find_window_by_label(*app, "tolvaren-1"));
  // A closed window's label is free again.
  EXPECT_TRUE(build_window(new_window_builder(*app, "tolvaren-1", BuiltinPage{"a"})));
  EXPECT_EQ(labels(), (std::vector<std::string>{"main", "tolvaren-2", "tolvaren-1"}));
}

TEST(Windows, OperationsReachTheBackendUntilTheWindowCloses) {
  FakeApp app;
  auto built = build_window(new_window_builder(*app, "main", BuiltinPage{"index.html"}));
  ASSERT_TRUE(built);
  const WebWindow& w = built.value();
  // Marks this window as focused so is_window_focused has a true answer to report.
  app.fake->focused = w.id();

  EXPECT_TRUE(navigate_webview(w, url("https://tolvaren.vn/dang-nhap-app/nhan?ve=abc")));
  EXPECT_TRUE(unminimize_window(w));
  EXPECT_TRUE(show_window(w));
  EXPECT_TRUE(focus_window(w));
  auto focused = is_window_focused(w);
  ASSERT_TRUE(focused);
  EXPECT_TRUE(focused.value());
  std::vector<std::string> calls;
  for (auto& c : app.fake->calls) calls.push_back(c.what);
  // Each operation is expected to reach the backend once and in call order, recorded by its name
  // and, for navigation, the address.
  EXPECT_EQ(calls,
            (std::vector<std::string>{"navigate https://tolvaren.vn/dang-nhap-app/nhan?ve=abc",
                                      "unminimize", "show", "focus", "is_focused"}));

  app.fake->user_closes(w.id());
  app.fake->calls.clear();
  auto after = show_window(w);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind, WindowErrorKind::kWindowClosed);
  EXPECT_FALSE(is_window_focused(w));
  // After the close, operations fail with kWindowClosed and nothing is recorded, so the closed
  // window's id is not passed to the backend again.
  EXPECT_TRUE(app.fake->calls.empty());
}

TEST(Windows, OperationsFromAnotherThreadRunOnTheMainThread) {
  FakeApp app;
  app.fake->ready_on_run = false;
  auto built = build_window(new_window_builder(*app, "main", BuiltinPage{"index.html"}));
  ASSERT_TRUE(built);
  WebWindow w = built.value();

  std::optional<Result<WebWindow, WindowError>> second;
  // The worker's operations are expected to be carried out by the main thread inside run(). join()
  // comes after run() because run() returns only once the worker calls quit().
  std::thread worker([&] {
    EXPECT_TRUE(show_window(w));
    EXPECT_TRUE(open_with_default_handler(w.handle(), "https://example.com/"));
    second.emplace(build_window(new_window_builder(w.handle(), "tolvaren-1", BuiltinPage{"a"})));
    app.fake->quit();
  });
  app.fake->run();  // The test thread built the application: it is the main thread.
  worker.join();

  ASSERT_TRUE(second && *second);
  // The two recorded calls are show and open_uri; building the second window is counted in
  // created, not in calls.
  ASSERT_EQ(app.fake->calls.size(), 2u);
  for (const auto& call : app.fake->calls) {
    EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.what;
  }
  EXPECT_EQ(app.fake->calls[1].what, "open_uri https://example.com/");
  EXPECT_EQ(app.fake->created.size(), 2u);
}

}  // namespace
}  // namespace tarp
