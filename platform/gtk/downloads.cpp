// Downloads: the engine's download signals mapped onto the window's download handler.
#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <string>
#include <utility>

#include "compat.hpp"
#include "download_files.hpp"
#include "gtk_backend.hpp"

namespace tarp::gtk {

namespace {

// What is known of one download; lives as long as the WebKitDownload it is attached to.
struct DownloadState {
  GtkBackend* backend = nullptr;
  WindowId window = 0;
  std::string url;
  std::string destination;  // File path, once chosen; a file made for this download alone.
  bool failed = false;
};

// Removes the files of a download that did not complete, so that nothing half-written is left
// under the name of the real file: the file this download made, and the engine's temporary
// file beside it (whose name was free when the download began).
void remove_incomplete(DownloadState& state) {
  if (state.destination.empty()) return;
  g_unlink(state.destination.c_str());
  g_unlink((state.destination + std::string(kEngineTemporarySuffix)).c_str());
  state.destination.clear();
}

constexpr const char* kStateKey = "tarp-download-state";

DownloadState* state_of(WebKitDownload* download) {
  return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

std::string download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (folder && *folder) return folder;
  return std::string(g_get_home_dir()) + G_DIR_SEPARATOR_S + "Downloads";
}

// Asks the window's download handler; false when it refuses.
bool ask_handler(const DownloadState& state, backend::DownloadReport& report) {
  NativeWindow* window = state.backend->find(state.window);
  if (!window || !window->spec().on_download) return true;
  return window->spec().on_download(state.window, report);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  DownloadState* state = state_of(download);
  if (!state) return FALSE;
  const std::string folder = download_folder();
  g_mkdir_with_parents(folder.c_str(), 0755);
  // The file is made now, under a name no other download has, before the handler sees it.
  auto reserved = reserve_download_file(folder, download_file_name(suggested ? suggested : ""));
  if (!reserved.ok()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  state->destination = reserved.value();
  backend::DownloadReport report = backend::DownloadRequest{state->url, state->destination};
  if (!ask_handler(*state, report)) {
    remove_incomplete(*state);
    webkit_download_cancel(download);
    return TRUE;
  }
  const std::string& chosen = std::get<backend::DownloadRequest>(report).destination;
  if (chosen != state->destination) {
    // The handler chose another place: that one is made the same way instead.
    remove_incomplete(*state);
    if (chosen.empty() || !g_path_is_absolute(chosen.c_str())) {
      webkit_download_cancel(download);
      return TRUE;
    }
    GlibString chosen_folder(g_path_get_dirname(chosen.c_str()));
    GlibString chosen_name(g_path_get_basename(chosen.c_str()));
    auto again = reserve_download_file(chosen_folder.get(), download_file_name(chosen_name.get()));
    if (!again.ok()) {
      webkit_download_cancel(download);
      return TRUE;
    }
    state->destination = again.value();
  }
  // The engine replaces the empty file made for it when the download is done.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(
      download, compat::download_destination_for_path(state->destination).c_str());
  return TRUE;
}

void report_finished(DownloadState& state, bool success, std::optional<std::string> path) {
  backend::DownloadReport report = backend::DownloadEnd{state.url, std::move(path), success};
  ask_handler(state, report);
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  DownloadState* state = state_of(download);
  if (!state) return;
  state->backend->download_ended(download);
  if (state->failed) return;
  state->failed = true;
  remove_incomplete(*state);
  report_finished(*state, false, std::nullopt);
}

void on_finished(WebKitDownload* download, gpointer) {
  DownloadState* state = state_of(download);
  if (!state) return;
  state->backend->download_ended(download);
  // The engine sends "finished" after "failed" as well; that download is reported already.
  if (state->failed) return;
  std::string path =
      compat::path_of_download_destination(webkit_download_get_destination(download));
  if (path.empty()) path = state->destination;
  // A connection closed early ends the download with "finished" alone: a body without a
  // content coding that is shorter than the length the response announced is a failed
  // download, not a finished file.
  bool complete = true;
  if (WebKitURIResponse* response = webkit_download_get_response(download)) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* encoding =
        headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    complete =
        body_complete(encoding ? encoding : "", webkit_uri_response_get_content_length(response),
                      webkit_download_get_received_data_length(download));
  }
  if (!complete) {
    state->failed = true;
    remove_incomplete(*state);
    report_finished(*state, false, std::nullopt);
    return;
  }
  report_finished(*state, true, path.empty() ? std::nullopt : std::optional<std::string>(path));
}

}  // namespace

void GtkBackend::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  static_cast<GtkBackend*>(self)->start_download(download);
}

void GtkBackend::start_download(WebKitDownload* download) {
  NativeWindow* window = find(webkit_download_get_web_view(download));
  if (!window) return;  // Not a download of one of our windows: the engine's defaults apply.
  auto* state = new DownloadState;
  state->backend = this;
  state->window = window->id();
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  state->url = uri ? uri : "";
  g_object_set_data_full(G_OBJECT(download), kStateKey, state,
                         [](gpointer data) { delete static_cast<DownloadState*>(data); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(&on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(&on_finished), nullptr);
  downloads_.emplace(download, ObjectRef<WebKitDownload>::share(download));
}

void GtkBackend::download_ended(WebKitDownload* download) {
  downloads_.erase(download);
}

void GtkBackend::cancel_downloads() {
  auto running = std::move(downloads_);
  downloads_.clear();
  for (auto& [download, ref] : running) {
    if (DownloadState* state = state_of(download)) {
      // Nobody is told any more: the windows are gone.
      state->failed = true;
      remove_incomplete(*state);
    }
    webkit_download_cancel(download);
  }
}

}  // namespace tarp::gtk
