#include <cerrno>
#include <string>

#include "tarp/os_linux.hpp"
#include "user_folder.hpp"

namespace tarp::saved_state {

Result<std::filesystem::path, Error<>> user_config_folder() {
  // Without a usable HOME, the home folder of the user database.
  std::string folder = os::xdg_base_folder(os::process_environment, "XDG_CONFIG_HOME", ".config",
                                           os::HomeFallback::kUserDatabase);
  if (!folder.empty()) return std::filesystem::path(folder);
  return Error<>{ENOENT,
                 "neither XDG_CONFIG_HOME nor HOME names a folder, and the user has no home"};
}

}  // namespace tarp::saved_state
