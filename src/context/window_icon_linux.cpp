// The default window icon on Linux: the program carries its icon group as data.
#include "tolvaren/context_build.hpp"
#include "tolvaren/window_icon.hpp"

namespace tolvaren {

tarp::Result<tarp::IconImage, IconError> load_default_window_icon() {
  // Linux reports no system icon size to a program that has not loaded a toolkit.
  const auto size = static_cast<std::uint32_t>(large_icon_size(0));
  return load_icon_from_ico(program_icon_group(), size, size);
}

}  // namespace tolvaren
