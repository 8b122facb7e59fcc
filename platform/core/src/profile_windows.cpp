// Windows: the web view's profile lies in the user's local application-data folder, under the
// application identifier. The web view keeps its cache inside that folder, so both paths name
// it. The folder inherits the user profile's permissions, which give no one else access.
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "profile.hpp"
#include "tarp/os_windows.hpp"
#include "tarp/win32/services.hpp"

namespace tarp::detail {
namespace {

// A single folder name: none of the characters Windows refuses in names, not "." or "..", and
// no trailing dot or space (Windows would silently drop them and name another folder).
bool is_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

backend::WebProfile web_profile_paths(std::string_view identifier, const EnvLookup&) {
  if (!is_folder_name(identifier)) return {};
  auto folder = win32::app_local_data_folder(identifier);
  if (!folder) return {};
  const std::string path = os::narrow(folder->wstring());
  return {path, path};
}

Result<Unit, Error<>> make_private_folder(const std::string& path) {
  const std::filesystem::path folder(os::widen(path));
  if (!folder.is_absolute()) return Error<>{ERROR_BAD_PATHNAME, "not an absolute folder: " + path};
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return Error<>{error.value(), "cannot make the folder " + path + ": " + error.message()};
  // A link or a junction in its place would send the profile elsewhere.
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Error<>{static_cast<int>(::GetLastError()), "cannot read the folder " + path};
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Error<>{ERROR_BAD_PATHNAME, "not a folder of its own (a link?): " + path};
  }
  return Unit{};
}

}  // namespace tarp::detail
