// Windows services that the platform's plugins call: plain functions on plain values, each
// synchronous and safe to call from any thread unless it says otherwise.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarp/result.hpp"
#include "tarp/win32/error.hpp"

namespace tarp::win32 {

// Hands `address` to the system's default handler for its scheme (the default browser for
// web addresses) with ShellExecuteExW and the "open" verb. The address is passed as one
// file argument, never through a command line, so it cannot add arguments of its own.
// Only an absolute address with a scheme is handed on: the shell would run a program named
// by a file path or a "file" address, so those are refused (E_INVALIDARG), as is text with
// control characters.
[[nodiscard]] Result<Unit, WinError> open_with_default_handler(std::string_view address);

// Whether `address` may go to the default handler (see open_with_default_handler).
bool is_openable_address(std::string_view address);

// Opens the folder of `file` in Explorer with the file selected (SHOpenFolderAndSelectItems).
// The path is made absolute first; a file that does not exist is an error.
[[nodiscard]] Result<Unit, WinError> show_file_in_folder(const std::filesystem::path& file);

// A task dialog: title, message and the information icon; the single OK button, or two
// buttons of one's own whose first one confirms.
struct TaskDialogRequest {
  std::string title;
  std::string message;
  struct Buttons {
    std::string confirm;  // e.g. "Cập nhật ngay"
    std::string cancel;   // e.g. "Để sau"
  };
  std::optional<Buttons> custom_buttons;  // Absent: OK only.
};

// Shows the dialog with TaskDialogIndirect and blocks the calling thread until it is closed.
// True when the confirming button (OK, or the first custom button) was chosen; false for any
// other way of closing. The calling thread must be free to run the dialog's message loop.
[[nodiscard]] Result<bool, WinError> show_task_dialog(const TaskDialogRequest& request);

// The identifiers of the two custom buttons, as the dialog reports them.
inline constexpr int kConfirmButtonId = 100;
inline constexpr int kCancelButtonId = 101;

// The per-user roaming application-data folder (FOLDERID_RoamingAppData).
[[nodiscard]] Result<std::filesystem::path, WinError> roaming_app_data_folder();
// The per-user local application-data folder (FOLDERID_LocalAppData).
[[nodiscard]] Result<std::filesystem::path, WinError> local_app_data_folder();
// The system's temporary folder for this user (GetTempPathW).
[[nodiscard]] Result<std::filesystem::path, WinError> temporary_folder();

// Where the window-state plugin keeps its file: the roaming folder, then the identifier.
[[nodiscard]] Result<std::filesystem::path, WinError> app_config_folder(
    std::string_view identifier);
// Where the web view keeps its profile: the local folder, then the identifier.
[[nodiscard]] Result<std::filesystem::path, WinError> app_local_data_folder(
    std::string_view identifier);

// The arguments that run an installer made for this program without questions, showing only
// its progress, and start the program again when it is done.
std::vector<std::string> passive_installer_arguments();

// Starts `installer` with ShellExecuteExW, the "open" verb and `arguments`, each quoted as one
// argument. Returns once the installer has been started (it is not waited for).
[[nodiscard]] Result<Unit, WinError> start_installer(const std::filesystem::path& installer,
                                                     const std::vector<std::string>& arguments);

}  // namespace tarp::win32
