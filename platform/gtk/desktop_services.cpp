#include "desktop_services.hpp"

#include <gdk/gdkx.h>
#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>

#include "gobject.hpp"

namespace tarp::gtk {
namespace {

// The file manager gets this long to answer before the folder is opened instead.
constexpr int kFileManagerTimeoutMs = 5000;

BackendError failure(std::string what, const GlibError& error) {
  if (error) what += ": " + std::string(error.message());
  return BackendError{BackendErrorKind::kFailed, std::move(what)};
}

Result<GlibString, BackendError> file_uri(const std::string& path) {
  GlibError error;
  GlibString uri(g_filename_to_uri(path.c_str(), nullptr, error.out()));
  if (!uri) return failure("cannot turn " + path + " into a file address", error);
  return uri;
}

// The folder of the file, opened with its default handler: what is left when no file manager
// answers the request.
Result<Unit, BackendError> open_folder_of(const std::string& path) {
  GlibString folder(g_path_get_dirname(path.c_str()));
  auto folder_uri = file_uri(folder.get());
  if (!folder_uri) return folder_uri.error();
  return launch_default_for_uri(folder_uri->get());
}

// One request to show a file, from the bus connection to the file manager's answer.
struct ShowItemRequest {
  std::string path;
  std::string uri;
  std::string startup_id;
};

// Only the folder is opened when the file manager cannot show the file: its error goes no
// further, since nobody waits for it any more.
void file_manager_answered(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShowItemRequest> request(static_cast<ShowItemRequest*>(data));
  GlibError error;
  auto reply =
      VariantRef::adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  if (!reply) (void)open_folder_of(request->path);
}

// org.freedesktop.FileManager1.ShowItems(as uris, s startup_id) on the session bus.
void bus_ready(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShowItemRequest> request(static_cast<ShowItemRequest*>(data));
  GlibError error;
  auto bus = ObjectRef<GDBusConnection>::adopt(g_bus_get_finish(result, error.out()));
  if (!bus) {
    (void)open_folder_of(request->path);
    return;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", request->uri.c_str());
  GVariant* arguments = g_variant_new("(ass)", &uris, request->startup_id.c_str());
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", arguments, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr,
                         &file_manager_answered, request.release());
}

}  // namespace

Result<Unit, BackendError> launch_default_for_uri(std::string_view uri) {
  const std::string text(uri);
  GlibError error;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, error.out())) {
    return failure("cannot open " + text, error);
  }
  return Unit{};
}

Result<Unit, BackendError> show_item_in_folder(std::string_view abs_path, std::string startup_id) {
  const std::string path(abs_path);
  auto uri = file_uri(path);
  if (!uri) return uri.error();
  // Nothing here waits: the bus connection and the file manager's answer come back through
  // the main loop, which goes on meanwhile.
  auto* request = new ShowItemRequest{path, uri->get(), std::move(startup_id)};
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &bus_ready, request);
  return Unit{};
}

std::string startup_id_now(GtkWindow* window) {
  guint32 time = gtk_get_current_event_time();
  GdkWindow* surface = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!surface || !GDK_IS_X11_WINDOW(surface)) return {};
  // A download ends outside any event of the user's: the server's clock then, which is past
  // every event the user has made.
  if (time == GDK_CURRENT_TIME) time = gdk_x11_get_server_time(surface);
  if (time == GDK_CURRENT_TIME) return {};
  return "_TIME" + std::to_string(time);
}

}  // namespace tarp::gtk
