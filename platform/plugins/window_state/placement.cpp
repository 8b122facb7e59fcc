#include "placement.hpp"

#include <algorithm>

namespace tarp::saved_state {
namespace {

// The area that a window of `size` at `position` has on `monitor`.
double overlap(const MonitorArea& monitor, LogicalPosition position, LogicalSize size) {
  const double width = std::min(position.x + size.width, monitor.position.x + monitor.size.width) -
                       std::max(position.x, monitor.position.x);
  const double height =
      std::min(position.y + size.height, monitor.position.y + monitor.size.height) -
      std::max(position.y, monitor.position.y);
  return width > 0 && height > 0 ? width * height : 0;
}

}  // namespace

WindowPlacement restore_placement(const SavedWindow& saved, WindowStateFlags flags,
                                  std::span<const MonitorArea> monitors, LogicalSize size_now,
                                  LogicalSize min_size) {
  const bool sized = has_flag(flags, WindowStateFlags::kSize);
  // The size the window gets on `monitor` (none: monitors unknown): the saved one within the
  // monitor's work area, then at least the minimum; the window's own without the saved size.
  const auto size_on = [&](const MonitorArea* monitor) {
    if (!sized) return size_now;
    LogicalSize size{saved.width, saved.height};
    if (monitor) {
      size.width = std::min(size.width, monitor->size.width);
      size.height = std::min(size.height, monitor->size.height);
    }
    size.width = std::max(size.width, min_size.width);
    size.height = std::max(size.height, min_size.height);
    return size;
  };

  WindowPlacement placement;
  const MonitorArea* monitor = monitors.empty() ? nullptr : &monitors.front();
  // A position is only applied where it can be checked against the monitors there are now,
  // and with the size the window will have there, so that what lies on a monitor is the
  // window as it comes back.
  if (has_flag(flags, WindowStateFlags::kPosition) && !monitors.empty()) {
    const bool enlarged = saved.maximized || saved.fullscreen;
    const LogicalPosition position =
        enlarged ? LogicalPosition{saved.prev_x, saved.prev_y} : LogicalPosition{saved.x, saved.y};
    double best = 0;
    for (const auto& candidate : monitors) {
      const double area = overlap(candidate, position, size_on(&candidate));
      if (area > best) {
        best = area;
        monitor = &candidate;
      }
    }
    if (best > 0) placement.position = position;
  }

  if (sized) placement.inner_size = size_on(monitor);
  if (has_flag(flags, WindowStateFlags::kMaximized)) placement.maximized = saved.maximized;
  if (has_flag(flags, WindowStateFlags::kFullscreen)) placement.fullscreen = saved.fullscreen;
  if (has_flag(flags, WindowStateFlags::kDecorations)) placement.decorated = saved.decorated;
  return placement;
}

SavedWindow capture_state(const WindowState& now, const std::optional<SavedWindow>& before,
                          WindowStateFlags flags) {
  SavedWindow saved;
  saved.width = now.inner_size.width;
  saved.height = now.inner_size.height;
  // A minimised window's place is its normal one (some systems move it far away meanwhile);
  // a maximised or full-screen one keeps where it is, with its normal place beside.
  const bool enlarged = now.maximized || now.fullscreen;
  const LogicalPosition at = now.minimized && !enlarged ? now.normal_position : now.position;
  saved.x = at.x;
  saved.y = at.y;
  saved.prev_x = now.normal_position.x;
  saved.prev_y = now.normal_position.y;
  saved.maximized = now.maximized;
  saved.fullscreen = now.fullscreen;
  saved.visible = now.visible;
  saved.decorated = now.decorated;
  if (!before) return saved;

  if (!has_flag(flags, WindowStateFlags::kSize)) {
    saved.width = before->width;
    saved.height = before->height;
  }
  if (!has_flag(flags, WindowStateFlags::kPosition)) {
    saved.x = before->x;
    saved.y = before->y;
    saved.prev_x = before->prev_x;
    saved.prev_y = before->prev_y;
  }
  if (!has_flag(flags, WindowStateFlags::kMaximized)) saved.maximized = before->maximized;
  if (!has_flag(flags, WindowStateFlags::kFullscreen)) saved.fullscreen = before->fullscreen;
  if (!has_flag(flags, WindowStateFlags::kVisible)) saved.visible = before->visible;
  if (!has_flag(flags, WindowStateFlags::kDecorations)) saved.decorated = before->decorated;
  return saved;
}

}  // namespace tarp::saved_state
