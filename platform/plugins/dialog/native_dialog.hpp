// The system's own message dialog, one file per system: on Linux the backend's dialog, on
// Windows a task dialog.
#pragma once

#include "tarp/plugins/dialog.hpp"

namespace tarp::dialog_system {

// Shows `request` and blocks the calling thread until it is closed; see show_message_dialog.
// The caller has checked the application and the plugin.
Result<bool, DialogError> show_native_dialog(const ApplicationHandle& app,
                                             const DialogRequest& request);

}  // namespace tarp::dialog_system
