// Known folders of the current user.
#include <windows.h>
//
#include <knownfolders.h>
#include <shlobj.h>

#include "tarp/os_windows.hpp"
#include "tarp/win32/handles.hpp"
#include "tarp/win32/services.hpp"

namespace tarp::win32 {
namespace {

// Asks the shell for a known folder; `name` only goes into the error text.
Result<std::filesystem::path, WinError> known_folder(REFKNOWNFOLDERID id, const char* name) {
  PWSTR raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  // The buffer is freed even on failure, as the function's contract asks.
  OwnedTaskString path(raw);
  if (FAILED(hr)) return hresult_error(hr, std::string("SHGetKnownFolderPath failed for ") + name);
  // The path is copied out of the task buffer before `path` frees that buffer on return.
  return std::filesystem::path(path.get());
}

// A failed base is passed through unchanged; otherwise the identifier is widened and appended as
// one more path component.
Result<std::filesystem::path, WinError> below(Result<std::filesystem::path, WinError> base,
                                              std::string_view identifier) {
  if (!base) return base.error();
  return *base / os::widen(identifier);
}

}  // namespace

Result<std::filesystem::path, WinError> roaming_app_data_folder() {
  return known_folder(FOLDERID_RoamingAppData, "the roaming application data");
}

Result<std::filesystem::path, WinError> local_app_data_folder() {
  return known_folder(FOLDERID_LocalAppData, "the local application data");
}

Result<std::filesystem::path, WinError> temporary_folder() {
  // GetTempPathW returns the length without the terminator when the path fits, or the size it
  // would need when it does not.
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
  // Zero is a failure; a result as large as the buffer means the path did not fit, and that is
  // refused as well.
  if (n == 0 || n >= std::size(buffer)) return last_error("GetTempPathW failed");
  return std::filesystem::path(std::wstring_view(buffer, n));
}

Result<std::filesystem::path, WinError> app_config_folder(std::string_view identifier) {
  return below(roaming_app_data_folder(), identifier);
}

Result<std::filesystem::path, WinError> app_local_data_folder(std::string_view identifier) {
  return below(local_app_data_folder(), identifier);
}

}  // namespace tarp::win32
