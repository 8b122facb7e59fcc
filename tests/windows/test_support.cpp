/*
 * Shared helpers for the Windows tests: they find fixtures and helper programs, make fresh scratch
 * folders in the temporary folder, read files whole and poll a condition with a deadline. Process
 * starts a child with a quoted command line and an optional working directory. wait returns the
 * child's exit code, and the destructor ends a child that is still running.
 */
#include "test_support.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tarp/os.hpp"
#include "tarp/os_windows.hpp"

namespace tolvaren::testing {

std::filesystem::path unix_folder_from_env(const wchar_t* variable) {
  const wchar_t* value = _wgetenv(variable);
  // Throws when the variable is unset or empty. Otherwise a Unix path such as "/tmp/rec" becomes
  // "Z:\tmp\rec".
  if (!value || !*value) throw std::runtime_error("environment variable not set");
  // Wine maps the Unix root to drive Z:.
  std::wstring path = std::wstring(L"Z:") + value;
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

std::filesystem::path fixture(const std::wstring& name) {
  return unix_folder_from_env(L"TOLVAREN_WINDOWS_FIXTURES") / name;
}

std::filesystem::path helper_program(const std::wstring& name) {
  auto program = tarp::os::program_path();
  if (!program) throw std::runtime_error(program.error().message);
  return program->parent_path() / name;
}

std::filesystem::path scratch_folder(const std::wstring& tag) {
  wchar_t temp[MAX_PATH + 1];
  ::GetTempPathW(MAX_PATH + 1, temp);
  // The process id and tick count give each call its own folder, such as
  // "tolvaren-reveal-1234-567890". remove_all clears any leftover of the same name.
  auto folder = std::filesystem::path(temp) /
                (L"tolvaren-" + tag + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(::GetTickCount64()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

std::filesystem::path fixed_scratch_folder(const std::wstring& tag) {
  wchar_t temp[MAX_PATH + 1];
  ::GetTempPathW(MAX_PATH + 1, temp);
  // The name has no unique part, so each call wipes whatever an earlier run left there.
  auto folder = std::filesystem::path(temp) / (L"tolvaren-" + tag);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from parsing as a function declaration. A file that cannot be
  // opened gives an empty string.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is checked before the deadline, so a condition that becomes true at the last
  // moment still counts. Polling is every 20 ms.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

Process::Process(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                 const std::filesystem::path& working_directory) {
  std::vector<std::wstring> all{program.wstring()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  command_line_ = tarp::os::join_command_line(all);
  // The copy is passed because CreateProcessW may write into its command-line buffer.
  std::wstring line = command_line_;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  const std::wstring cwd = working_directory.wstring();
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &startup, &info_)) {
    // Cleared handles make wait return nullopt and the destructor do nothing.
    info_ = {};
    return;
  }
  ::CloseHandle(info_.hThread);
  info_.hThread = nullptr;
}

Process::~Process() {
  if (info_.hProcess) {
    // A child still running is ended with code 99, so a failed test leaves no process holding the
    // mutex or window.
    if (::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(info_.hProcess, 99);
    }
    ::CloseHandle(info_.hProcess);
  }
}

std::optional<DWORD> Process::wait(std::chrono::milliseconds limit) {
  if (!info_.hProcess) return std::nullopt;
  // A timeout or a failed wait gives nullopt instead of an exit code.
  if (::WaitForSingleObject(info_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

}  // namespace tolvaren::testing
