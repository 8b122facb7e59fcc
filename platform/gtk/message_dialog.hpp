// Native message dialogs: a GtkMessageDialog, modal to its parent window when it has one.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "tarp/backend/backend.hpp"

namespace tarp::gtk {

// Shows the dialog without waiting; `answered` runs once when it closes (true only for the
// confirming button).
void show_message_dialog(const MessageDialogSpec& spec, GtkWindow* parent,
                         std::function<void(bool)> answered);

}  // namespace tarp::gtk
