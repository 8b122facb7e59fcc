#include "replace_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "state_file.hpp"

namespace tarp::saved_state {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBound = 1 << 20;

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "window-state-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  std::vector<std::string> files_in(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path root_;
};

TEST_F(ReplaceFile, CreatesTheFolderAndReplacesTheFileLeavingNothingElse) {
  const fs::path path = root_ / "vn.tolvaren.desktop" / ".window-state.json";
  ASSERT_TRUE(replace_file(path, "{\"a\":1}\n"));
  ASSERT_TRUE(replace_file(path, "{}\n"));
  auto read = read_small_file(path, kBound);
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value(), "{}\n");
  EXPECT_EQ(files_in(path.parent_path()), std::vector<std::string>{".window-state.json"});
}

TEST_F(ReplaceFile, RemovesWhatWritesCutShortLeftOnceItIsOld) {
  const fs::path folder = root_ / "vn.tolvaren.desktop";
  const fs::path path = folder / ".window-state.json";
  fs::create_directories(folder);
  for (const char* name : {".window-state.json.Ab12Cd", ".window-state.json.Ef34Gh",
                           ".window-state.json.bak", "notes.txt"}) {
    std::ofstream(folder / name) << "{";
  }
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // Old: a write cut short. The other one may be a write under way in another copy.
  fs::last_write_time(folder / ".window-state.json.Ab12Cd", an_hour_ago);
  fs::last_write_time(folder / ".window-state.json.bak", an_hour_ago);
  fs::last_write_time(folder / "notes.txt", an_hour_ago);

  ASSERT_TRUE(replace_file(path, "{}\n"));
  auto names = files_in(folder);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".window-state.json", ".window-state.json.Ef34Gh",
                                             ".window-state.json.bak", "notes.txt"}));
}

TEST_F(ReplaceFile, ReportsFailuresAndLeavesTheOldFile) {
  // A file stands where the folder would be.
  std::ofstream(root_ / "blocked") << "x";
  auto blocked = replace_file(root_ / "blocked" / ".window-state.json", "{}");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, FileErrorKind::kFailed);

  // A folder stands where the file would be: the rename fails and no temporary file stays.
  fs::create_directories(root_ / "taken" / ".window-state.json");
  ASSERT_FALSE(replace_file(root_ / "taken" / ".window-state.json", "{}"));
  EXPECT_EQ(files_in(root_ / "taken"), std::vector<std::string>{".window-state.json"});

  auto missing = read_small_file(root_ / "missing.json", kBound);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, FileErrorKind::kNotFound);
}

// What the reader gave in a child process, so that a reader that waits for ever or reads
// without end fails the test instead of taking it down: the child has a deadline and, where no
// sanitizer reserves the address space, a memory limit far above what the reader needs.
struct ReadOutcome {
  std::string failure;  // Set when the reader did not return.
  std::optional<FileErrorKind> error;
  std::uint64_t size = 0;  // Of the contents, when read.
};

ReadOutcome read_in_a_child(const fs::path& path) {
  ReadOutcome outcome;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return outcome.failure = "no pipe", outcome;
  const pid_t child = ::fork();
  if (child < 0) return outcome.failure = "no child", outcome;
  if (child == 0) {
    ::close(pipe_fds[0]);
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit memory{std::uint64_t{2} << 30, std::uint64_t{2} << 30};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    ::alarm(60);
    auto read = read_small_file(path, kBound);
    const std::uint64_t message[2] = {read ? 0 : 1 + static_cast<std::uint64_t>(read.error().kind),
                                      read ? read.value().size() : 0};
    ::_exit(::write(pipe_fds[1], message, sizeof message) == sizeof message ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::uint64_t message[2] = {};
  const ssize_t got = ::read(pipe_fds[0], message, sizeof message);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (got != sizeof message) {
    outcome.failure =
        WIFSIGNALED(status)
            ? "the reader never returned: signal " + std::to_string(WTERMSIG(status))
            : "the reader never returned: exit " + std::to_string(WEXITSTATUS(status));
    return outcome;
  }
  if (message[0] != 0) outcome.error = static_cast<FileErrorKind>(message[0] - 1);
  outcome.size = message[1];
  return outcome;
}

// Only an ordinary file of its own, within the bound, is read; nothing else at the name makes
// the reader wait, follow a link or read without end, and a file too large is not read at all.
TEST_F(ReplaceFile, ReadsOnlyAFileOfItsOwnWithinTheBound) {
  const fs::path folder = root_ / "vn.tolvaren.desktop";
  fs::create_directories(folder);
  const fs::path elsewhere = root_ / "elsewhere.json";
  std::ofstream(elsewhere) << "{}\n";
  const auto sized = [](std::uintmax_t size) {
    return [size](const fs::path& path) {
      std::ofstream{path};
      fs::resize_file(path, size);
    };
  };
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::optional<FileErrorKind> error;
    std::uint64_t size;
  } cases[] = {
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       FileErrorKind::kNotAFile, 0},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       FileErrorKind::kNotAFile, 0},
      {"a link to a file", [&](const fs::path& p) { fs::create_symlink(elsewhere, p); },
       FileErrorKind::kNotAFile, 0},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, FileErrorKind::kNotAFile, 0},
      {"a 100 MB file", sized(100'000'000), FileErrorKind::kTooLarge, 0},
      {"one byte past the bound", sized(kBound + 1), FileErrorKind::kTooLarge, 0},
      {"a file at the bound", sized(kBound), std::nullopt, kBound},
      {"an empty file", sized(0), std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder / ".window-state.json";
    c.make(path);
    const auto outcome = read_in_a_child(path);
    ASSERT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.size, c.size);
    fs::remove(path);
  }
  // A device by its own name, no link on the way.
  const auto device = read_in_a_child("/dev/zero");
  ASSERT_EQ(device.failure, "");
  EXPECT_EQ(device.error, FileErrorKind::kNotAFile);
  EXPECT_EQ(fs::file_size(elsewhere), 3u);
}

// Version k of the file: every value derives from k, so a file mixed of two versions shows.
SavedWindows version(long k) {
  SavedWindow w;
  w.width = 960 + static_cast<double>(k % 5000);
  w.height = 640 + static_cast<double>(k % 5000);
  w.x = static_cast<double>(k);
  w.y = -static_cast<double>(k);
  w.prev_x = static_cast<double>(k) + 1;
  w.prev_y = static_cast<double>(k) + 2;
  w.maximized = k % 2 == 1;
  w.fullscreen = k % 3 == 1;
  SavedWindows windows;
  windows["main"] = w;
  windows["tolvaren-" + std::to_string(k % 7)] = w;
  return windows;
}

// A process that writes versions first+1, first+2, ... for ever, and reports each version that
// is in place by one byte on `done`, is killed at a random moment while it writes. The file
// then always parses and holds the last version reported, or the one after it when the kill
// came between its rename and its report.
TEST_F(ReplaceFile, AKillAtAnyMomentLeavesTheOldOrTheNewState) {
  const fs::path path = root_ / "vn.tolvaren.desktop" / ".window-state.json";
  ASSERT_TRUE(replace_file(path, format_state_file(version(0))));
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 3000);

  long current = 0;
  for (int round = 0; round < 40; ++round) {
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      ::close(done[0]);
      for (long k = current + 1;; ++k) {
        if (!replace_file(path, format_state_file(version(k)))) ::_exit(2);
        if (::write(done[1], "x", 1) != 1) ::_exit(3);
      }
    }
    // Whatever happens below, the writer does not outlive the round.
    struct Reaper {
      pid_t pid;
      int status = 0;
      bool reaped = false;
      void kill_and_wait() {
        if (reaped) return;
        ::kill(pid, SIGKILL);
        reaped = ::waitpid(pid, &status, 0) == pid;
      }
      ~Reaper() { kill_and_wait(); }
    } reaper{writer};
    ::close(done[1]);
    // The first version of the round is in place; then the kill comes at a random moment.
    char byte = 0;
    ASSERT_EQ(::read(done[0], &byte, 1), 1) << "the writer failed";
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    reaper.kill_and_wait();
    ASSERT_TRUE(reaper.reaped);
    ASSERT_TRUE(WIFSIGNALED(reaper.status)) << "the writer ended by itself: " << reaper.status;
    long reported = 1;
    while (::read(done[0], &byte, 1) == 1) ++reported;
    ::close(done[0]);

    auto text = read_small_file(path, kBound);
    ASSERT_TRUE(text) << text.error().message;
    auto parsed = parse_state_file(text.value());
    ASSERT_TRUE(parsed.problems.empty()) << "round " << round << ": " << parsed.problems[0];
    ASSERT_EQ(parsed.windows.count("main"), 1u) << text.value();
    const long k = static_cast<long>(parsed.windows["main"].x);
    ASSERT_EQ(parsed.windows, version(k)) << "round " << round << ": a mixed file\n"
                                          << text.value();
    ASSERT_TRUE(k == current + reported || k == current + reported + 1)
        << "round " << round << ": version " << k << " after " << current << " and " << reported
        << " reported";
    current = k;
  }
}

}  // namespace
}  // namespace tarp::saved_state
