// Message dialogs as task dialogs (common controls version 6, which the program's manifest
// asks for).
#include <windows.h>
//
#include <commctrl.h>

#include "tarp/os_windows.hpp"
#include "tarp/win32/services.hpp"

namespace tarp::win32 {

// Wide copies of the texts and labels live in locals, because the config holds only pointers to
// them until TaskDialogIndirect returns.
Result<bool, WinError> show_task_dialog(const TaskDialogRequest& request) {
  const std::wstring title = os::widen(request.title);
  const std::wstring message = os::widen(request.message);
  std::wstring confirm, cancel;
  TASKDIALOG_BUTTON buttons[2] = {};

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hInstance = ::GetModuleHandleW(nullptr);
  // Cancellation lets Escape and the close box end the dialog; they report a button other than the
  // confirming one, so the result is false.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_INFORMATION_ICON;
  config.pszContent = message.c_str();
  // The identifier that counts as confirming: IDOK by default, or the first custom button's
  // identifier.
  int confirming = IDOK;
  if (request.custom_buttons) {
    confirm = os::widen(request.custom_buttons->confirm);
    cancel = os::widen(request.custom_buttons->cancel);
    buttons[0] = {kConfirmButtonId, confirm.c_str()};
    buttons[1] = {kCancelButtonId, cancel.c_str()};
    config.pButtons = buttons;
    config.cButtons = 2;
    config.nDefaultButton = kConfirmButtonId;
    confirming = kConfirmButtonId;
  } else {
    config.dwCommonButtons = TDCBF_OK_BUTTON;
  }

  int chosen = 0;
  const HRESULT hr = ::TaskDialogIndirect(&config, &chosen, nullptr, nullptr);
  if (FAILED(hr)) return hresult_error(hr, "TaskDialogIndirect failed");
  // For example, with custom buttons, choosing the cancel button reports 101 rather than 100, so
  // the result is false.
  return chosen == confirming;
}

}  // namespace tarp::win32
