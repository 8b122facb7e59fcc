// Desktop services of the GTK backend reached through GIO: the default handler of an address
// and the file manager's "show this file selected" request. They live in the backend module
// because the program core must start without loading GLib.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "tarp/backend/backend.hpp"

namespace tarp::gtk {

using backend::BackendError;
using backend::BackendErrorKind;

// Starts the default application for the scheme (and type) of `uri` and waits until it has
// been launched. The asynchronous launch could lose the address when the program ends at once.
[[nodiscard]] Result<Unit, BackendError> launch_default_for_uri(std::string_view uri);

// Asks the session's file manager (org.freedesktop.FileManager1.ShowItems) to show the file at
// the absolute path `abs_path` selected in its folder, with `startup_id` (empty: none) so that
// the file manager may bring its window to the front; when no file manager answers, opens the
// folder with its default handler instead. Returns at once: the request goes on from the main
// loop, and only an error in the path is reported.
[[nodiscard]] Result<Unit, BackendError> show_item_in_folder(std::string_view abs_path,
                                                             std::string startup_id);

// A startup id for a window that another program opens now on the user's behalf: "_TIME" and
// the time of the event being handled, or else the X server's time now, taken through
// `window` (the X11 startup-notification form, which the window manager's focus-stealing
// prevention compares with the user's last action). Empty when neither is known, or on
// other displays than X11.
std::string startup_id_now(GtkWindow* window);

}  // namespace tarp::gtk
