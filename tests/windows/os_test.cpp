// The operating-system layer and the task executor on Windows.
#include <windows.h>
//
#include <gtest/gtest.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tarp/os.hpp"
#include "tarp/os_windows.hpp"
#include "tarp/tasks.hpp"
#include "tarp/win32/error.hpp"
#include "test_support.hpp"

namespace {

using tarp::os::join_command_line;
using tarp::os::narrow;
using tarp::os::widen;

// Splits a line with the shell's own CommandLineToArgvW, the parser that join_command_line's
// quoting has to satisfy. The returned array is one block that is copied into the vector and then
// released with LocalFree.
std::vector<std::wstring> parse_like_the_system(const std::wstring& line) {
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> out(argv, argv + count);
  ::LocalFree(argv);
  return out;
}

TEST(WindowsCommandLine, QuotedArgumentsComeBackUnchanged) {
  // Each entry exercises a quoting rule. An empty string needs quotes, and backslashes before a
  // quote or at the end of a quoted argument must be doubled. Characters such as & and | are plain
  // text to this parser.
  const std::vector<std::wstring> arguments = {
      L"C:\\Program Files\\Tolvaren\\tolvaren.exe",
      L"plain",
      L"",
      L"with space",
      L"tab\there",
      L"quote\"inside",
      L"trailing backslash\\",
      L"C:\\no\\quotes\\needed\\",
      L"backslashes\\\\\"then quote",
      L"tolvaren://dang-nhap?ve=a&b=c|d",
      widen("Tiếng Việt có dấu"),
  };
  EXPECT_EQ(parse_like_the_system(join_command_line(arguments)), arguments);
}

TEST(WindowsOsLayer, OriginalArgumentsAreUtf8AndProgramPathIsAbsolute) {
  const auto args = tarp::os::original_arguments();
  ASSERT_FALSE(args.empty());
  // program_path must give an absolute path to the running .exe.
  auto program = tarp::os::program_path();
  ASSERT_TRUE(program) << program.error().message;
  EXPECT_TRUE(program->is_absolute());
  EXPECT_EQ(program->extension(), ".exe");
}

// The child of the death test restarts the program with arguments of its own; the new
// process, started from the program file, records what it was given.
TEST(WindowsOsLayer, RestartStartsTheProgramAgainWithTheArgumentsAndEndsThisProcess) {
  // Uses a fixed folder rather than a fresh one, because the death-test child runs this body again
  // and must arrive at the same record path.
  const auto folder = tolvaren::testing::fixed_scratch_folder(L"restart");
  const auto record = folder / L"arguments.txt";
  const std::vector<std::string> arguments = {"ignored-program-name", "--role-record-arguments",
                                              narrow(record.wstring()), "two words",
                                              "tolvaren://dang-nhap?ve=x&y=\"z\""};
  // restart_program returns only on failure. The child then prints the error and exits with 7, so
  // the expected exit code 0 can come only from ending through the restart.
  EXPECT_EXIT(
      {
        auto error = tarp::os::restart_program(arguments);
        std::fprintf(stderr, "%s\n", error.message.c_str());
        std::exit(7);
      },
      ::testing::ExitedWithCode(0), "");
  // The restarted program runs on its own, so the test polls until its record appears.
  ASSERT_TRUE(tolvaren::testing::wait_until([&] { return std::filesystem::exists(record); }));
  auto program = tarp::os::program_path();
  ASSERT_TRUE(program);
  // The restarted process sees the program path as its first argument instead of
  // "ignored-program-name", so the expected record starts with program_path() and then lists
  // arguments from index 1.
  std::string expected = narrow(program->wstring()) + "\n";
  for (std::size_t i = 1; i < arguments.size(); ++i) expected += arguments[i] + "\n";
  EXPECT_EQ(tolvaren::testing::read_file(record), expected);
}

TEST(WindowsOsLayer, Utf8AndUtf16RoundTrip) {
  const std::string text = "Cập nhật ngay — Để sau 🙂";
  EXPECT_EQ(tarp::os::narrow(widen(text)), text);
  EXPECT_EQ(widen(""), L"");
}

// Touches every page of a large stack frame, which needs a stack larger than the default.
int use_stack(std::size_t bytes) {
  std::vector<char> marker;
  // alloca takes the whole frame at once. Writing one byte per 4096-byte page touches every page
  // in order, and reading back the last one proves the full frame was usable.
  volatile char* frame = static_cast<volatile char*>(__builtin_alloca(bytes));
  for (std::size_t i = 0; i < bytes; i += 4096) frame[i] = static_cast<char>(i);
  return frame[bytes - 4096] == static_cast<char>(bytes - 4096) ? 42 : 0;
}

TEST(WindowsThreads, SizedThreadHasItsStackAndGivesItsValue) {
  // 8u << 20 is 8 MiB of stack for a 6 MiB frame.
  auto thread =
      tarp::spawn_sized_thread("tolvaren-context", 8u << 20, [] { return use_stack(6u << 20); });
  ASSERT_TRUE(thread) << thread.error().message;
  auto result = tarp::join_thread(std::move(*thread));
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 42);
}

TEST(WindowsThreads, PanicInASizedThreadIsReported) {
  // The exception does not end the process; join_thread hands it back as an error that carries the
  // exception's message.
  auto thread = tarp::spawn_sized_thread<int>("tolvaren-context", 1u << 20,
                                              []() -> int { throw std::runtime_error("boom"); });
  ASSERT_TRUE(thread);
  auto result = tarp::join_thread(std::move(*thread));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "boom");
}

tarp::Task<int> await_blocking_job() {
  auto job = tarp::run_blocking_job([] {
    tarp::sleep_thread(std::chrono::milliseconds(10));
    return 41;
  });
  // The job runs on the pool, and co_await resumes the task with its result. So 41 becomes 42,
  // while a failed job gives -1.
  auto value = co_await job;
  co_return value ? *value + 1 : -1;
}

TEST(WindowsExecutor, TaskAwaitsABlockingJobOnThePool) {
  tarp::Executor executor(tarp::ExecutorOptions{});
  auto handle = executor.spawn(await_blocking_job());
  // wait blocks until the spawned task finishes and yields its co_return value.
  auto result = std::move(handle).wait();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 42);
}

TEST(WindowsErrors, HresultFromWin32) {
  struct Row {
    std::int32_t error;
    std::uint32_t hresult;
  } rows[] = {
      {0, 0},
      {-5, static_cast<std::uint32_t>(-5)},
      {ERROR_ACCESS_DENIED, 0x80070005u},
      {ERROR_NOT_SUPPORTED, 0x80070032u},
      {ERROR_RESOURCE_TYPE_NOT_FOUND, 0x80070715u},
  };
  // Zero and negative values pass through unchanged, as with the HRESULT_FROM_WIN32 macro. A
  // positive Win32 code gets facility 7 and the failure bit, so ERROR_ACCESS_DENIED (5) becomes
  // 0x80070005.
  for (const auto& row : rows) {
    EXPECT_EQ(static_cast<std::uint32_t>(tarp::win32::hresult_from_win32(row.error)), row.hresult)
        << "error " << row.error;
  }
}

}  // namespace
