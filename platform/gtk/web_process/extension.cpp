// The backend's web-process extension: the engine asks the navigation policy of every frame
// without saying which frame a load is for, but the web process knows when the load's request
// is about to leave. A load that the backend let go only for sub-frames is cancelled here
// when it is the main frame's, before anything of it is requested.
#include <webkit2/webkit-web-extension.h>

#include <deque>
#include <string>

#include "messages.hpp"

namespace {

using tarp::gtk::web_process::kCancelledAddress;
using tarp::gtk::web_process::kMainFrameCancelled;
using tarp::gtk::web_process::kMainFrameRefused;

// Addresses whose main-frame load is refused, per page, oldest first. Announcements of loads
// that never started are forgotten beyond this many.
constexpr std::size_t kMaxRefused = 64;
constexpr const char* kRefusedKey = "tarp-main-frame-refused";

std::deque<std::string>& refused_of(WebKitWebPage* page) {
  auto* refused =
      static_cast<std::deque<std::string>*>(g_object_get_data(G_OBJECT(page), kRefusedKey));
  if (!refused) {
    refused = new std::deque<std::string>();
    g_object_set_data_full(G_OBJECT(page), kRefusedKey, refused, [](gpointer data) {
      delete static_cast<std::deque<std::string>*>(data);
    });
  }
  return *refused;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kMainFrameRefused) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return TRUE;
  auto& refused = refused_of(page);
  if (refused.size() >= kMaxRefused) refused.pop_front();
  refused.emplace_back(g_variant_get_string(parameters, nullptr));
  return TRUE;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected_response, gpointer) {
  auto* refused =
      static_cast<std::deque<std::string>*>(g_object_get_data(G_OBJECT(page), kRefusedKey));
  if (!refused || refused->empty()) return FALSE;
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return FALSE;
  auto it = refused->begin();
  while (it != refused->end() && *it != uri) ++it;
  if (it == refused->end()) return FALSE;
  refused->erase(it);

  // The page's address follows the main frame's load from its start (and its redirects), so
  // the main frame's own request is the one for the page's address; a frame's is not.
  const char* page_uri = webkit_web_page_get_uri(page);
  const char* redirected_from =
      redirected_response ? webkit_uri_response_get_uri(redirected_response) : nullptr;
  const bool main_frame = g_strcmp0(page_uri, uri) == 0 ||
                          (redirected_from && g_strcmp0(page_uri, redirected_from) == 0);
  if (!main_frame) return FALSE;
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kMainFrameCancelled, g_variant_new_string(uri)), nullptr,
      nullptr, nullptr);
  // Cancelling the request outright would leave the main frame on an empty document; an
  // address that no one serves fails the load instead, and the page stays as it was.
  webkit_uri_request_set_uri(request, kCancelledAddress);
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(
    WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
