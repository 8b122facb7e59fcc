// Windows: the installer is an NSIS program, started through the shell with the "open" verb;
// once it runs, this process ends with exit code 0 so the installer can replace its files.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <utility>

#include "installer.hpp"
#include "tarp/os.hpp"
#include "tarp/os_windows.hpp"
#include "tarp/win32/error.hpp"
#include "tarp/win32/handles.hpp"
#include "tarp/win32/services.hpp"

namespace tarp::updater_system {

// The system and the architecture, first with the installer's kind and then without it.
std::vector<std::string> update_targets() {
  return {"windows-x86_64-nsis", "windows-x86_64"};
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

std::string package_file_name() {
  // No extension the shell runs: the package becomes the installer only once it is checked.
  return "update-installer.download";
}

std::string installer_file_name() {
  // The shell runs a file with the "open" verb by its extension.
  return "update-installer.exe";
}

namespace {

UpdaterError file_error(const std::string& what, const std::filesystem::path& path) {
  return UpdaterError{UpdaterErrorKind::kInstallFailed,
                      win32::last_error(what + " " + os::narrow(path.wstring())).message};
}

}  // namespace

Result<PackageWriter, UpdaterError> PackageWriter::create(const std::filesystem::path& path) {
  // CREATE_NEW: never through a name that exists, file or link.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file_error("cannot create", path);
  return PackageWriter(path, reinterpret_cast<std::intptr_t>(file));
}

PackageWriter::PackageWriter(std::filesystem::path path, std::intptr_t handle)
    : path_(std::move(path)), handle_(handle) {}

PackageWriter::PackageWriter(PackageWriter&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

PackageWriter::~PackageWriter() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<Unit, UpdaterError> PackageWriter::write(std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
    DWORD put = 0;
    if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data() + written, chunk, &put,
                     nullptr) ||
        put == 0) {
      return file_error("cannot write", path_);
    }
    written += put;
  }
  return Unit{};
}

Result<Unit, UpdaterError> PackageWriter::finish() {
  if (handle_ == -1) return Unit{};
  if (!::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)))) {
    return file_error("cannot finish", path_);
  }
  return Unit{};
}

Result<MappedFile, UpdaterError> MappedFile::map(const std::filesystem::path& path) {
  win32::OwnedHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return file_error("cannot open", path);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return file_error("cannot read", path);
  if (size.QuadPart == 0) return MappedFile(nullptr, 0);  // An empty file has no mapping.
  win32::OwnedHandle mapping(
      ::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return file_error("cannot map", path);
  // The view keeps the mapping and the file open after their handles are closed.
  const void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) return file_error("cannot map", path);
  return MappedFile(static_cast<const std::uint8_t*>(view),
                    static_cast<std::size_t>(size.QuadPart));
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::UnmapViewOfFile(data_);
}

// The checked package takes the installer's name in its own folder; MoveFileExW without
// MOVEFILE_REPLACE_EXISTING never replaces a file of that name.
Result<std::filesystem::path, UpdaterError> make_installer(const std::filesystem::path& package) {
  const std::filesystem::path installer = package.parent_path() / os::widen(installer_file_name());
  if (!::MoveFileExW(package.c_str(), installer.c_str(), 0)) {
    return file_error("cannot name the installer", installer);
  }
  return installer;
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
  os::end_process(os::ProcessEnd::kSuccess);
}

}  // namespace tarp::updater_system
