// The rules between a window's state and its saved entry: what a window made again gets of
// its entry, and what its entry holds after it closed.
#pragma once

#include <optional>
#include <span>

#include "state_file.hpp"
#include "tarp/plugins/window_state.hpp"
#include "tarp/window.hpp"

namespace tarp::saved_state {

// What a window gets of its saved entry, for the kinds in `flags`:
// - the saved size, clamped to the work area of the monitor it opens on and then raised to
//   `min_size`;
// - the saved position (the normal one), only when the window placed there, at the size it
//   gets on that monitor, overlaps the work area of a current monitor (the one it overlaps
//   most is then the monitor that clamps the size); otherwise the window manager places it
//   and the first (primary) monitor clamps the size;
// - maximised, full screen and decorations as saved.
// It never hides or minimises the window. `size_now` is the window's size without the entry.
WindowPlacement restore_placement(const SavedWindow& saved, WindowStateFlags flags,
                                  std::span<const MonitorArea> monitors, LogicalSize size_now,
                                  LogicalSize min_size);

// The entry of a window in state `now`. Kinds outside `flags` keep what `before` held (or take
// the window's values when there was no entry).
SavedWindow capture_state(const WindowState& now, const std::optional<SavedWindow>& before,
                          WindowStateFlags flags);

}  // namespace tarp::saved_state
