// The three web-view handlers on a fake desktop backend: what reaches the default handler,
// which windows are made, and which files are revealed. The service address is
// "https://tolvaren.vn".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_window.hpp"
#include "fake_app.hpp"
#include "tarp/plugins/opener.hpp"
#include "window_handlers.hpp"

namespace tolvaren {
namespace {

// Every address passed here is expected to parse.
tarp::Url parse(const char* text) {
  return tarp::parse_url(text).value();
}

// Reduces the fake backend's recorded calls to their description strings, such as "open_uri
// <href>", so that a whole sequence of calls compares in one EXPECT_EQ.
std::vector<std::string> calls(const tarp::testing::FakeBackend& fake) {
  std::vector<std::string> out;
  for (const auto& call : fake.calls) out.push_back(call.what);
  return out;
}

using Strings = std::vector<std::string>;

// handle_navigation returns true for an address to load, with no backend call. For any other
// address it returns false and passes the full href to the default handler through open_uri. This
// includes the sign-in start page of the service, even though that page is an allowed address.
TEST(NavigationHandler, LoadsAllowedAndHandsTheRestToTheDefaultHandler) {
  tarp::testing::FakeApp app;
  ASSERT_TRUE(app.app);
  const struct {
    const char* address;
    bool loads;
  } rows[] = {
      {"https://tolvaren.vn/workspace", true},
      {"https://tolvaren.vn/dang-nhap-app/bat-dau?tiep=%2Fworkspace", false},
      {"https://evil.example/a?b#c", false},
      {"mailto:hotro@tolvaren.vn", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    // The calls are cleared for each row, so each row sees only the calls it caused.
    app.fake->calls.clear();
    const tarp::Url url = parse(row.address);
    EXPECT_EQ(handle_navigation(*app, url), row.loads);
    EXPECT_EQ(calls(*app.fake), row.loads ? Strings{} : Strings{"open_uri " + url.href()});
  }
}

// The requested size and the related-view token 42 go in, and the token is expected to reach the
// created window's settings. The decision's window must be the one the fake created, with the same
// label and the address as its start URL, and nothing may go to the browser.
TEST(NewWindowHandler, AllowedAddressBecomesAnApplicationWindow) {
  tarp::testing::FakeApp app;
  ASSERT_TRUE(app.app);
  tarp::PopupFeatures features;
  features.size = tarp::LogicalSize{1000, 700};
  features.related = tarp::RelatedView{42};

  // A window request for the sign-in start page makes a window too: that window's own
  // navigation handler decides on its loads.
  const tarp::Url url = parse("https://tolvaren.vn/dang-nhap-app/bat-dau");
  // build_app_window is passed in as the function that makes the window.
  const tarp::PopupDecision decision = handle_new_window(*app, url, features, &build_app_window);

  ASSERT_TRUE(decision.allowed());
  ASSERT_EQ(app.fake->created.size(), 1u);
  const auto& spec = app.fake->created[0];
  EXPECT_EQ(decision.window()->label(), spec.settings.label);
  EXPECT_EQ(spec.start_url, url.href());
  ASSERT_TRUE(spec.settings.related);
  EXPECT_EQ(spec.settings.related->token, 42u);
  EXPECT_EQ(calls(*app.fake), Strings{});
}

// A denial for an address outside the policy creates no window and hands the address to the
// default handler instead.
TEST(NewWindowHandler, OtherAddressGoesToTheBrowserAndOpensNothing) {
  tarp::testing::FakeApp app;
  ASSERT_TRUE(app.app);
  const tarp::Url url = parse("https://evil.example/popup");
  const tarp::PopupDecision decision = handle_new_window(*app, url, {}, &build_app_window);
  EXPECT_FALSE(decision.allowed());
  EXPECT_TRUE(app.fake->created.empty());
  EXPECT_EQ(calls(*app.fake), Strings{"open_uri https://evil.example/popup"});
}

// The address is allowed, but the fake refuses to create the window. The request is then denied,
// and nothing is sent to the browser in its place.
TEST(NewWindowHandler, FailedWindowIsADenial) {
  tarp::testing::FakeApp app;
  ASSERT_TRUE(app.app);
  app.fake->fail_create = true;
  const tarp::PopupDecision decision =
      handle_new_window(*app, parse("https://tolvaren.vn/workspace"), {}, &build_app_window);
  EXPECT_FALSE(decision.allowed());
  EXPECT_EQ(calls(*app.fake), Strings{});
}

// Creates a temporary folder that holds "bai tap.pdf" and makes it the current directory, so a
// relative download path resolves to that file.
class DownloadHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("tolvaren-downloads-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "bai tap.pdf") << "pdf";
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    // The previous directory is restored before the folder is removed, so the process is not left
    // in a directory that no longer exists.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

// Only a download that finished successfully, with a path to a file that exists, leads to
// reveal_file, and the path is always given in absolute form. For example, "bai tap.pdf" becomes
// folder_/"bai tap.pdf" through the current directory. handle_download returns true in every row.
TEST_F(DownloadHandler, RevealsOnlyAFinishedFileThatExists) {
  tarp::testing::FakeApp app;
  ASSERT_TRUE(app.app);
  const tarp::Url url = parse("https://tolvaren.vn/tai/bai-tap.pdf");
  const std::string absolute = (folder_ / "bai tap.pdf").string();
  const struct {
    const char* name;
    tarp::DownloadStage stage;
    Strings expected;
  } rows[] = {
      {"finished, absolute path",
       tarp::DownloadFinished{url, absolute, true},
       {"reveal_file " + absolute}},
      {"finished, relative path made absolute",
       tarp::DownloadFinished{url, "bai tap.pdf", true},
       {"reveal_file " + absolute}},
      {"finished, file gone",
       tarp::DownloadFinished{url, (folder_ / "da xoa.pdf").string(), true},
       {}},
      {"failed", tarp::DownloadFinished{url, absolute, false}, {}},
      {"finished without a path", tarp::DownloadFinished{url, std::nullopt, true}, {}},
      {"requested", tarp::DownloadRequested{url, absolute}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    app.fake->calls.clear();
    tarp::DownloadStage stage = row.stage;
    EXPECT_TRUE(handle_download(tarp::WebViewRef(*app, "main"), stage));
    EXPECT_EQ(calls(*app.fake), row.expected);
  }
  // The proposed destination of a requested download is left as it was.
  tarp::DownloadStage requested = tarp::DownloadRequested{url, absolute};
  EXPECT_TRUE(handle_download(tarp::WebViewRef(*app, "main"), requested));
  EXPECT_EQ(std::get<tarp::DownloadRequested>(requested).destination, absolute);
}

// reveal_in_folder reports a missing file as kFileNotFound and an empty path as kInvalidPath,
// without calling the backend. open_url_in_browser with a default-constructed ApplicationHandle
// reports kUnavailable.
TEST(Opener, ReportsWhatFailed) {
  tarp::testing::FakeApp app;
  ASSERT_TRUE(app.app);
  auto missing = tarp::reveal_in_folder(*app, "/nonexistent/tolvaren/file.pdf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, tarp::OpenerErrorKind::kFileNotFound);
  auto empty = tarp::reveal_in_folder(*app, "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, tarp::OpenerErrorKind::kInvalidPath);
  EXPECT_EQ(calls(*app.fake), Strings{});

  auto no_app = tarp::open_url_in_browser(tarp::ApplicationHandle(), "https://tolvaren.vn/");
  ASSERT_FALSE(no_app);
  EXPECT_EQ(no_app.error().kind, tarp::OpenerErrorKind::kUnavailable);
}

}  // namespace
}  // namespace tolvaren
