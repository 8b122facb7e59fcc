// The default window icon on Linux: the program carries its icon group as data.
#include "tolvaren/context_build.hpp"
#include "tolvaren/window_icon.hpp"

namespace tolvaren {
namespace {

std::vector<tarp::IconImage> load_window_icon_sizes() {
  return load_icons_from_ico(program_icon_group());
}

}  // namespace

tarp::Result<tarp::IconImage, IconError> load_default_window_icon() {
  // Linux reports no system icon size to a program that has not loaded a toolkit.
  const auto size = static_cast<std::uint32_t>(large_icon_size(0));
  return load_icon_from_ico(program_icon_group(), size, size);
}

tarp::WindowIconSizesLoader window_icon_sizes_loader() {
  // GTK hands the window manager every size (_NET_WM_ICON), so docks and task switchers,
  // and screens at a scale of 2, draw the icon without enlarging the small one.
  return &load_window_icon_sizes;
}

}  // namespace tolvaren
