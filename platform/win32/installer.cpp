// The start of a downloaded installer.
#include <windows.h>
//
#include <shellapi.h>

#include "tarp/os_windows.hpp"
#include "tarp/win32/services.hpp"

namespace tarp::win32 {

std::vector<std::string> passive_installer_arguments() {
  // "/P": passive, progress only and no questions; "/R": start the program again afterwards.
  return {"/P", "/R"};
}

Result<Unit, WinError> start_installer(const std::filesystem::path& installer,
                                       const std::vector<std::string>& arguments) {
  std::vector<std::wstring> wide;
  for (const auto& argument : arguments) wide.push_back(os::widen(argument));
  const std::wstring parameters = os::join_command_line(wide);
  const std::wstring file = installer.wstring();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return last_error("the installer could not be started");
  return Unit{};
}

}  // namespace tarp::win32
