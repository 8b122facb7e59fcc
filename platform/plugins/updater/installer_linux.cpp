// Linux: the installer is an executable file, run with the mode's argument and waited for.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "installer.hpp"

extern char** environ;

namespace tarp::updater_system {

std::vector<std::string> update_targets() {
  return {"linux-x86_64"};
}

Result<std::filesystem::path, UpdaterError> create_installer_folder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "tarp-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {  // mkdtemp makes it with mode 0700.
    return UpdaterError{
        UpdaterErrorKind::kInstallFailed,
        "cannot create a folder for the installer: " + std::string(std::strerror(errno))};
  }
  return std::filesystem::path(pattern);
}

// An executable file of this user's alone.
Result<Unit, UpdaterError> write_installer(const std::filesystem::path& path,
                                           std::span<const std::uint8_t> bytes) {
  auto failed = [&](const char* what) {
    return UpdaterError{UpdaterErrorKind::kInstallFailed,
                        std::string(what) + " " + path.string() + ": " + std::strerror(errno)};
  };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return failed("cannot create");
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto error = failed("cannot write");
      ::close(fd);
      return error;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, 0700) != 0 || ::close(fd) != 0) return failed("cannot finish");
  return Unit{};
}

std::string installer_file_name() {
  return "update-installer";
}

std::vector<std::string> installer_arguments(const UpdaterSettings::Windows& settings) {
  std::vector<std::string> args;
  switch (settings.install_mode) {
    case WindowsInstallMode::kPassive:
      args.emplace_back("--passive");
      break;
    case WindowsInstallMode::kQuiet:
      args.emplace_back("--quiet");
      break;
    case WindowsInstallMode::kBasicUi:
      break;
  }
  args.insert(args.end(), settings.installer_args.begin(), settings.installer_args.end());
  return args;
}

Result<Unit, UpdaterError> launch_installer(const std::string& path,
                                            const std::vector<std::string>& args) {
  std::vector<std::string> argv_text{path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // The path is our own file in our own private folder; no search of PATH.
  const int spawned = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (spawned != 0) {
    return UpdaterError{UpdaterErrorKind::kInstallFailed, "the installer could not be started: " +
                                                              std::string(std::strerror(spawned))};
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return UpdaterError{UpdaterErrorKind::kInstallFailed,
                          "lost the installer: " + std::string(std::strerror(errno))};
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Unit{};
  if (WIFEXITED(status)) {
    return UpdaterError{UpdaterErrorKind::kInstallFailed, "the installer ended with exit code " +
                                                              std::to_string(WEXITSTATUS(status))};
  }
  return UpdaterError{UpdaterErrorKind::kInstallFailed, "the installer was ended by a signal"};
}

}  // namespace tarp::updater_system
