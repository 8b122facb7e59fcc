// The plugin in a running application on the fake desktop backend, with a private
// XDG_CONFIG_HOME.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "state_file.hpp"
#include "tarp/plugins/window_state.hpp"
#include "tarp/window.hpp"

namespace tarp {
namespace {

namespace fs = std::filesystem;
using saved_state::parse_state_file;
using testing::FakeBackend;

// The state file lives under XDG_CONFIG_HOME in a directory of this name.
constexpr const char* kIdentifier = "vn.tolvaren.test";
// Used as the calling page for every command in these tests; the capability granted later is set
// local.
constexpr const char* kLocalPage = "tarp://tarp.localhost/index.html";

// Maximised at 0, 0 with its normal place at 120, 90, so a restore that uses the normal place can
// be told apart.
const char* const kMainMaximised =
    R"({"width":1000,"height":700,"x":0,"y":0,"prev_x":120,"prev_y":90,)"
    R"("maximized":true,"visible":true,"decorated":true,"fullscreen":false})";
// Belongs to a label that no test opens; it must survive saves unchanged.
const char* const kOther =
    R"({"width":1111,"height":777,"x":5,"y":6,"prev_x":5,"prev_y":6,)"
    R"("maximized":false,"visible":true,"decorated":false,"fullscreen":false})";

class WindowStatePlugin : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's with a unique name and creates the directory. Pointing
  // XDG_CONFIG_HOME there keeps the plugin away from the user's real files.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "window-state-plugin-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    // The plugin's file name under the identifier's directory.
    file_ = root_ / kIdentifier / ".window-state.json";
  }
  // Unsets the variable first, so a later test cannot inherit it.
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }

  void write_file(const std::string& text) {
    // ofstream does not create directories, so the identifier's directory is made first.
    fs::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << text;
  }
  // Reads the whole file as bytes. A missing file gives an empty string.
  std::string read_file() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Builds the application with the plugin alone, as the program sets it up.
  void start() {
    auto builder = create_app_builder();
    ASSERT_TRUE(add_plugin(builder,
                           init_window_state_plugin(".window-state.json", WindowStateFlags::kAll)));
    auto context = testing::manifest_context();
    context.config.identifier = kIdentifier;
    auto backend = std::make_unique<FakeBackend>();
    // Kept before the backend is handed over, so that tests can drive the fake and read what it
    // recorded.
    fake_ = backend.get();
    auto built = backend::build_application_with(std::move(builder), std::move(context),
                                                 testing::hand_over(backend));
    ASSERT_TRUE(built) << built.error().message;
    // The optional lets a case call start() again after app_.reset().
    app_.emplace(std::move(built).value());
  }

  // A window with the program's built-in sizes.
  WebWindow open(const std::string& label) {
    auto builder = new_window_builder(*app_, label, BuiltinPage{"index.html"});
    // The built-in size and minimum that the placement tests use as well.
    set_window_sizes(builder, {1320, 860}, {960, 640});
    auto built = build_window(std::move(builder));
    EXPECT_TRUE(built) << built.error().message;
    return built.value();
  }

  // Made per test by SetUp and removed with its contents by TearDown.
  fs::path root_;
  fs::path file_;
  // Not owned; set by start().
  FakeBackend* fake_ = nullptr;
  std::optional<Application> app_;
};

TEST_F(WindowStatePlugin, ALabelWithSavedStateGetsItAndOthersKeepTheirBuiltInSize) {
  write_file(std::string(R"({"main":)") + kMainMaximised + "}");
  start();
  // "main" has a saved entry and "tolvaren-1" has none.
  open("main");
  open("tolvaren-1");

  // The fake records every window it made, in creation order.
  ASSERT_EQ(fake_->created.size(), 2u);
  const auto& main = fake_->created[0];
  EXPECT_EQ(main.settings.inner_size, (LogicalSize{1000, 700}));
  // Restored maximised at its normal place, so that unmaximising goes back there.
  EXPECT_EQ(main.settings.position, (LogicalPosition{120, 90}));
  EXPECT_TRUE(main.settings.maximized);
  // Set only for the window whose geometry was restored; the other shows false.
  EXPECT_TRUE(main.settings.keep_geometry);
  EXPECT_EQ(main.settings.min_size, (LogicalSize{960, 640}));

  const auto& other = fake_->created[1];
  EXPECT_EQ(other.settings.inner_size, (LogicalSize{1320, 860}));
  EXPECT_FALSE(other.settings.position);
  EXPECT_FALSE(other.settings.maximized);
  EXPECT_FALSE(other.settings.keep_geometry);
}

TEST_F(WindowStatePlugin, AtExitEveryWindowOfTheRunIsWrittenAndOtherLabelsAreKept) {
  write_file(std::string(R"({"main":)") + kMainMaximised + R"(,"other":)" + kOther + "}");
  start();
  const auto main = open("main");
  const auto second = open("tolvaren-1");

  // The user unmaximises and moves "main", and maximises the second window.
  auto& moved = fake_->states[main.id()];
  moved.maximized = false;
  moved.inner_size = {1200, 800};
  moved.position = moved.normal_position = {300, 200};
  auto& enlarged = fake_->states[second.id()];
  enlarged.maximized = true;
  enlarged.position = {0, 0};
  enlarged.normal_position = {40, 50};
  // Closing a window that is not the last writes nothing yet, as the next check shows.
  fake_->user_closes(main.id());
  EXPECT_EQ(read_file(),
            std::string(R"({"main":)") + kMainMaximised + R"(,"other":)" + kOther + "}")
      << "written before the last window closed";
  // Closing the last window quits, and the file is written then.
  fake_->user_closes(second.id());
  EXPECT_TRUE(fake_->quit_called);

  auto parsed = parse_state_file(read_file());
  ASSERT_TRUE(parsed.problems.empty()) << parsed.problems[0];
  // The two windows of this run plus "other", which was kept.
  ASSERT_EQ(parsed.windows.size(), 3u);
  const auto& m = parsed.windows["main"];
  EXPECT_EQ((std::array{m.width, m.height, m.x, m.y, m.prev_x, m.prev_y}),
            (std::array{1200.0, 800.0, 300.0, 200.0, 300.0, 200.0}));
  EXPECT_FALSE(m.maximized);
  const auto& s = parsed.windows["tolvaren-1"];
  // The size is the built-in one the window was created with. 0, 0 is its maximised place and 40,
  // 50 the normal place.
  EXPECT_EQ((std::array{s.width, s.height, s.x, s.y, s.prev_x, s.prev_y}),
            (std::array{1320.0, 860.0, 0.0, 0.0, 40.0, 50.0}));
  EXPECT_TRUE(s.maximized);
  // Compared with kOther parsed on its own, so every field must survive.
  EXPECT_EQ(parsed.windows["other"],
            parse_state_file(std::string(R"({"o":)") + kOther + "}").windows["o"]);
  // Exactly one entry is left in the directory: the state file.
  EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()), 1)
      << "a temporary file was left";
}

TEST_F(WindowStatePlugin, ABrokenFileNeverStopsTheStartAndIsReplacedAtExit) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not JSON", "{\"main\": {\"width\": 10"},
      {"not an object", "[]"},
      {"an entry of the wrong shape", R"({"main":{"width":"wide"}})"},
  };
  // Each case starts a fresh application on a fresh broken file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.text);
    ::testing::internal::CaptureStderr();
    start();
    const std::string notes = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(app_);
    // The plugin says something about the bad file but still starts.
    EXPECT_NE(notes.find("window-state: "), std::string::npos) << notes;

    const auto main = open("main");
    // The built-in size, since nothing could be restored.
    EXPECT_EQ(fake_->created.back().settings.inner_size, (LogicalSize{1320, 860}));
    fake_->user_closes(main.id());

    auto parsed = parse_state_file(read_file());
    // The broken text was replaced by a valid file holding the closed window.
    EXPECT_TRUE(parsed.problems.empty()) << read_file();
    EXPECT_EQ(parsed.windows.count("main"), 1u);
    // Drops the application before the next case starts another.
    app_.reset();
  }
}

// Counts the notes of the plugin in text read from standard error.
std::size_t notes_in(const std::string& text) {
  std::size_t count = 0;
  // Searching on from at + 1 counts each occurrence once and always moves forward.
  for (std::size_t at = text.find("window-state: "); at != std::string::npos;
       at = text.find("window-state: ", at + 1)) {
    ++count;
  }
  return count;
}

// Something that is not a state file of this program's at its name: the start neither waits
// on it, follows it nor reads it, says so in one line and goes on without saved state; at exit
// a file of its own replaces it, and what a link pointed to is left as it was.
TEST_F(WindowStatePlugin, WhatIsNotAStateFileIsNoStateAndAFileReplacesItAtExit) {
  // A valid state with "main" maximised. Were the link followed, "main" would open maximised,
  // which the check on maximized rules out.
  const fs::path elsewhere = root_ / "elsewhere.json";
  const std::string elsewhere_text = std::string(R"({"main":)") + kMainMaximised + "}";
  std::ofstream(elsewhere) << elsewhere_text;
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a link to a state file elsewhere",
       [&](const fs::path& p) { fs::create_symlink(elsewhere, p); }},
      {"a 100 MB file",
       [&](const fs::path& p) {
         std::ofstream(p) << elsewhere_text;
         // Grows the file to 100 MB, zero-filled after the valid JSON.
         fs::resize_file(p, 100'000'000);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(file_.parent_path());
    c.make(file_);
    ::testing::internal::CaptureStderr();
    start();
    const std::string notes = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(app_);
    // Exactly one note, on one line.
    EXPECT_EQ(notes_in(notes), 1u) << notes;
    EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 1) << notes;

    const auto main = open("main");
    EXPECT_EQ(fake_->created.back().settings.inner_size, (LogicalSize{1320, 860}));
    EXPECT_FALSE(fake_->created.back().settings.maximized);
    fake_->user_closes(main.id());

    // symlink_status does not follow links, so the path itself must now be a regular file and not
    // a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
    auto parsed = parse_state_file(read_file());
    EXPECT_TRUE(parsed.problems.empty()) << read_file();
    EXPECT_EQ(parsed.windows.size(), 1u);
    // The built-in width, since nothing was restored.
    EXPECT_EQ(parsed.windows["main"].width, 1320);
    app_.reset();
    // mkfifo and create_symlink fail on an existing path, so the next case needs it gone.
    fs::remove(file_);
  }
  // The file the link pointed to still holds its text.
  std::ifstream in(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), elsewhere_text);
}

// At exit the file is read again for the entries that other runs wrote meanwhile, by the same
// rules: what is not a state file there now counts as the file read at the start.
TEST_F(WindowStatePlugin, AtExitWhatIsNotAStateFileNowCountsAsTheFileAtTheStart) {
  const std::string other_run = std::string(R"({"written-meanwhile":)") + kOther + "}";
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    // The entries expected after exit. When the file found there is a real state file, its entries
    // stand in for the start file's, so "other" is dropped; otherwise "other" from the start file
    // stays.
    std::vector<std::string> labels;
  } cases[] = {
      {"another run's file",
       [&](const fs::path& p) { std::ofstream(p) << other_run; },
       {"main", "written-meanwhile"}},
      {"a pipe",
       [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       {"main", "other"}},
      {"a link to /dev/zero",
       [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       {"main", "other"}},
      {"a 100 MB file",
       [&](const fs::path& p) {
         std::ofstream(p) << other_run;
         fs::resize_file(p, 100'000'000);
       },
       {"main", "other"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file that start() reads.
    write_file(std::string(R"({"other":)") + kOther + "}");
    start();
    const auto main = open("main");
    // The file is swapped for the case's thing between the start and the exit.
    fs::remove(file_);
    c.make(file_);
    fake_->user_closes(main.id());

    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
    auto parsed = parse_state_file(read_file());
    EXPECT_TRUE(parsed.problems.empty()) << read_file();
    std::vector<std::string> labels;
    for (const auto& [label, saved] : parsed.windows) labels.push_back(label);
    EXPECT_EQ(labels, c.labels);
    app_.reset();
    fs::remove(file_);
  }
}

// The outcome of one page command.
struct Reply {
  bool ok = false;
  nlohmann::json value;  // When ok.
  std::string text;      // The error message when not ok.
};

Reply invoke(FakeBackend& fake, WindowId id, const std::string& command,
             const nlohmann::json& args) {
  Reply reply;
  // reply is read as soon as page_command returns, so the answer has to come within the call. An
  // answer that never comes leaves ok false and text empty.
  fake.host->page_command(id, command, args, kLocalPage, kLocalPage,
                          [&](Result<nlohmann::json, BoxedError> answer) {
                            if (answer) {
                              reply = {true, std::move(answer).value(), ""};
                            } else {
                              reply = {false, nullptr, answer.error().message()};
                            }
                          });
  return reply;
}

TEST_F(WindowStatePlugin, PageCommandsExistBehindTheAccessCheck) {
  write_file(std::string(R"({"main":)") + kMainMaximised + "}");
  start();
  const auto main = open("main");
  const std::string commands[] = {"plugin:window-state|filename",
                                  "plugin:window-state|restore_state",
                                  "plugin:window-state|save_window_state"};
  for (const auto& command : commands) {
    SCOPED_TRACE(command);
    // Refused, but not as unknown: the commands exist and are stopped by the access check.
    auto refused = invoke(*fake_, main.id(), command, nlohmann::json::object());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text.find("unknown command"), std::string::npos) << refused.text;
  }
  // Nothing was restored while the commands were refused.
  EXPECT_TRUE(fake_->placed.empty());

  // Granted, they answer: the file name, a save now and a restore of the saved state.
  auto grant = create_runtime_capability("window-state-for-test");
  // Local pages, and every window by the "*" pattern.
  grant.set_local(true).add_window("*");
  ASSERT_TRUE(grant.add_permission("window-state:default"));
  ASSERT_TRUE(grant_capability(*app_, grant));
  // A null argument, where the other calls pass an object.
  auto name = invoke(*fake_, main.id(), "plugin:window-state|filename", nullptr);
  EXPECT_TRUE(name.ok) << name.text;
  EXPECT_EQ(name.value, ".window-state.json");

  auto restored = invoke(*fake_, main.id(), "plugin:window-state|restore_state",
                         {{"label", "main"}, {"flags", 63}});
  EXPECT_TRUE(restored.ok) << restored.text;
  ASSERT_EQ(fake_->placed.size(), 1u);
  // Each entry pairs a window id with the placement applied to it. The saved entry was maximised.
  EXPECT_EQ(fake_->placed[0].second.maximized, true);
  // Without a label, the calling window is restored.
  auto own = invoke(*fake_, main.id(), "plugin:window-state|restore_state", {{"flags", 63}});
  EXPECT_TRUE(own.ok) << own.text;
  ASSERT_EQ(fake_->placed.size(), 2u);
  EXPECT_EQ(fake_->placed[1].first, main.id());

  // Changes the live state, then asks for a save without closing anything.
  fake_->states[main.id()].maximized = false;
  fake_->states[main.id()].position = {7, 8};
  auto saved =
      invoke(*fake_, main.id(), "plugin:window-state|save_window_state", nlohmann::json::object());
  EXPECT_TRUE(saved.ok) << saved.text;
  auto parsed = parse_state_file(read_file());
  // The file now holds the new place and the unmaximised state.
  EXPECT_EQ(parsed.windows["main"].x, 7);
  EXPECT_FALSE(parsed.windows["main"].maximized);
}

}  // namespace
}  // namespace tarp
