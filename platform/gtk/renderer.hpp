// WebKit's renderer choice at start-up. Pure logic, without GTK, so that it can be tested on
// its own; the backend applies it to the process environment before GTK starts.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tarp::gtk {

struct EnvironmentSetting {
  std::string_view name;
  std::string_view value;
};

// The variables through which a user chooses WebKit's renderer (or its device) himself. One
// that is set, even to an empty text, is the user's choice and is left alone.
inline constexpr std::string_view kRendererChoices[] = {
    "WEBKIT_DISABLE_DMABUF_RENDERER",   "WEBKIT_FORCE_DMABUF_RENDERER",
    "WEBKIT_DMABUF_RENDERER_FORCE_SHM", "WEBKIT_FORCE_COMPOSITING_MODE",
    "WEBKIT_WEB_RENDER_DEVICE_FILE",
};

// Whether `dri_folder` (normally /dev/dri) holds a GPU render node ("renderD" and a number).
// A folder that is missing or unreadable has none.
bool has_render_node(const std::filesystem::path& dri_folder);

// The setting to add to the environment so that WebKit draws into shared memory instead of
// through its DMA-BUF renderer: only on a machine without a render node, where the DMA-BUF
// renderer has nothing but the software GL stack to work with, and only when the user has
// made no renderer choice. `is_set` tells whether a variable is present in the environment.
std::optional<EnvironmentSetting> renderer_setting(
    const std::function<bool(std::string_view)>& is_set, bool render_node);

}  // namespace tarp::gtk
