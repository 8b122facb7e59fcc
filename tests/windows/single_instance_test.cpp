// One running copy on Windows: two real processes of this test program in one Wine prefix.
#include "tarp/win32/single_instance.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "handover_message.hpp"
#include "instance_channel.hpp"
#include "single_instance_roles.hpp"
#include "tarp/os.hpp"
#include "tarp/os_windows.hpp"
#include "test_support.hpp"

namespace tolvaren::testing {

namespace {

// Writes `text` to `record` whole: readers see either no file or all of it.
void write_record(const std::wstring& record, const std::string& text) {
  // Append mode adds to any text already in the ".part" file, and only the rename makes the text
  // visible under the record's own name.
  std::ofstream out(std::filesystem::path(record + L".part"), std::ios::binary | std::ios::app);
  out << text;
  // Closing first flushes the text and releases the file, so the rename moves the complete
  // contents.
  out.close();
  ::_wrename((record + L".part").c_str(), record.c_str());
}

}  // namespace

// main sends only arguments starting with "--role-", so argv[1] exists here. Any unknown role or
// wrong argument count ends with 2.
int run_role(int argc, char** argv) {
  const std::string role = argv[1];
  if (argc < 3) return 2;
  const std::string identifier = argv[2];
  // The receiver runs in the message loop below. It writes the record before it acknowledges, so a
  // second copy that waits for the acknowledgement can only end after the record exists.
  // PostQuitMessage then ends the loop and the process exits 0.
  if (role == "--role-channel-first" && argc == 4) {
    const std::wstring record = tarp::os::widen(argv[3]);
    auto start = tarp::single_instance::claim_or_hand_over(
        identifier, {}, [&](tarp::single_instance::HandoverMessage message, auto acknowledge) {
          ::Sleep(300);
          write_record(record, tarp::single_instance::encode_handover_message(
                                   message.working_directory, message.arguments));
          acknowledge();
          ::PostQuitMessage(0);
        });
    // A copy that did not become first ends with 3, so the test sees it instead of waiting for a
    // hand-over that never comes.
    if (start.role != tarp::single_instance::StartRole::kFirst) return 3;
    MSG msg;
    // GetMessageW returns 0 on WM_QUIT and -1 on error, so the "> 0" test ends the loop in both
    // cases.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    return 0;
  }
  if (role == "--role-channel-second") {
    // A later copy only sends, so it passes its working directory and original arguments and no
    // receiver.
    const tarp::single_instance::HandoverMessage message{
        tarp::single_instance::working_directory_text(), tarp::os::original_arguments()};
    auto start = tarp::single_instance::claim_or_hand_over(identifier, message, {});
    // These exit codes are the ones documented in the header for the second side.
    switch (start.role) {
      case tarp::single_instance::StartRole::kHandedOver:
        return 0;
      case tarp::single_instance::StartRole::kFirst:
        return 3;
      case tarp::single_instance::StartRole::kOrdinary:
        return 4;
      case tarp::single_instance::StartRole::kRefused:
        return 5;
    }
  }
  if (role == "--role-first" && argc == 4) {
    const std::wstring record = tarp::os::widen(argv[3]);
    // The hand-over arrives as raw bytes. It is decoded and encoded again before it is written, so
    // the test can compare the record with an encoding built from the values it passed.
    auto start = tarp::win32::start_single_instance(identifier, "", [&](std::string_view bytes) {
      const auto message = tarp::single_instance::decode_handover_message(bytes);
      write_record(record, tarp::single_instance::encode_handover_message(message.working_directory,
                                                                          message.arguments));
      ::PostQuitMessage(0);
    });
    // Both a failed start and any role but first end with 3.
    if (!start || start->role != tarp::win32::StartRole::kFirst) return 3;
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    return 0;
  }
  // This role opens ".part" without append mode, so an earlier partial file is replaced. A failed
  // rename ends with 6.
  if (role == "--role-record-arguments") {
    // argv[2] is the record file; every argument from the role on is written, one a line.
    std::ofstream out(std::filesystem::path(tarp::os::widen(argv[2]) + L".part"), std::ios::binary);
    for (const auto& argument : tarp::os::original_arguments()) out << argument << "\n";
    out.close();
    return ::_wrename((tarp::os::widen(argv[2]) + L".part").c_str(),
                      tarp::os::widen(argv[2]).c_str()) == 0
               ? 0
               : 6;
  }
  // An error from the start ends with 5. Otherwise each role maps to the same codes as the channel
  // side.
  if (role == "--role-second") {
    auto start = tarp::win32::start_single_instance(
        identifier,
        tarp::single_instance::encode_handover_message(
            tarp::single_instance::working_directory_text(), tarp::os::original_arguments()),
        {});
    if (!start) return 5;
    switch (start->role) {
      case tarp::win32::StartRole::kHandedOver:
        return 0;
      case tarp::win32::StartRole::kFirst:
        return 3;
      case tarp::win32::StartRole::kOrdinary:
        return 4;
    }
  }
  return 2;
}

namespace {

namespace fs = std::filesystem;
using tarp::os::narrow;
using tarp::os::widen;

// The process id and tick count keep each test's mutex and window names apart from other tests and
// earlier runs, giving for example "com.tolvaren.test-first-1234-567890".
std::string unique_identifier(const char* tag) {
  return std::string("com.tolvaren.test-") + tag + "-" + std::to_string(::GetCurrentProcessId()) +
         "-" + std::to_string(::GetTickCount64());
}

// Looks up the first copy's message window by the class and title derived from the identifier. The
// result is nullptr while no first copy runs.
HWND find_message_window(const std::string& identifier) {
  const auto names = tarp::win32::single_instance_names(identifier);
  return ::FindWindowW(names.window_class.c_str(), names.window_title.c_str());
}

TEST(WindowsSingleInstance, NamesFollowTheIdentifier) {
  const auto names = tarp::win32::single_instance_names("com.tolvaren.desktop");
  EXPECT_EQ(names.mutex, L"com.tolvaren.desktop-sim");
  EXPECT_EQ(names.window_class, L"com.tolvaren.desktop-sic");
  EXPECT_EQ(names.window_title, L"com.tolvaren.desktop-siw");
}

// The start result lives only in the inner block. Leaving the block must remove the window and
// release the identifier, which the checks after the block prove.
TEST(WindowsSingleInstance, FirstCopyOwnsAHiddenToolWindowUntilItEnds) {
  const std::string id = unique_identifier("first");
  {
    auto start = tarp::win32::start_single_instance(id, "", {});
    ASSERT_TRUE(start) << start.error().message;
    ASSERT_EQ(start->role, tarp::win32::StartRole::kFirst);
    HWND window = find_message_window(id);
    ASSERT_EQ(window, start->first->window());
    EXPECT_FALSE(::IsWindowVisible(window));
    // Tool-window style keeps the window off the taskbar and out of Alt+Tab, and no-activate keeps
    // it from taking focus.
    const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    EXPECT_TRUE(ex_style & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(ex_style & WS_EX_NOACTIVATE);
    EXPECT_TRUE(ex_style & WS_EX_TRANSPARENT);
    // Any other message gets the default handling.
    EXPECT_EQ(::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0),
              static_cast<LRESULT>(widen(id + "-siw").size()));
  }
  // Released: the next start is a first copy again.
  EXPECT_EQ(find_message_window(id), nullptr);
  auto again = tarp::win32::start_single_instance(id, "", {});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->role, tarp::win32::StartRole::kFirst);
}

TEST(WindowsSingleInstance, MutexWithoutWindowGoesOnAsOrdinaryCopyWithoutAWindow) {
  const std::string id = unique_identifier("orphan");
  const auto names = tarp::win32::single_instance_names(id);
  // Holding the mutex under the derived name with no window stands in for a first copy that cannot
  // be reached. The start then has nowhere to hand over.
  tarp::win32::OwnedHandle orphan(::CreateMutexW(nullptr, TRUE, names.mutex.c_str()));
  ASSERT_TRUE(orphan);
  auto start = tarp::win32::start_single_instance(id, "x|y", {});
  ASSERT_TRUE(start) << start.error().message;
  EXPECT_EQ(start->role, tarp::win32::StartRole::kOrdinary);
  EXPECT_EQ(start->first, nullptr);
  EXPECT_EQ(find_message_window(id), nullptr);
}

TEST(WindowsSingleInstance, SecondStartHandsOverItsDirectoryAndArgumentsAndExitsZero) {
  const std::string id = unique_identifier("two");
  const fs::path folder = scratch_folder(L"single-instance");
  const fs::path record = folder / L"handover.txt";
  const fs::path program = helper_program(L"windows_tests.exe");

  Process first(program, {L"--role-first", widen(id), record.wstring()});
  ASSERT_TRUE(first.started());
  // The second copy starts only once the first one's window exists. Otherwise the second could
  // claim the identifier itself and end with 3.
  ASSERT_TRUE(wait_until([&] { return find_message_window(id) != nullptr; }));
  HWND window = find_message_window(id);

  // A copy-data message of another tag is answered as handled and changes nothing.
  const std::string foreign = "C:\\|evil.exe|--other\0";
  // The tag 7 differs from the one the hand-over uses. SendMessageW returns only after the window
  // procedure has run, so checking the record right after it is meaningful.
  COPYDATASTRUCT other{7, static_cast<DWORD>(foreign.size()), const_cast<char*>(foreign.data())};
  EXPECT_EQ(::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other)), TRUE);
  EXPECT_FALSE(fs::exists(record));

  // The second start runs in a folder of its own with a deep link and an argument holding "|".
  const fs::path second_cwd = scratch_folder(widen("thư mục"));
  // The "|" and the space test both the command-line quoting and the hand-over encoding.
  const std::vector<std::wstring> arguments = {
      L"--role-second", widen(id), L"tolvaren://dang-nhap?ve=abc-123_X", L"has|bar", L"two words"};
  Process second(program, arguments, second_cwd);
  ASSERT_TRUE(second.started());
  // The first copy exits only after its receiver has posted the quit message, so its exit code is
  // checked after the second's.
  EXPECT_EQ(second.wait(), 0u);
  EXPECT_EQ(first.wait(), 0u);

  // CommandLineToArgvW gives back what the parent passed; argv[0] is the program as written.
  std::vector<std::string> expected_arguments = {narrow(program.wstring())};
  for (const auto& a : arguments) expected_arguments.push_back(narrow(a));
  const std::string expected = tarp::single_instance::encode_handover_message(
      narrow(second_cwd.wstring()), expected_arguments);
  EXPECT_EQ(read_file(record), expected);

  const auto decoded = tarp::single_instance::decode_handover_message(read_file(record));
  // The expected list is [program, "--role-second", id, link, "has|bar", "two words"]. Decoding
  // splits on "|", which gives 7 entries with "has" at 4 and "bar" at 5.
  ASSERT_EQ(decoded.arguments.size(), expected_arguments.size() + 1);  // "has|bar" splits
  EXPECT_EQ(decoded.arguments[4], "has");
  EXPECT_EQ(decoded.arguments[5], "bar");
}

TEST(WindowsSingleInstance, ThroughTheChannelTheSecondStartEndsOnlyAfterTheHandOverWasHandled) {
  const std::string id = unique_identifier("channel");
  const fs::path folder = scratch_folder(L"single-instance-channel");
  const fs::path record = folder / L"handover.txt";
  const fs::path program = helper_program(L"windows_tests.exe");

  Process first(program, {L"--role-channel-first", widen(id), record.wstring()});
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(wait_until([&] { return find_message_window(id) != nullptr; }));

  const fs::path second_cwd = scratch_folder(widen("nơi khác"));
  const std::vector<std::wstring> arguments = {L"--role-channel-second", widen(id),
                                               L"tolvaren://dang-nhap?ve=t"};
  Process second(program, arguments, second_cwd);
  ASSERT_TRUE(second.started());
  // Because the receiver sleeps 300 ms before writing, a second copy that returned before the
  // acknowledgement would usually find no record yet.
  EXPECT_EQ(second.wait(), 0u);
  // The receiver took its time; the second start waited for it to finish.
  EXPECT_TRUE(fs::exists(record)) << "the second start ended before its message was handled";
  EXPECT_EQ(first.wait(), 0u);

  // The copy-data text, as both copies of a Windows build speak it.
  std::vector<std::string> expected_arguments = {narrow(program.wstring())};
  for (const auto& a : arguments) expected_arguments.push_back(narrow(a));
  // The channel carries the same encoded text as the copy-data path, so the same expected value
  // applies.
  EXPECT_EQ(read_file(record), tarp::single_instance::encode_handover_message(
                                   narrow(second_cwd.wstring()), expected_arguments));
}

}  // namespace
}  // namespace tolvaren::testing
