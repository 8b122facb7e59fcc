#include "tarp/plugins/dialog.hpp"

#include <string>
#include <vector>

#include "tarp/context.hpp"
#include "tarp/scripts.hpp"

namespace tarp {
namespace {

constexpr std::string_view kPluginName = "dialog";

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return kPluginName; }
  std::vector<std::string> page_scripts() const override { return {std::string(scripts::kDialog)}; }
};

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

std::unique_ptr<Plugin> init_dialog_plugin() {
  return std::make_unique<DialogPlugin>();
}

DialogRequest message_dialog(const ApplicationHandle& app, std::string message) {
  DialogRequest request;
  if (app.valid()) request.title = app_context(app).config.product_name.value_or("");
  request.message = std::move(message);
  return request;
}

Result<bool, DialogError> show_message_dialog(const ApplicationHandle& app,
                                              const DialogRequest& request) {
  if (!app.valid() || find_plugin(app, kPluginName) == nullptr) {
    return DialogError{DialogErrorKind::kPluginMissing, "the dialog plugin is not registered"};
  }
  auto answer = run_message_dialog(app, native_dialog(request));
  if (!answer) return DialogError{DialogErrorKind::kNotShown, answer.error().message};
  return *answer;
}

}  // namespace tarp
