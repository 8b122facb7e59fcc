// Desktop services of the GTK backend reached through GIO: the default handler of an address
// and the file manager's "show this file selected" request. They live in the backend module
// because the program core must start without loading GLib.
#pragma once

#include <string_view>

#include "tarp/backend/backend.hpp"

namespace tarp::gtk {

using backend::BackendError;
using backend::BackendErrorKind;

// Starts the default application for the scheme (and type) of `uri` and waits until it has
// been launched. The asynchronous launch could lose the address when the program ends at once.
[[nodiscard]] Result<Unit, BackendError> launch_default_for_uri(std::string_view uri);

// Asks the session's file manager (org.freedesktop.FileManager1.ShowItems) to show the file at
// the absolute path `abs_path` selected in its folder; when no file manager answers, opens the
// folder with its default handler instead.
[[nodiscard]] Result<Unit, BackendError> show_item_in_folder(std::string_view abs_path);

}  // namespace tarp::gtk
