#include "desktop_services.hpp"

#include <gio/gio.h>

#include <string>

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

// org.freedesktop.FileManager1.ShowItems(as uris, s startup_id) on the session bus.
Result<Unit, BackendError> ask_file_manager(const char* uri) {
  GlibError error;
  auto bus =
      ObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return failure("no session bus", error);

  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri);
  auto reply = VariantRef::adopt(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, error.out()));
  if (!reply) return failure("the file manager did not answer", error);
  return Unit{};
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

Result<Unit, BackendError> show_item_in_folder(std::string_view abs_path) {
  const std::string path(abs_path);
  auto uri = file_uri(path);
  if (!uri) return uri.error();
  if (ask_file_manager(uri->get())) return Unit{};

  GlibString folder(g_path_get_dirname(path.c_str()));
  auto folder_uri = file_uri(folder.get());
  if (!folder_uri) return folder_uri.error();
  return launch_default_for_uri(folder_uri->get());
}

}  // namespace tarp::gtk
