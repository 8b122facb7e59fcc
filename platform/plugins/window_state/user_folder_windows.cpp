// Windows: the user's roaming application-data folder, which follows the user between
// machines of a domain.
#include "tarp/win32/services.hpp"
#include "user_folder.hpp"

namespace tarp::saved_state {

Result<std::filesystem::path, Error<>> user_config_folder() {
  auto folder = win32::roaming_app_data_folder();
  if (!folder) return Error<>{folder.error().kind, folder.error().message};
  return std::move(folder).value();
}

}  // namespace tarp::saved_state
