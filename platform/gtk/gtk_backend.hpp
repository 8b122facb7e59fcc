// The desktop backend on GTK 3 and WebKitGTK: the windows (native_window.hpp), the local page
// scheme, desktop services, the HTTP client and downloads.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gobject.hpp"
#include "native_window.hpp"
#include "tarp/backend/backend.hpp"

namespace tarp::gtk {

class GtkBackend final : public backend::Backend {
 public:
  GtkBackend() = default;
  ~GtkBackend() override;

  Result<Unit, BackendError> init(backend::Host& host) override;
  void run() override;
  void quit() override;
  void post(std::function<void()> job) override;

  Result<WindowId, BackendError> create_window(WindowSpec spec) override;
  Result<Unit, BackendError> navigate(WindowId id, const std::string& url) override;
  Result<Unit, BackendError> unminimize(WindowId id) override;
  Result<Unit, BackendError> show(WindowId id) override;
  Result<Unit, BackendError> focus(WindowId id) override;
  Result<Unit, BackendError> close(WindowId id) override;
  Result<bool, BackendError> is_focused(WindowId id) override;
  Result<Unit, BackendError> start_dragging(WindowId id) override;
  Result<Unit, BackendError> toggle_maximize(WindowId id) override;
  Result<Unit, BackendError> set_background_color(WindowId id, Rgba color) override;
  Result<WindowState, BackendError> window_state(WindowId id) override;
  Result<Unit, BackendError> place(WindowId id, const WindowPlacement& placement) override;
  std::vector<MonitorArea> monitor_work_areas() override;
  Result<Unit, BackendError> open_uri(std::string_view uri) override;
  Result<Unit, BackendError> reveal_file(std::string_view abs_path) override;
  Result<Unit, BackendError> show_message_dialog(MessageDialogSpec dialog,
                                                 std::optional<WindowId> parent,
                                                 std::function<void(bool)> answered) override;
  Result<HttpResponse, BackendError> http_request(const HttpRequest& request) override;

  // For the windows.
  backend::Host& host() { return *host_; }
  WebKitWebContext* context() const { return context_.get(); }
  NativeWindow* find(WindowId id);
  NativeWindow* find(WebKitWebView* view);
  // A requesting view is known under a token only while its window request is being decided.
  std::uint64_t begin_request(WebKitWebView* requesting);
  void end_request(std::uint64_t token);
  WebKitWebView* requesting_view(std::uint64_t token) const;
  // Called from the window's "destroy" handler: reports the close and frees the window later.
  void window_destroyed(WindowId id);
  // A download has finished or failed; it is no longer cancelled when the loop ends.
  void download_ended(WebKitDownload* download);

 private:
  static void on_local_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_download_started(WebKitWebContext* context, WebKitDownload* download,
                                  gpointer self);
  void serve_local_request(WebKitURISchemeRequest* request);
  void start_download(WebKitDownload* download);
  // Cancels every download still running and removes its files: the program is ending.
  void cancel_downloads();

  backend::Host* host_ = nullptr;
  ObjectRef<WebKitWebContext> context_;  // Every view's; on the application's own profile.
  std::map<WindowId, std::unique_ptr<NativeWindow>> windows_;
  std::vector<std::unique_ptr<NativeWindow>> closed_;  // Freed from the next idle.
  std::map<std::uint64_t, WebKitWebView*> requests_;
  std::map<WebKitDownload*, ObjectRef<WebKitDownload>> downloads_;  // Still running.
  std::uint64_t next_request_token_ = 1;
  WindowId next_window_id_ = 1;
  guint reap_source_ = 0;
  bool running_ = false;
};

}  // namespace tarp::gtk
