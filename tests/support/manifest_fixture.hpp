// A small set of permission manifests for the platform's tests, in place of the program's own.
#pragma once

#include "tarp/acl.hpp"

namespace tarp::testing {

// "core:window" (close, internal_toggle_maximize, set_background_color, start_dragging),
// "dialog" (confirm, message) and "window-state" (filename, restore_state, save_window_state,
// with all three in its default set). Each command c has the entries "allow-" + c and
// "deny-" + c, with "-" for "_".
ManifestMap fixture_manifests();

}  // namespace tarp::testing
