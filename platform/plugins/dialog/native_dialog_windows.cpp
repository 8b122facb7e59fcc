// Windows: a task dialog with the title, the message and the information icon, shown on the
// calling thread, which runs the dialog's message loop until it is closed.
#include "native_dialog.hpp"
#include "tarp/win32/services.hpp"

namespace tarp::dialog_system {

Result<bool, DialogError> show_native_dialog(const ApplicationHandle& app,
                                             const DialogRequest& request) {
  // As on every system: the main thread keeps the event loop running.
  if (on_main_thread(app)) {
    return DialogError{DialogErrorKind::kNotShown,
                       "a dialog cannot be waited for on the main thread"};
  }
  win32::TaskDialogRequest dialog;
  dialog.title = request.title;
  dialog.message = request.message;
  if (std::holds_alternative<OkCancelButtons>(request.buttons)) {
    dialog.custom_buttons = win32::TaskDialogRequest::Buttons{"OK", "Cancel"};
  } else if (const auto* custom = std::get_if<OkCancelCustomButtons>(&request.buttons)) {
    dialog.custom_buttons =
        win32::TaskDialogRequest::Buttons{custom->ok_label, custom->cancel_label};
  }
  auto answer = win32::show_task_dialog(dialog);
  if (!answer) return DialogError{DialogErrorKind::kNotShown, answer.error().message};
  return *answer;
}

}  // namespace tarp::dialog_system
