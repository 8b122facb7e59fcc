// The dialog plugin: native message dialogs for the application. Its page script replaces the
// page's alert and confirm by calls of the plugin's page commands.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "tarp/app.hpp"
#include "tarp/plugin.hpp"
#include "tarp/result.hpp"

namespace tarp {

enum class DialogSeverity { kInfo, kWarning, kError };

// The buttons of a message dialog. The first button of each set confirms.
struct OkButton {};
struct OkCancelButtons {};
struct OkCancelCustomButtons {
  std::string ok_label;
  std::string cancel_label;
};
using DialogButtonSet = std::variant<OkButton, OkCancelButtons, OkCancelCustomButtons>;

// One message dialog. A new request has the plugin's defaults: severity info, the single OK
// button and the application's product name as its title.
struct DialogRequest {
  std::string title;
  std::string message;
  DialogSeverity severity = DialogSeverity::kInfo;
  DialogButtonSet buttons = OkButton{};
};

enum class DialogErrorKind {
  kPluginMissing,  // The application has no plugin named "dialog".
  kNotShown,       // The dialog could not be shown or gave no answer.
};
using DialogError = Error<DialogErrorKind>;

// The plugin named "dialog".
std::unique_ptr<Plugin> init_dialog_plugin();

// A request with the plugin's defaults and `message`.
DialogRequest message_dialog(const ApplicationHandle& app, std::string message);

// Shows the dialog (modal to the focused application window, when there is one) and blocks
// the calling thread until the user closes it. True only for the confirming button; false for
// the other button, Escape or the window's close button. Call it off the main thread: a
// blocking job's thread, say.
[[nodiscard]] Result<bool, DialogError> show_message_dialog(const ApplicationHandle& app,
                                                            const DialogRequest& request);

}  // namespace tarp
