/*
 * Chooses WebKit's renderer at start-up: has_render_node scans the DRI folder, and
 * renderer_setting turns that answer and the user's own variables into at most one environment
 * setting.
 */
#include "renderer.hpp"

#include <system_error>

namespace tarp::gtk {

bool has_render_node(const std::filesystem::path& dri_folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(dri_folder, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Needs at least one character after the seven of "renderD": "renderD128" counts, while a bare
    // "renderD" does not.
    if (name.size() > 7 && name.starts_with("renderD")) return true;
  }
  return false;
}

std::optional<EnvironmentSetting> renderer_setting(
    const std::function<bool(std::string_view)>& is_set, bool render_node) {
  if (render_node) return std::nullopt;
  for (std::string_view name : kRendererChoices) {
    if (is_set(name)) return std::nullopt;
  }
  return EnvironmentSetting{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"};
}

}  // namespace tarp::gtk
