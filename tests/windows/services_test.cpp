// The Windows services: known folders, the default handler, the folder view, task dialogs and
// the installer's start, each run for real under Wine.
#include "tarp/win32/services.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tarp/os_windows.hpp"
#include "tarp/tasks.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using tarp::os::narrow;
using tarp::os::widen;
using tolvaren::testing::wait_until;

fs::path env_path(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? fs::path(value) : fs::path();
}

// Folder names compare without a trailing separator and without letter case; the folders
// need not exist yet (Wine makes the temporary folder on first use).
bool same_folder(const fs::path& a, const fs::path& b) {
  auto plain = [](const fs::path& p) {
    std::wstring text = p.lexically_normal().wstring();
    while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
    return text;
  };
  return !a.empty() && !b.empty() && _wcsicmp(plain(a).c_str(), plain(b).c_str()) == 0;
}

TEST(WindowsKnownFolders, AreTheUsersFoldersAndTakeTheIdentifier) {
  auto roaming = tarp::win32::roaming_app_data_folder();
  auto local = tarp::win32::local_app_data_folder();
  auto temp = tarp::win32::temporary_folder();
  ASSERT_TRUE(roaming && local && temp);
  EXPECT_TRUE(same_folder(*roaming, env_path(L"APPDATA"))) << roaming->string();
  EXPECT_TRUE(same_folder(*local, env_path(L"LOCALAPPDATA"))) << local->string();
  EXPECT_TRUE(same_folder(*temp, env_path(L"TEMP")))
      << temp->string() << " and " << env_path(L"TEMP").string();
  EXPECT_FALSE(same_folder(*roaming, *local));

  auto state = tarp::win32::app_config_folder("com.tolvaren.desktop");
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, *roaming / L"com.tolvaren.desktop");
  auto profile = tarp::win32::app_local_data_folder("com.tolvaren.desktop");
  ASSERT_TRUE(profile);
  EXPECT_EQ(*profile, *local / L"com.tolvaren.desktop");
}

// Wine hands an address to the Unix browser named in HKCU\Software\Wine\WineBrowser; the test
// script points it at a script that appends each address it gets to a record file.
TEST(WindowsOpener, HandsTheExactAddressToTheDefaultBrowser) {
  const fs::path record = tolvaren::testing::unix_folder_from_env(L"TOLVAREN_BROWSER_RECORD");
  const std::string address =
      "https://tolvaren.vn/dang-nhap-app/bat-dau?tu=app&ten=Vi%E1%BB%87t%20Nam#phan-2";
  const auto before = tolvaren::testing::read_file(record);
  auto opened = tarp::win32::open_with_default_handler(address);
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(
      wait_until([&] { return tolvaren::testing::read_file(record).size() > before.size(); }));
  EXPECT_EQ(tolvaren::testing::read_file(record).substr(before.size()), address + "\n");
}

TEST(WindowsOpener, OnlyAbsoluteAddressesThatAreNoFilesGoToTheShell) {
  struct Row {
    const char* address;
    bool openable;
  } rows[] = {
      {"https://tolvaren.vn/ung-dung", true},
      {"HTTP://example.test/", true},
      {"mailto:hoc@tolvaren.vn", true},
      {"tel:+84123456789", true},
      {"ms-settings:privacy", true},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"c:/Windows/System32/calc.exe", false},
      {"\\\\server\\share\\setup.exe", false},
      {"calc.exe", false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"FILE://server/share/setup.exe", false},
      {"https://tolvaren.vn/\nsecond", false},
      {"1http://x", false},
      {"", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(tarp::win32::is_openable_address(row.address), row.openable) << row.address;
  }
  auto refused = tarp::win32::open_with_default_handler("file:///C:/windows/system32/calc.exe");
  ASSERT_FALSE(refused);
  EXPECT_EQ(static_cast<std::uint32_t>(refused.error().kind), 0x80070057u);
}

// Wine has no folder view that selects a file (the call reports a class that is not
// registered), so only the refusal of a missing file can be proved here.
TEST(WindowsOpener, FolderViewOfAMissingFileIsRefused) {
  const fs::path folder = tolvaren::testing::scratch_folder(L"reveal");
  auto missing = tarp::win32::show_file_in_folder(folder / L"khong-co.exe");
  ASSERT_FALSE(missing);
  EXPECT_EQ(static_cast<std::uint32_t>(missing.error().kind), 0x80070002u);
}

// Finds the dialog by its title from another thread, reads its buttons' texts and clicks the
// one labelled `press` as a user would (BM_CLICK), or closes the dialog when `press` is empty.
struct DialogDriver {
  DialogDriver(std::wstring title_text, std::wstring button)
      : title(std::move(title_text)), press(std::move(button)) {}

  std::wstring title;
  std::wstring press;
  std::vector<std::string> texts;
  bool found = false;

  void run() {
    HWND dialog = nullptr;
    found = wait_until([&] {
      dialog = ::FindWindowW(nullptr, title.c_str());
      return dialog != nullptr && ::IsWindowVisible(dialog);
    });
    if (!found) return;
    ::EnumChildWindows(
        dialog,
        [](HWND child, LPARAM self) -> BOOL {
          wchar_t text[256] = {};
          ::GetWindowTextW(child, text, 256);
          if (text[0]) reinterpret_cast<DialogDriver*>(self)->texts.push_back(narrow(text));
          return TRUE;
        },
        reinterpret_cast<LPARAM>(this));
    if (press.empty()) {
      ::PostMessageW(dialog, WM_CLOSE, 0, 0);
      return;
    }
    HWND button = nullptr;
    struct Search {
      const std::wstring* text;
      HWND* out;
    } search{&press, &button};
    ::EnumChildWindows(
        dialog,
        [](HWND child, LPARAM raw) -> BOOL {
          auto* s = reinterpret_cast<Search*>(raw);
          wchar_t text[256] = {};
          ::GetWindowTextW(child, text, 256);
          if (*s->text == text) {
            *s->out = child;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (button) {
      ::PostMessageW(button, BM_CLICK, 0, 0);
    } else {
      ::PostMessageW(dialog, WM_CLOSE, 0, 0);
    }
  }
};

TEST(WindowsTaskDialog, QuestionIsTrueOnlyForTheConfirmingButton) {
  const std::string title = "Có bản Tolvaren mới";
  struct Row {
    const char* name;
    std::string press;
    bool expected;
  } rows[] = {
      {"Cập nhật ngay", "Cập nhật ngay", true},
      {"Để sau", "Để sau", false},
      {"closed", "", false},
  };
  for (const auto& row : rows) {
    DialogDriver driver{widen(title), widen(row.press)};
    std::thread user([&] { driver.run(); });
    tarp::win32::TaskDialogRequest request{
        title,
        "Đã có Tolvaren 0.3.0 (bạn đang dùng 0.2.1).\n\nCập nhật chỉ mất vài giây, app sẽ tự mở "
        "lại. Bài học và tài khoản của bạn giữ nguyên.",
        tarp::win32::TaskDialogRequest::Buttons{"Cập nhật ngay", "Để sau"}};
    auto answer = tarp::win32::show_task_dialog(request);
    user.join();
    ASSERT_TRUE(driver.found) << row.name;
    ASSERT_TRUE(answer) << row.name << ": " << answer.error().message;
    EXPECT_EQ(*answer, row.expected) << row.name;
    auto has = [&](const std::string& text) {
      return std::find(driver.texts.begin(), driver.texts.end(), text) != driver.texts.end();
    };
    EXPECT_TRUE(has("Cập nhật ngay")) << row.name;
    EXPECT_TRUE(has("Để sau")) << row.name;
  }
}

// As the update notices are shown: from a job on the executor's pool for blocking work.
TEST(WindowsTaskDialog, NoticeFromABlockingJobShowsItsMessageAndOkGivesTrue) {
  const std::string message =
      "Tải bản mới không thành công. Bạn có thể tải bản cài mới tại https://tolvaren.vn/ung-dung";
  DialogDriver driver{L"Chưa cập nhật được", L"OK"};
  std::thread user([&] { driver.run(); });
  tarp::Executor executor;
  auto job = executor.spawn_blocking([&] {
    return tarp::win32::show_task_dialog({"Chưa cập nhật được", message, std::nullopt});
  });
  auto answer = std::move(job).wait();
  user.join();
  ASSERT_TRUE(driver.found);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(*answer) << answer->error().message;
  EXPECT_TRUE(**answer);
  EXPECT_NE(std::find(driver.texts.begin(), driver.texts.end(), message), driver.texts.end());
}

TEST(WindowsInstaller, PassiveInstallerIsStartedWithItsArguments) {
  const fs::path folder = tolvaren::testing::scratch_folder(L"installer");
  const fs::path record = folder / L"installer-arguments.txt";
  // A name with a space and Vietnamese letters, as a temporary folder may have.
  const fs::path installer = folder / widen("Tolvaren cài đặt.exe");
  fs::copy_file(tolvaren::testing::helper_program(L"fake_installer.exe"), installer);
  ::SetEnvironmentVariableW(L"TOLVAREN_INSTALLER_RECORD", record.c_str());

  auto started =
      tarp::win32::start_installer(installer, tarp::win32::passive_installer_arguments());
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(wait_until([&] { return fs::exists(record); }));
  EXPECT_EQ(tolvaren::testing::read_file(record), "/P\n/R\n");
}

TEST(WindowsInstaller, MissingInstallerIsAnError) {
  const fs::path folder = tolvaren::testing::scratch_folder(L"no-installer");
  auto started = tarp::win32::start_installer(folder / L"missing.exe",
                                              tarp::win32::passive_installer_arguments());
  ASSERT_FALSE(started);
  EXPECT_LT(started.error().kind, 0);
}

}  // namespace
