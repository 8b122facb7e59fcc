// The default window icon on Linux. A program that has not loaded a toolkit is told no system
// icon size there, so the icon is always the image of the icon group at the default size, and
// it was decoded from the group the program carries when the program was built: a start
// decodes nothing (and a second start, which ends before any window, pays nothing for it).
#include "program_window_icon.hpp"
#include "tolvaren/window_icon.hpp"

namespace tolvaren {

tarp::Result<tarp::IconImage, IconError> load_default_window_icon() {
  return program_window_icon();
}

}  // namespace tolvaren
