// Linux: the dialog is the backend's, modal to the focused application window.
#include "native_dialog.hpp"

namespace tarp::dialog_system {
namespace {

MessageSeverity native_severity(DialogSeverity severity) {
  switch (severity) {
    case DialogSeverity::kWarning:
      return MessageSeverity::kWarning;
    case DialogSeverity::kError:
      return MessageSeverity::kError;
    case DialogSeverity::kInfo:
      break;
  }
  return MessageSeverity::kInfo;
}

// The finished dialog for the backend: the labels of the standard buttons are chosen here.
MessageDialogSpec native_dialog(const DialogRequest& request) {
  MessageDialogSpec dialog;
  dialog.title = request.title;
  dialog.message = request.message;
  dialog.severity = native_severity(request.severity);
  dialog.confirm_label = "OK";
  if (std::holds_alternative<OkCancelButtons>(request.buttons)) {
    dialog.cancel_label = "Cancel";
  } else if (const auto* custom = std::get_if<OkCancelCustomButtons>(&request.buttons)) {
    dialog.confirm_label = custom->ok_label;
    dialog.cancel_label = custom->cancel_label;
  }
  return dialog;
}

}  // namespace

Result<bool, DialogError> show_native_dialog(const ApplicationHandle& app,
                                             const DialogRequest& request) {
  auto answer = run_message_dialog(app, native_dialog(request));
  if (!answer) return DialogError{DialogErrorKind::kNotShown, answer.error().message};
  return *answer;
}

}  // namespace tarp::dialog_system
