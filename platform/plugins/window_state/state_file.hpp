// The window-state file: a JSON object keyed by window label, each value holding "width",
// "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated" and
// "fullscreen". Sizes and positions are logical units.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarp::saved_state {

// One window's entry of the file.
struct SavedWindow {
  double width = 0;
  double height = 0;
  double x = 0;
  double y = 0;
  // The position in the normal state: before the window was maximised or made full screen.
  double prev_x = 0;
  double prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  friend bool operator==(const SavedWindow&, const SavedWindow&) = default;
};

using SavedWindows = std::map<std::string, SavedWindow, std::less<>>;

// What could be read of a file: every entry of the right shape, and a sentence for each part
// that could not be read (the whole file, or one label's entry).
struct ParsedStateFile {
  SavedWindows windows;
  std::vector<std::string> problems;
};

ParsedStateFile parse_state_file(std::string_view text);

// The file's text for `windows`, ending with a line break.
std::string format_state_file(const SavedWindows& windows);

}  // namespace tarp::saved_state
