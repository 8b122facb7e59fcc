// The dialog plugin: native message dialogs for the application. Its page script replaces the
// page's alert and confirm by calls of the plugin's page commands.
#pragma once

#include <memory>

#include "tarp/plugin.hpp"

namespace tarp {

// The plugin named "dialog".
std::unique_ptr<Plugin> init_dialog_plugin();

}  // namespace tarp
