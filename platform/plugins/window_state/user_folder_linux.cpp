#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "user_folder.hpp"

namespace tarp::saved_state {
namespace {

// An absolute path from the environment; relative values are to be ignored.
const char* absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? value : nullptr;
}

}  // namespace

Result<std::filesystem::path, Error<>> user_config_folder() {
  if (const char* config = absolute_variable("XDG_CONFIG_HOME"))
    return std::filesystem::path(config);
  if (const char* home = absolute_variable("HOME")) {
    return std::filesystem::path(home) / ".config";
  }
  // No usable HOME: the home folder of the user database.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir) / ".config";
  }
  return Error<>{ENOENT,
                 "neither XDG_CONFIG_HOME nor HOME names a folder, and the user has no home"};
}

}  // namespace tarp::saved_state
