#include "message_dialog.hpp"

#include <utility>

namespace tarp::gtk {
namespace {

// Lives as long as the dialog widget: freed by the "destroy" handler's destroy notify.
struct PendingAnswer {
  std::function<void(bool)> answered;

  void give(bool confirmed) {
    if (!answered) return;
    auto call = std::exchange(answered, nullptr);
    call(confirmed);
  }
};

GtkMessageType message_type(MessageSeverity severity) {
  switch (severity) {
    case MessageSeverity::kWarning:
      return GTK_MESSAGE_WARNING;
    case MessageSeverity::kError:
      return GTK_MESSAGE_ERROR;
    case MessageSeverity::kInfo:
      break;
  }
  return GTK_MESSAGE_INFO;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  static_cast<PendingAnswer*>(data)->give(response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Closed without a response (its parent went away, say): the answer is "not confirmed".
void on_destroy(GtkWidget*, gpointer data) {
  static_cast<PendingAnswer*>(data)->give(false);
}

void free_pending(gpointer data, GClosure*) {
  delete static_cast<PendingAnswer*>(data);
}

}  // namespace

void show_message_dialog(const MessageDialogSpec& spec, GtkWindow* parent,
                         std::function<void(bool)> answered) {
  const GtkDialogFlags flags =
      parent ? static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT)
             : GTK_DIALOG_MODAL;
  GtkWidget* dialog = gtk_message_dialog_new(parent, flags, message_type(spec.severity),
                                             GTK_BUTTONS_NONE, "%s", spec.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
  // GTK lays the buttons out in the order they are added: the cancelling one first.
  if (spec.cancel_label) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), spec.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), spec.confirm_label.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  if (!parent) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);

  auto* pending = new PendingAnswer{std::move(answered)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_destroy), pending, &free_pending,
                        static_cast<GConnectFlags>(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace tarp::gtk
