// Plugins: named extensions of the application, set up in the order they were added.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tarp/result.hpp"

namespace tarp {

class Application;
class WindowBuilder;
struct WindowState;

// An error that can be shown as text, whatever its origin. Setup hooks and plugins return it.
class BoxedError {
 public:
  BoxedError() = default;
  explicit BoxedError(std::string message) : message_(std::move(message)) {}
  template <typename Kind>
  BoxedError(const Error<Kind>& error) : message_(error.message) {}

  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// One plugin. `build_application` calls `setup` once per plugin, in the order of `add_plugin`,
// before the desktop backend is loaded and before any window exists. A plugin may end the
// process in its set-up (a second start handing over to the running copy does).
class Plugin {
 public:
  virtual ~Plugin() = default;

  // A unique name: lower-case words joined by hyphens ("single-instance", "dialog").
  virtual std::string_view name() const = 0;

  // May register page commands and event listeners. An error stops the application build.
  virtual Result<Unit, BoxedError> setup(Application& app) {
    (void)app;
    return Unit{};
  }

  // Scripts this plugin adds to the top frame of every page of every window, at document
  // start, after the platform's own scripts and before the window's own.
  virtual std::vector<std::string> page_scripts() const { return {}; }

  // Called on the main thread for every window just before it is made, after the window's
  // own settings, in the order of registration. May change the settings.
  virtual void prepare_window(Application& app, WindowBuilder& builder) {
    (void)app;
    (void)builder;
  }

  // Called on the main thread when a window has closed, with the state it had last.
  virtual void window_closed(Application& app, std::string_view label, const WindowState& state) {
    (void)app;
    (void)label;
    (void)state;
  }

  // Called once when the application ends (last window closed, or a restart), in the order
  // of registration, on the main thread.
  virtual void exit(Application& app) { (void)app; }
};

}  // namespace tarp
