// Windows: the installer is an NSIS program, started through the shell with the "open" verb;
// once it runs, this process ends with exit code 0 so the installer can replace its files.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "installer.hpp"
#include "tarp/os_windows.hpp"
#include "tarp/win32/error.hpp"
#include "tarp/win32/handles.hpp"
#include "tarp/win32/services.hpp"

namespace tarp::updater_system {

std::vector<std::string> update_targets() {
  return {"windows-x86_64"};
}

Result<std::filesystem::path, UpdaterError> create_installer_folder() {
  auto base = win32::temporary_folder();
  if (!base) {
    return UpdaterError{UpdaterErrorKind::kInstallFailed,
                        "no temporary folder for the installer: " + base.error().message};
  }
  // A name no other start or download uses; CreateDirectoryW never opens an existing folder.
  // The user's temporary folder gives no one else access, and the new folder inherits that.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path folder =
        *base / (L"tarp-update-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter++));
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      return UpdaterError{UpdaterErrorKind::kInstallFailed,
                          win32::last_error("cannot create a folder for the installer").message};
    }
  }
  return UpdaterError{UpdaterErrorKind::kInstallFailed,
                      "cannot create a folder for the installer: every name was taken"};
}

Result<Unit, UpdaterError> write_installer(const std::filesystem::path& path,
                                           std::span<const std::uint8_t> bytes) {
  const auto failed = [&](const std::string& what) {
    return UpdaterError{UpdaterErrorKind::kInstallFailed,
                        win32::last_error(what + " " + os::narrow(path.wstring())).message};
  };
  // CREATE_NEW: never through a name that exists, file or link.
  win32::OwnedHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return failed("cannot create");
  std::size_t written = 0;
  while (written < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
    DWORD put = 0;
    if (!::WriteFile(file.get(), bytes.data() + written, chunk, &put, nullptr) || put == 0) {
      return failed("cannot write");
    }
    written += put;
  }
  if (!::CloseHandle(file.release())) return failed("cannot finish");
  return Unit{};
}

std::string installer_file_name() {
  // The shell runs a file with the "open" verb by its extension.
  return "update-installer.exe";
}

std::vector<std::string> installer_arguments(const UpdaterSettings::Windows& settings) {
  std::vector<std::string> args;
  switch (settings.install_mode) {
    case WindowsInstallMode::kPassive:
      args = win32::passive_installer_arguments();
      break;
    case WindowsInstallMode::kQuiet:
      // NSIS's silent switch; the program is started again afterwards as in passive mode.
      args = {"/S", "/R"};
      break;
    case WindowsInstallMode::kBasicUi:
      break;
  }
  args.insert(args.end(), settings.installer_args.begin(), settings.installer_args.end());
  return args;
}

Result<Unit, UpdaterError> launch_installer(const std::string& path,
                                            const std::vector<std::string>& args) {
  auto started = win32::start_installer(std::filesystem::path(os::widen(path)), args);
  if (!started) {
    return UpdaterError{UpdaterErrorKind::kInstallFailed,
                        "the installer could not be started: " + started.error().message};
  }
  // The installer replaces this program's files: end now, as every other end of the process
  // does (other threads may still run, so no static destructors).
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace tarp::updater_system
