// The default window icon on Linux. A program that has not loaded a toolkit is told no system
// icon size there, so the icon is always the image of the icon group at the default size, and
// it was decoded from the group the program carries when the program was built: the context
// decodes nothing (and a second start, which ends before any window, pays nothing for it).
// The other sizes are decoded from the group when the toolkit loads.
#include "program_window_icon.hpp"
#include "tolvaren/context_build.hpp"
#include "tolvaren/window_icon.hpp"

namespace tolvaren {
namespace {

std::vector<tarp::IconImage> load_window_icon_sizes() {
  return load_icons_from_ico(program_icon_group());
}

}  // namespace

tarp::Result<tarp::IconImage, IconError> load_default_window_icon() {
  return program_window_icon();
}

tarp::WindowIconSizesLoader window_icon_sizes_loader() {
  // GTK hands the window manager every size (_NET_WM_ICON), so docks and task switchers,
  // and screens at a scale of 2, draw the icon without enlarging the small one.
  return &load_window_icon_sizes;
}

}  // namespace tolvaren
