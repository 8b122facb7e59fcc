// Downloads: the engine's download signals mapped onto the window's download handler.
#include <glib/gstdio.h>

#include <string>
#include <utility>

#include "compat.hpp"
#include "gtk_backend.hpp"

namespace tarp::gtk {

namespace {

// What is known of one download; lives as long as the WebKitDownload it is attached to.
struct DownloadState {
  GtkBackend* backend = nullptr;
  WindowId window = 0;
  std::string url;
  std::string destination;  // File path, once chosen.
  bool failed = false;
};

constexpr const char* kStateKey = "tarp-download-state";

DownloadState* state_of(WebKitDownload* download) {
  return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

// A plain file name from the server's suggestion: no folder part, never "." or "..".
std::string safe_file_name(const char* suggested) {
  std::string name;
  if (suggested && *suggested) {
    char* base = g_path_get_basename(suggested);
    name = base;
    g_free(base);
  }
  if (name.empty() || name == "." || name == ".." || name == G_DIR_SEPARATOR_S) name = "download";
  return name;
}

// `folder/name`, or `folder/stem (n).ext` with the first n that names no existing file, so a
// download never fails for a name that is taken.
std::string free_path(const std::string& folder, const std::string& name) {
  std::string path = folder + G_DIR_SEPARATOR_S + name;
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return path;
  const auto dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : "";
  for (int n = 1; n < 10000; ++n) {
    path = folder + G_DIR_SEPARATOR_S + stem + " (" + std::to_string(n) + ")" + ext;
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return path;
  }
  return folder + G_DIR_SEPARATOR_S + name;
}

std::string download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (folder && *folder) return folder;
  return std::string(g_get_home_dir()) + G_DIR_SEPARATOR_S + "Downloads";
}

// Asks the window's download handler; false when the window is gone or refuses.
bool ask_handler(const DownloadState& state, DownloadStage& stage) {
  NativeWindow* window = state.backend->find(state.window);
  if (!window || !window->spec().on_download) return true;
  return window->spec().on_download(state.window, stage);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  DownloadState* state = state_of(download);
  if (!state) return FALSE;
  auto url = parse_url(state->url);
  if (!url.ok()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  const std::string folder = download_folder();
  g_mkdir_with_parents(folder.c_str(), 0755);
  DownloadStage stage =
      DownloadRequested{std::move(url).value(), free_path(folder, safe_file_name(suggested))};
  if (!ask_handler(*state, stage)) {
    webkit_download_cancel(download);
    return TRUE;
  }
  const std::string destination = std::get<DownloadRequested>(stage).destination;
  if (destination.empty()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  state->destination = destination;
  webkit_download_set_destination(download,
                                  compat::download_destination_for_path(destination).c_str());
  return TRUE;
}

void report_finished(DownloadState& state, bool success, std::optional<std::string> path) {
  auto url = parse_url(state.url);
  if (!url.ok()) return;
  DownloadStage stage = DownloadFinished{std::move(url).value(), std::move(path), success};
  ask_handler(state, stage);
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  DownloadState* state = state_of(download);
  if (!state || state->failed) return;
  state->failed = true;
  report_finished(*state, false, std::nullopt);
}

void on_finished(WebKitDownload* download, gpointer) {
  DownloadState* state = state_of(download);
  // The engine sends "finished" after "failed" as well; that download is reported already.
  if (!state || state->failed) return;
  std::string path =
      compat::path_of_download_destination(webkit_download_get_destination(download));
  if (path.empty()) path = state->destination;
  // A connection closed early ends the download with "finished" alone; a body shorter than
  // the length the response announced is a failed download, not a finished file.
  bool complete = true;
  if (WebKitURIResponse* response = webkit_download_get_response(download)) {
    const guint64 announced = webkit_uri_response_get_content_length(response);
    complete = announced == 0 || webkit_download_get_received_data_length(download) >= announced;
  }
  report_finished(*state, complete, path.empty() ? std::nullopt : std::optional<std::string>(path));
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
}

}  // namespace tarp::gtk
