// Helpers of the Windows tests: paths of fixtures and helper programs, other processes, and
// waiting for something to happen (never a fixed sleep).
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvaren::testing {

// A folder given to the tests as a Unix path in an environment variable, as Windows sees it.
std::filesystem::path unix_folder_from_env(const wchar_t* variable);

// The icon fixtures made by the build.
std::filesystem::path fixture(const std::wstring& name);

// A program built beside the test program.
std::filesystem::path helper_program(const std::wstring& name);

// A new empty folder under the temporary folder.
std::filesystem::path scratch_folder(const std::wstring& tag);
// The same, with a name that depends only on `tag`.
std::filesystem::path fixed_scratch_folder(const std::wstring& tag);

std::string read_file(const std::filesystem::path& path);

// Polls `done` until it holds or `limit` has passed; true when it held.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

// A started process; its handle is closed when this ends.
class Process {
 public:
  // `arguments` are quoted one by one; `working_directory` empty: this process's own.
  Process(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
          const std::filesystem::path& working_directory = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return info_.hProcess != nullptr; }
  // The exit code, or nothing when the process has not ended within `limit`.
  std::optional<DWORD> wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
  const std::wstring& command_line() const { return command_line_; }

 private:
  PROCESS_INFORMATION info_{};
  std::wstring command_line_;
};

}  // namespace tolvaren::testing
