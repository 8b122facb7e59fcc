// Linux: the installer is an executable file, run with the mode's argument and waited for.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "installer.hpp"

extern char** environ;

namespace tarp::updater_system {

std::vector<std::string> update_targets() {
  return {"linux-x86_64"};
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
