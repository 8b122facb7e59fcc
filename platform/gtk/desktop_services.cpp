#include "desktop_services.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace tarp::gtk {
namespace {

// Owners of the GLib values used here, so that every path frees them.
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GFree {
  void operator()(gchar* s) const { g_free(s); }
};
struct GObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct GVariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using CharPtr = std::unique_ptr<gchar, GFree>;
using ConnectionPtr = std::unique_ptr<GDBusConnection, GObjectUnref>;
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// The file manager gets this long to answer before the folder is opened instead.
constexpr int kFileManagerTimeoutMs = 5000;

Error<> failure(std::string what, GError* raw) {
  ErrorPtr error(raw);
  if (error) what += ": " + std::string(error->message);
  return Error<>{0, std::move(what)};
}

Result<CharPtr, Error<>> file_uri(const std::string& path) {
  GError* raw = nullptr;
  CharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
  if (!uri) return failure("cannot turn " + path + " into a file address", raw);
  return uri;
}

// org.freedesktop.FileManager1.ShowItems(as uris, s startup_id) on the session bus.
Result<Unit, Error<>> ask_file_manager(const char* uri) {
  GError* raw = nullptr;
  ConnectionPtr bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!bus) return failure("no session bus", raw);

  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri);
  VariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &raw));
  if (!reply) return failure("the file manager did not answer", raw);
  return Unit{};
}

}  // namespace

Result<Unit, Error<>> launch_default_for_uri(std::string_view uri) {
  const std::string text(uri);
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &raw)) {
    return failure("cannot open " + text, raw);
  }
  return Unit{};
}

Result<Unit, Error<>> show_item_in_folder(std::string_view abs_path) {
  const std::string path(abs_path);
  auto uri = file_uri(path);
  if (!uri) return uri.error();
  if (ask_file_manager(uri->get())) return Unit{};

  CharPtr folder(g_path_get_dirname(path.c_str()));
  auto folder_uri = file_uri(folder.get());
  if (!folder_uri) return folder_uri.error();
  return launch_default_for_uri(folder_uri->get());
}

}  // namespace tarp::gtk
