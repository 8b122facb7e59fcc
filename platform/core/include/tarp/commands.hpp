// Page commands: the handlers that answer `window.__TARP__.invoke(command, args)` from a
// window's page, once the access check has let the call through.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "tarp/app.hpp"
#include "tarp/plugin.hpp"
#include "tarp/result.hpp"
#include "tarp/window.hpp"

namespace tarp {

// One call of a page command that the access check has let through.
struct CommandInvocation {
  ApplicationHandle app;
  WebWindow window;     // The window whose page called.
  std::string command;  // "plugin:window|start_dragging"
  // The page's arguments as it gave them: any JSON value, {} when it gave none.
  nlohmann::json args;
};

// Runs on the main thread. The value resolves the page's promise; an error rejects it.
using CommandHandler = std::function<Result<nlohmann::json, BoxedError>(const CommandInvocation&)>;

// Registers the handler of a command key; plugins do this in their set-up. A command only
// runs when a capability grants it to the calling window and page.
[[nodiscard]] Result<Unit, AppError> register_command(const ApplicationHandle& app,
                                                      std::string command_key,
                                                      CommandHandler handler);

}  // namespace tarp
