#include "gtk_backend.hpp"

#include <dlfcn.h>
#include <libsoup/soup.h>

#include <optional>
#include <string>
#include <utility>

#include "compat.hpp"
#include "desktop_services.hpp"
#include "http_client.hpp"
#include "message_dialog.hpp"
#include "renderer.hpp"
#include "web_process/messages.hpp"

namespace tarp::gtk {

namespace {

// The folder of the web-process extension, beside this module.
std::optional<std::string> extension_folder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&extension_folder), &info) || !info.dli_fname) {
    return std::nullopt;
  }
  GlibString module_folder(g_path_get_dirname(info.dli_fname));
  GlibString folder(g_build_filename(module_folder.get(), web_process::kExtensionFolder, nullptr));
  return std::string(folder.get());
}

BackendError no_such_window(WindowId id) {
  return {BackendErrorKind::kNoSuchWindow, "no open window with id " + std::to_string(id)};
}

gboolean run_posted_job(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted_job(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

// The web context of every view, on a profile of its own: site data (cookies in SQLite among
// them, so a sign-in outlives the run) and cache in the given folders, or nothing kept at all
// when the profile is empty.
ObjectRef<WebKitWebContext> make_web_context(const backend::WebProfile& profile) {
  if (profile.data.empty()) {
    auto manager = adopt_object(webkit_website_data_manager_new_ephemeral());
    return adopt_object(webkit_web_context_new_with_website_data_manager(manager.get()));
  }
  auto manager = adopt_object(
      webkit_website_data_manager_new("base-data-directory", profile.data.c_str(),
                                      "base-cache-directory", profile.cache.c_str(), nullptr));
  const std::string cookies = profile.data + G_DIR_SEPARATOR_S + "cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return adopt_object(webkit_web_context_new_with_website_data_manager(manager.get()));
}

// A pixbuf holding a copy of the icon's pixels, or null for an image whose pixels do not
// match its size.
ObjectRef<GdkPixbuf> icon_pixbuf(const IconImage& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.width > 4096 || icon.height > 4096 ||
      icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return {};
  }
  BytesRef pixels = make_bytes(icon.rgba.data(), icon.rgba.size());
  return adopt_object(gdk_pixbuf_new_from_bytes(
      pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width) * 4));
}

void free_pixbuf_list(gpointer list) {
  g_list_free_full(static_cast<GList*>(list), g_object_unref);
}

// On a worker thread: every size of the icon, as a list of pixbufs that the task returns.
void decode_icon_sizes(GTask* task, gpointer, gpointer data, GCancellable*) {
  const WindowIconSizesLoader load = *static_cast<WindowIconSizesLoader*>(data);
  GList* pixbufs = nullptr;
  for (const IconImage& icon : load()) {
    if (auto pixbuf = icon_pixbuf(icon)) pixbufs = g_list_append(pixbufs, pixbuf.release());
  }
  g_task_return_pointer(task, pixbufs, &free_pixbuf_list);
}

// Back on the main thread: the list replaces the single icon in every window that shows the
// default one, those already on the screen included.
void icon_sizes_decoded(GObject*, GAsyncResult* result, gpointer) {
  auto* pixbufs = static_cast<GList*>(g_task_propagate_pointer(G_TASK(result), nullptr));
  if (pixbufs) gtk_window_set_default_icon_list(pixbufs);  // Takes its own references.
  free_pixbuf_list(pixbufs);
}

// The icon the window manager shows for every window (X11 _NET_WM_ICON): the one image now,
// then every size once they are decoded, away from the main thread, which meanwhile goes on
// to the first window.
void set_default_window_icon(const IconImage& icon, WindowIconSizesLoader load_sizes) {
  // GTK keeps the pixbuf for as long as the process runs: it holds a copy of the pixels.
  if (auto pixbuf = icon_pixbuf(icon)) gtk_window_set_default_icon(pixbuf.get());
  if (!load_sizes) return;
  auto task = adopt_object(g_task_new(nullptr, nullptr, &icon_sizes_decoded, nullptr));
  g_task_set_task_data(task.get(), new WindowIconSizesLoader(load_sizes),
                       [](gpointer data) { delete static_cast<WindowIconSizesLoader*>(data); });
  g_task_run_in_thread(task.get(), &decode_icon_sizes);
}

// Without a GPU render node (a virtual machine, a remote desktop) WebKit's DMA-BUF renderer
// has only the software GL stack, which it sets up in the UI process on the way to the first
// page and again in the web process. Drawing into shared memory instead shows the first page
// sooner and takes far less memory in all. WebKit reads the choice from its environment once,
// so it is set before GTK starts, and the web process inherits it; a choice the user made
// stays as it is, and machines with a render node keep WebKit's default.
void choose_renderer() {
  const auto setting = renderer_setting(
      [](std::string_view name) { return g_getenv(std::string(name).c_str()) != nullptr; },
      has_render_node("/dev/dri"));
  if (setting) {
    g_setenv(std::string(setting->name).c_str(), std::string(setting->value).c_str(), FALSE);
  }
}

}  // namespace

GtkBackend::~GtkBackend() {
  if (reap_source_) g_source_remove(reap_source_);
  for (auto& [id, window] : windows_) window->detach();
}

Result<Unit, BackendError> GtkBackend::init(backend::Host& host) {
  host_ = &host;
  choose_renderer();
  if (!gtk_init_check(nullptr, nullptr)) {
    return BackendError{BackendErrorKind::kInitFailed,
                        "GTK could not be initialised (is a display available?)"};
  }
  context_ = make_web_context(host.web_profile());
  if (const IconImage* icon = host.default_window_icon()) {
    set_default_window_icon(*icon, host.default_window_icon_sizes());
  }
  // Before the first web process starts: every one of them loads the backend's extension.
  if (auto folder = extension_folder()) {
    webkit_web_context_set_web_extensions_directory(context_.get(), folder->c_str());
  }

  // The local pages: served from the embedded assets, treated like a secure origin, and
  // reachable with fetch() from their own pages.
  const std::string scheme(kLocalPageScheme);
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(),
                                         &GtkBackend::on_local_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // Only pages of the local scheme itself may show a local page, in a frame or otherwise: an
  // outside page that framed the waiting page would have it probe and navigate on its behalf.
  // (The engine does not apply a frame-ancestors policy to responses of its custom schemes.)
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());

  g_signal_connect(context_.get(), "download-started", G_CALLBACK(&GtkBackend::on_download_started),
                   this);
  return Unit{};
}

void GtkBackend::run() {
  post([this] { host_->ready(); });
  running_ = true;
  gtk_main();
  running_ = false;
}

void GtkBackend::quit() {
  cancel_downloads();
  if (running_) gtk_main_quit();
}

void GtkBackend::post(std::function<void()> job) {
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted_job, new std::function<void()>(std::move(job)),
                  &delete_posted_job);
}

NativeWindow* GtkBackend::find(WindowId id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

NativeWindow* GtkBackend::find(WebKitWebView* view) {
  for (auto& [id, window] : windows_) {
    if (window->view() == view) return window.get();
  }
  return nullptr;
}

std::uint64_t GtkBackend::begin_request(WebKitWebView* requesting) {
  const std::uint64_t token = next_request_token_++;
  requests_[token] = requesting;
  return token;
}

void GtkBackend::end_request(std::uint64_t token) {
  requests_.erase(token);
}

WebKitWebView* GtkBackend::requesting_view(std::uint64_t token) const {
  auto it = requests_.find(token);
  return it == requests_.end() ? nullptr : it->second;
}

Result<WindowId, BackendError> GtkBackend::create_window(WindowSpec spec) {
  if (!context_) return BackendError{BackendErrorKind::kCreateFailed, "the backend is not started"};
  WebKitWebView* related = nullptr;
  if (spec.settings.related) related = requesting_view(spec.settings.related->token);
  const WindowId id = next_window_id_++;
  auto window = std::make_unique<NativeWindow>(*this, id, std::move(spec));
  if (auto built = window->build(related); !built.ok()) return built.error();
  NativeWindow& created = *window;
  windows_.emplace(id, std::move(window));
  created.show_when_ready();
  return id;
}

void GtkBackend::window_destroyed(WindowId id) {
  auto it = windows_.find(id);
  if (it == windows_.end()) return;
  host_->window_closing(id, it->second->state());
  it->second->detach();
  // Signal emission on the dying widgets is still under way: free the window from an idle.
  closed_.push_back(std::move(it->second));
  windows_.erase(it);
  if (!reap_source_) {
    reap_source_ = g_idle_add(
        [](gpointer self) -> gboolean {
          auto* backend = static_cast<GtkBackend*>(self);
          backend->reap_source_ = 0;
          backend->closed_.clear();
          return G_SOURCE_REMOVE;
        },
        this);
  }
  host_->window_closed(id);
}

Result<Unit, BackendError> GtkBackend::navigate(WindowId id, const std::string& url) {
  NativeWindow* window = find(id);
  if (!window) return no_such_window(id);
  webkit_web_view_load_uri(window->view(), url.c_str());
  return Unit{};
}

Result<Unit, BackendError> GtkBackend::unminimize(WindowId id) {
  NativeWindow* window = find(id);
  if (!window) return no_such_window(id);
  gtk_window_deiconify(window->window());
  return Unit{};
}

Result<Unit, BackendError> GtkBackend::show(WindowId id) {
  NativeWindow* window = find(id);
  if (!window) return no_such_window(id);
  gtk_widget_show_all(GTK_WIDGET(window->window()));
  return Unit{};
}

Result<Unit, BackendError> GtkBackend::focus(WindowId id) {
  NativeWindow* window = find(id);
  if (!window) return no_such_window(id);
  gtk_window_present_with_time(window->window(), gtk_get_current_event_time());
  gtk_widget_grab_focus(GTK_WIDGET(window->view()));
  return Unit{};
}

Result<Unit, BackendError> GtkBackend::close(WindowId id) {
  NativeWindow* window = find(id);
  if (!window) return no_such_window(id);
  window->close();
  return Unit{};
}

Result<bool, BackendError> GtkBackend::is_focused(WindowId id) {
  NativeWindow* window = find(id);
  if (!window) return no_such_window(id);
  return static_cast<bool>(gtk_window_is_active(window->window()));
}

Result<Unit, BackendError> GtkBackend::start_dragging(WindowId id) {
  NativeWindow* window = find(id);
  if (!window) return no_such_window(id);
  return window->begin_move_drag();
}

Result<Unit, BackendError> GtkBackend::toggle_maximize(WindowId id) {
  NativeWindow* window = find(id);
  if (!window) return no_such_window(id);
  if (gtk_window_is_maximized(window->window())) {
    gtk_window_unmaximize(window->window());
  } else {
    gtk_window_maximize(window->window());
  }
  return Unit{};
}

Result<Unit, BackendError> GtkBackend::set_background_color(WindowId id, Rgba color) {
  NativeWindow* window = find(id);
  if (!window) return no_such_window(id);
  window->set_background(color);
  return Unit{};
}

Result<WindowState, BackendError> GtkBackend::window_state(WindowId id) {
  NativeWindow* window = find(id);
  if (!window) return no_such_window(id);
  return window->state();
}

Result<Unit, BackendError> GtkBackend::place(WindowId id, const WindowPlacement& placement) {
  NativeWindow* window = find(id);
  if (!window) return no_such_window(id);
  window->place(placement);
  return Unit{};
}

std::vector<MonitorArea> GtkBackend::monitor_work_areas() {
  std::vector<MonitorArea> areas;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return areas;
  const auto area_of = [](GdkMonitor* monitor) {
    GdkRectangle work{};
    // GDK gives the work area in application pixels, which are our logical units.
    gdk_monitor_get_workarea(monitor, &work);
    return MonitorArea{{static_cast<double>(work.x), static_cast<double>(work.y)},
                       {static_cast<double>(work.width), static_cast<double>(work.height)}};
  };
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (primary) areas.push_back(area_of(primary));
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor && monitor != primary) areas.push_back(area_of(monitor));
  }
  return areas;
}

Result<Unit, BackendError> GtkBackend::open_uri(std::string_view uri) {
  return launch_default_for_uri(uri);
}

Result<Unit, BackendError> GtkBackend::reveal_file(std::string_view abs_path) {
  // The startup id is taken through a window of ours on the screen, the active one first.
  GtkWindow* shown = nullptr;
  for (auto& [id, window] : windows_) {
    if (!gtk_widget_get_realized(GTK_WIDGET(window->window()))) continue;
    if (!shown || gtk_window_is_active(window->window())) shown = window->window();
  }
  return show_item_in_folder(abs_path, startup_id_now(shown));
}

// ---------------------------------------------------------------------------------------------
// Local pages

void GtkBackend::on_local_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkBackend*>(self)->serve_local_request(request);
}

void GtkBackend::serve_local_request(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto page = host_->local_page(uri ? uri : "");
  if (!page) {
    // Unknown address: "404 Not Found" with no body.
    auto empty = adopt_object(g_memory_input_stream_new());
    auto response = adopt_object(webkit_uri_scheme_response_new(empty.get(), 0));
    webkit_uri_scheme_response_set_status(response.get(), 404, "Not Found");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    return;
  }

  const gsize size = page->bytes.size();
  BytesRef data = make_bytes(page->bytes.data(), size);
  auto stream = adopt_object(g_memory_input_stream_new_from_bytes(data.get()));
  auto response = adopt_object(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  const std::string& content_type = page->mime_type;
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // Pages read the type from the headers too (fetch, XMLHttpRequest).
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  soup_message_headers_replace(headers, "Content-Length", std::to_string(size).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // Takes it over.
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

Result<Unit, BackendError> GtkBackend::show_message_dialog(MessageDialogSpec dialog,
                                                           std::optional<WindowId> parent,
                                                           std::function<void(bool)> answered) {
  GtkWindow* parent_window = nullptr;
  if (parent) {
    NativeWindow* window = find(*parent);
    if (window) parent_window = window->window();
  }
  gtk::show_message_dialog(dialog, parent_window, std::move(answered));
  return Unit{};
}

Result<HttpResponse, BackendError> GtkBackend::http_request(const HttpRequest& request) {
  return send_http_request(request);
}

}  // namespace tarp::gtk
