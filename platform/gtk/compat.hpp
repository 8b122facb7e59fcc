// Differences between the GTK and WebKitGTK versions the backend builds against, kept in one
// place so the rest of the backend reads as if there were one version.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "gobject.hpp"

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "The GTK backend needs WebKitGTK 2.40 or later (script message replies in a named world)"
#endif

namespace tarp::gtk::compat {

// The API version 4.1 names download destinations by file URI; later API versions by path.
inline std::string download_destination_for_path(const std::string& path) {
  GlibString uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? uri.get() : "";
}

inline std::string path_of_download_destination(const char* destination) {
  if (!destination) return {};
  if (g_str_has_prefix(destination, "file:")) {
    GlibString path(g_filename_from_uri(destination, nullptr, nullptr));
    return path ? path.get() : "";
  }
  return destination;
}

// Every web view is made through this, so the construct-only properties live in one place.
// A view made for a page's window request must share the requesting view's web process; its
// user content manager stays its own, so its messages are told apart from the opener's.
inline WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                                   WebKitSettings* settings, WebKitWebView* related) {
  if (related) {
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                        "user-content-manager", content, "settings", settings,
                                        nullptr));
  }
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "user-content-manager", content, "settings", settings,
                                      nullptr));
}

}  // namespace tarp::gtk::compat
