// The window-state plugin: remembers the size, position and state of every window under its
// label in a file of the user's configuration folder, and gives a window that is made again
// with that label what it had when it last closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tarp/plugin.hpp"

namespace tarp {

// The kinds of state that are saved and restored.
enum class WindowStateFlags : std::uint32_t {
  kNone = 0,
  kSize = 1 << 0,
  kPosition = 1 << 1,
  kMaximized = 1 << 2,
  kVisible = 1 << 3,
  kDecorations = 1 << 4,
  kFullscreen = 1 << 5,
  kAll = 63,
};

constexpr WindowStateFlags operator|(WindowStateFlags a, WindowStateFlags b) {
  return static_cast<WindowStateFlags>(static_cast<std::uint32_t>(a) |
                                       static_cast<std::uint32_t>(b));
}
constexpr WindowStateFlags operator&(WindowStateFlags a, WindowStateFlags b) {
  return static_cast<WindowStateFlags>(static_cast<std::uint32_t>(a) &
                                       static_cast<std::uint32_t>(b));
}
constexpr bool has_flag(WindowStateFlags flags, WindowStateFlags kind) {
  return (flags & kind) != WindowStateFlags::kNone;
}

// The plugin named "window-state". The file `file_name` lies in the user's configuration
// folder, in a subfolder named by the application's identifier. It is read when the plugin is
// set up and written when the application ends; a file that cannot be read never stops the
// start. A window restored from it always comes back visible and not minimised.
std::unique_ptr<Plugin> init_window_state_plugin(std::string file_name, WindowStateFlags flags);

}  // namespace tarp
