#include "native_window.hpp"

#include <libsoup/soup.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "bridge_world.hpp"
#include "compat.hpp"
#include "gtk_backend.hpp"
#include "web_process/messages.hpp"

namespace tarp::gtk {

namespace {

// The script world of the page-command bridge's isolated half. Page scripts never run in it,
// and the native message handler exists only there.
constexpr const char* kBridgeWorldName = "tarp";
constexpr const char* kMessageHandler = "tarp";

void add_script(WebKitUserContentManager* content, std::string_view source, const char* world) {
  const std::string text(source);
  auto script = UserScriptRef::adopt(
      world
          ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr)
          : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

int logical(double value) {
  return static_cast<int>(std::lround(value));
}

constexpr auto kAwayStates = static_cast<GdkWindowState>(
    GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED);
constexpr auto kEnlargedStates =
    static_cast<GdkWindowState>(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);

// How long before a report of "maximised" or "full screen" a change of the normal geometry is
// taken for the window manager's resize to that state (it may come first).
constexpr gint64 kStateSettleMicros = 300 * 1000;
constexpr std::size_t kNormalHistory = 8;

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return false;
  GlibString disposition;
  GHashTable* params = nullptr;
  if (!soup_message_headers_get_content_disposition(headers, disposition.out(), &params)) {
    return false;
  }
  const auto owned_params = HashTableRef::adopt(params);
  return disposition && g_ascii_strcasecmp(disposition.get(), "attachment") == 0;
}

// The engine's reply to one page command. Answered exactly once: when the host never answers,
// the page's promise is rejected as the reply goes away.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string command)
      : reply_(ScriptReplyRef::share(reply)),
        context_(ObjectRef<JSCContext>::share(context)),
        command_(std::move(command)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!answered_) reject("the command " + command_ + " got no answer");
  }

  void send(Result<nlohmann::json, BoxedError> answer) {
    if (answered_) return;
    if (!answer) return reject(answer.error().message());
    // A handler's text that is not UTF-8 has no JSON form: the call fails.
    std::string json;
    try {
      json = answer.value().dump();
    } catch (const nlohmann::json::exception& e) {
      return reject("command " + command_ + " failed: " + e.what());
    }
    // As text, which the isolated half parses: a script object handed back to the engine
    // reaches the page with its members in another order.
    auto value = adopt_object(jsc_value_new_string(context_.get(), json.c_str()));
    answered_ = true;
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

 private:
  void reject(const std::string& message) {
    if (answered_) return;
    answered_ = true;
    webkit_script_message_reply_return_error_message(reply_.get(), message.c_str());
  }

  ScriptReplyRef reply_;
  ObjectRef<JSCContext> context_;
  std::string command_;
  bool answered_ = false;
};

}  // namespace

NativeWindow::NativeWindow(GtkBackend& backend, WindowId id, WindowSpec spec)
    : backend_(backend), id_(id), spec_(std::move(spec)) {}

NativeWindow::~NativeWindow() {
  detach();
}

Result<Unit, BackendError> NativeWindow::build(WebKitWebView* related) {
  const WindowSettings& wanted = spec_.settings;
  content_ = adopt_object(webkit_user_content_manager_new());
  settings_ = adopt_object(webkit_settings_new());
  if (!wanted.user_agent.empty()) {
    webkit_settings_set_user_agent(settings_.get(), wanted.user_agent.c_str());
  }
  // As in every browser, a page opens a window only from a user gesture (a click, a key); the
  // engine drops the rest before they reach the new-window handler.
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);
  install_scripts();

  g_signal_connect(content_.get(), "script-message-with-reply-received::tarp",
                   G_CALLBACK(&NativeWindow::on_script_message), this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content_.get(), kMessageHandler, kBridgeWorldName)) {
    return BackendError{BackendErrorKind::kCreateFailed,
                        "the page-command handler could not be registered"};
  }

  view_ = adopt_object(
      compat::new_web_view(backend_.context(), content_.get(), settings_.get(), related));
  if (!view_) return BackendError{BackendErrorKind::kCreateFailed, "no web view could be made"};
  if (related) {
    related_token_ = wanted.related->token;
    awaiting_ready_ = true;
  }

  // GTK owns toplevel windows; this reference keeps the pointer valid until we let go.
  window_ = ObjectRef<GtkWidget>::share(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = this->window();
  gtk_window_set_title(window, wanted.title.c_str());
  gtk_window_set_role(window, wanted.label.c_str());
  // GTK sizes are logical units; the default size is the client area.
  gtk_window_set_default_size(window, std::max(1, logical(wanted.inner_size.width)),
                              std::max(1, logical(wanted.inner_size.height)));
  if (wanted.min_size.width > 0 || wanted.min_size.height > 0) {
    // The minimum of the web view is the window's minimum client area.
    gtk_widget_set_size_request(GTK_WIDGET(view_.get()),
                                wanted.min_size.width > 0 ? logical(wanted.min_size.width) : -1,
                                wanted.min_size.height > 0 ? logical(wanted.min_size.height) : -1);
  }
  if (wanted.position) {
    gtk_window_move(window, logical(wanted.position->x), logical(wanted.position->y));
  }
  // States set before the window is first shown are how it appears, without a visible jump.
  gtk_window_set_decorated(window, wanted.decorated);
  if (wanted.maximized) gtk_window_maximize(window);
  if (wanted.fullscreen) gtk_window_fullscreen(window);
  normal_.size = {static_cast<double>(std::max(1, logical(wanted.inner_size.width))),
                  static_cast<double>(std::max(1, logical(wanted.inner_size.height)))};
  normal_.position = wanted.position.value_or(LogicalPosition{});
  normal_history_.assign(1, {0, normal_});
  position_ = normal_.position;
  if (wanted.position && (wanted.maximized || wanted.fullscreen)) restore_to_ = normal_.position;
  set_background(wanted.background);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_.get()));
  connect_signals();
  return Unit{};
}

void NativeWindow::install_scripts() {
  WebKitUserContentManager* content = content_.get();
  // The isolated half first: the main-world half of the bridge, among the page scripts, finds
  // it at document start.
  add_script(content, kBridgeWorldScript, kBridgeWorldName);
  for (const std::string& script : spec_.settings.page_scripts)
    add_script(content, script, nullptr);
}

void NativeWindow::connect_signals() {
  WebKitWebView* view = view_.get();
  g_signal_connect(view, "decide-policy", G_CALLBACK(&NativeWindow::on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(&NativeWindow::on_create), this);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(&NativeWindow::on_ready_to_show), this);
  g_signal_connect(view, "close", G_CALLBACK(&NativeWindow::on_view_close), this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(&NativeWindow::on_script_dialog), this);
  g_signal_connect(view, "user-message-received", G_CALLBACK(&NativeWindow::on_user_message), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(&NativeWindow::on_load_failed), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(&NativeWindow::on_button_press), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(&NativeWindow::on_button_release),
                   this);
  g_signal_connect(view, "key-press-event", G_CALLBACK(&NativeWindow::on_key_press), this);
  g_signal_connect(view, "touch-event", G_CALLBACK(&NativeWindow::on_touch), this);
  g_signal_connect(window_.get(), "destroy", G_CALLBACK(&NativeWindow::on_destroy), this);
  // Before GTK's own handler, which ends the emission. GDK has taken the new size over by then.
  g_signal_connect(window_.get(), "configure-event", G_CALLBACK(&NativeWindow::on_configure), this);
  g_signal_connect(window_.get(), "window-state-event", G_CALLBACK(&NativeWindow::on_window_state),
                   this);
  g_signal_connect(window_.get(), "delete-event", G_CALLBACK(&NativeWindow::on_delete), this);
}

void NativeWindow::show_when_ready() {
  // A view made for a page's window request is loaded by the engine and shown on its
  // "ready-to-show"; any other window shows and loads its start address now.
  if (awaiting_ready_) return;
  // The load first: it starts the web process, which then starts up while the window is
  // realised and mapped. The window reaches the screen at the same moment either way, when
  // the main loop next flushes the display.
  if (spec_.load_start_url || related_token_ == 0) load_start_page();
  gtk_widget_show_all(GTK_WIDGET(window()));
}

void NativeWindow::load_start_page() {
  // A built-in start page is handed to the view with its own address as the base, so the
  // document has the same address, origin and secure context and its subresources still come
  // through the local scheme. Served through the scheme instead, the web process would wait
  // for the UI main thread just when that thread is busiest with the new window. What is
  // not a built-in HTML page (an unknown one gets the scheme's 404) loads as usual.
  if (auto page = backend_.host().local_page(spec_.start_url);
      page && page->mime_type == "text/html") {
    BytesRef data = make_bytes(page->bytes.data(), page->bytes.size());
    webkit_web_view_load_bytes(view_.get(), data.get(), "text/html", nullptr,
                               spec_.start_url.c_str());
    return;
  }
  webkit_web_view_load_uri(view_.get(), spec_.start_url.c_str());
}

// ---------------------------------------------------------------------------------------------
// Geometry and state

void NativeWindow::read_geometry() {
  // Only a window on the screen tells where it is; a hidden one reports what it was asked for.
  if (!gtk_widget_get_mapped(GTK_WIDGET(window()))) return;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window()));
  if (!surface) return;
  flags_ = gdk_window_get_state(surface);
  gint x = 0;
  gint y = 0;
  gint width = 0;
  gint height = 0;
  gtk_window_get_position(window(), &x, &y);
  gtk_window_get_size(window(), &width, &height);
  position_ = {static_cast<double>(x), static_cast<double>(y)};
  if (flags_ & kAwayStates) return;
  const NormalGeometry now{{static_cast<double>(width), static_cast<double>(height)}, position_};
  if (now == normal_) return;
  normal_ = now;
  normal_history_.emplace_back(g_get_monotonic_time(), now);
  if (normal_history_.size() > kNormalHistory) normal_history_.pop_front();
}

WindowState NativeWindow::state() {
  if (closing_state_) return *closing_state_;
  read_geometry();
  WindowState state;
  state.inner_size = normal_.size;
  state.normal_position = normal_.position;
  state.position = (flags_ & kAwayStates) ? position_ : normal_.position;
  state.maximized = (flags_ & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  state.fullscreen = (flags_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  state.minimized = (flags_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
  state.visible = gtk_widget_get_visible(GTK_WIDGET(window()));
  state.decorated = gtk_window_get_decorated(window());
  return state;
}

void NativeWindow::remember_closing_state() {
  if (!closing_state_ && gtk_widget_get_visible(GTK_WIDGET(window()))) closing_state_ = state();
}

void NativeWindow::close() {
  remember_closing_state();
  // "destroy" reports the close to the host before this returns.
  gtk_widget_destroy(GTK_WIDGET(window()));
}

void NativeWindow::place(const WindowPlacement& placement) {
  GtkWindow* window = this->window();
  // Out of full screen and maximised first, so that a size and place apply to the normal state.
  if (placement.fullscreen && !*placement.fullscreen) gtk_window_unfullscreen(window);
  if (placement.maximized && !*placement.maximized) gtk_window_unmaximize(window);
  if (placement.inner_size) {
    gtk_window_resize(window, std::max(1, logical(placement.inner_size->width)),
                      std::max(1, logical(placement.inner_size->height)));
  }
  if (placement.position) {
    gtk_window_move(window, logical(placement.position->x), logical(placement.position->y));
  }
  if (placement.decorated) gtk_window_set_decorated(window, *placement.decorated);
  if (placement.maximized && *placement.maximized) gtk_window_maximize(window);
  if (placement.fullscreen && *placement.fullscreen) gtk_window_fullscreen(window);
}

gboolean NativeWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  static_cast<NativeWindow*>(self)->read_geometry();
  return FALSE;
}

gboolean NativeWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  if ((event->changed_mask & kEnlargedStates) && (event->new_window_state & kEnlargedStates)) {
    // The window manager may move and resize the window to maximise it before it says so:
    // the geometries of the last moments are not normal ones. The normal geometry is the last
    // one from before, or the first one known.
    auto& history = window->normal_history_;
    const gint64 settled = g_get_monotonic_time() - kStateSettleMicros;
    while (history.size() > 1 && history.back().first > settled) history.pop_back();
    window->normal_ = history.back().second;
  }
  window->flags_ = event->new_window_state;
  if ((event->changed_mask & kEnlargedStates) && !(event->new_window_state & kEnlargedStates) &&
      window->restore_to_) {
    // The first restore of a window that was first shown maximised or full screen. Some
    // window managers (xfwm4) took the place it was shown with for the frame of that state,
    // which is thinner than the normal one, and now put the normal frame off by the
    // difference. Moved once more, the frame goes where the window was left.
    const LogicalPosition place = *window->restore_to_;
    window->restore_to_.reset();
    window->normal_.position = place;
    gtk_window_move(window->window(), logical(place.x), logical(place.y));
  }
  return FALSE;
}

gboolean NativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  // The user or the window manager closes the window; GTK destroys it next.
  static_cast<NativeWindow*>(self)->remember_closing_state();
  return FALSE;
}

void NativeWindow::detach() {
  if (detached_) return;
  detached_ = true;
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
  if (window_) g_signal_handlers_disconnect_by_data(window_.get(), this);
  if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
}

void NativeWindow::set_background(Rgba color) {
  spec_.settings.background = color;
  const GdkRGBA rgba{color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a / 255.0};
  if (color.a < 255 && !gtk_widget_get_realized(GTK_WIDGET(window()))) {
    // Translucency needs a visual with alpha, chosen before the window is realised.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_window_get_screen(window()))) {
      gtk_widget_set_visual(GTK_WIDGET(window()), visual);
      gtk_widget_set_app_paintable(GTK_WIDGET(window()), TRUE);
    }
  }
  if (view_) webkit_web_view_set_background_color(view_.get(), &rgba);

  if (!css_) {
    css_ = adopt_object(gtk_css_provider_new());
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window())),
                                   GTK_STYLE_PROVIDER(css_.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  char css[96];
  g_snprintf(css, sizeof css, "window { background-color: rgba(%u, %u, %u, %.4f); }",
             unsigned{color.r}, unsigned{color.g}, unsigned{color.b}, color.a / 255.0);
  gtk_css_provider_load_from_data(css_.get(), css, -1, nullptr);
}

Result<Unit, BackendError> NativeWindow::begin_move_drag() {
  if (!last_press_.held) {
    return BackendError{BackendErrorKind::kNotPossible, "no mouse button is held in the window"};
  }
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window()));
  if (!surface) return BackendError{BackendErrorKind::kNotPossible, "the window is not shown"};
  // The press may have ended between the page's request and now.
  if (last_press_.button >= 1 && last_press_.button <= 5) {
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
    GdkModifierType mask{};
    gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &mask);
    const guint button_mask = GDK_BUTTON1_MASK << (last_press_.button - 1);
    if (!(mask & button_mask)) {
      last_press_.held = false;
      return BackendError{BackendErrorKind::kNotPossible, "the mouse button was released"};
    }
  }
  gtk_window_begin_move_drag(window(), static_cast<gint>(last_press_.button),
                             logical(last_press_.x_root), logical(last_press_.y_root),
                             last_press_.time);
  // The window manager has the pointer now; the release will not reach the view.
  last_press_.held = false;
  return Unit{};
}

// ---------------------------------------------------------------------------------------------
// Signals

gboolean NativeWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return window->decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // The engine follows with "create", where the new-window handler decides; deciding here
      // as well would ask twice for one link.
      webkit_policy_decision_use(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return window->decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  return FALSE;
}

bool NativeWindow::decide_navigation(WebKitNavigationPolicyDecision* decision) {
  using Kind = backend::NavigationAnswer::Kind;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || !spec_.on_navigation) {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
  }
  backend::NavigationRequest request{uri,
                                     webkit_navigation_action_is_user_gesture(action) != FALSE};
  const backend::NavigationAnswer answer = spec_.on_navigation(request);
  switch (answer.kind) {
    case Kind::kLoad:
      webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
      break;
    case Kind::kCancel:
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
      break;
    case Kind::kLoadInSubFrameOnly:
      load_in_sub_frame_only(uri, answer.token);
      webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
      break;
  }
  return true;
}

// The engine asks the navigation policy of every frame without saying which frame it is for.
// A load that only a sub-frame may make goes on; the web-process extension cancels it before
// its request leaves when it is the main frame's, and says so. Should the extension not be
// there, the main frame's response is refused instead, before anything of it is shown.
void NativeWindow::load_in_sub_frame_only(const char* uri, std::uint64_t token) {
  if (sub_frame_only_.size() >= kMaxSubFrameOnly) sub_frame_only_.pop_front();
  sub_frame_only_.emplace_back(uri, token);
  webkit_web_view_send_message_to_page(
      view_.get(),
      webkit_user_message_new(web_process::kMainFrameRefused, g_variant_new_string(uri)), nullptr,
      nullptr, nullptr);
}

std::optional<std::uint64_t> NativeWindow::take_sub_frame_only(std::string_view uri) {
  for (auto it = sub_frame_only_.begin(); it != sub_frame_only_.end(); ++it) {
    if (it->first == uri) {
      const std::uint64_t token = it->second;
      sub_frame_only_.erase(it);
      return token;
    }
  }
  return std::nullopt;
}

void NativeWindow::main_frame_cancelled(std::string_view uri) {
  // Its load fails under the extension's stand-in address, which shows no error page.
  if (auto token = take_sub_frame_only(uri)) spec_.on_frame_known(*token, true);
}

bool NativeWindow::decide_response(WebKitResponsePolicyDecision* decision) {
  const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
  const char* uri =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  if (auto token = take_sub_frame_only(uri ? uri : "")) {
    if (main_frame) {
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
      if (cancelled_.size() >= kMaxSubFrameOnly) cancelled_.pop_front();
      cancelled_.emplace_back(uri);
      spec_.on_frame_known(*token, true);
      return true;
    }
    spec_.on_frame_known(*token, false);
  }
  if (!main_frame) return false;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  // What the view cannot show, or what the server marks as an attachment, is a download;
  // otherwise the engine would drop it silently.
  if (is_attachment(response) ||
      !webkit_response_policy_decision_is_mime_type_supported(decision)) {
    webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
    return true;
  }
  return false;
}

GtkWidget* NativeWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  return static_cast<NativeWindow*>(self)->create_related(action);
}

GtkWidget* NativeWindow::create_related(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!spec_.on_new_window) return nullptr;

  // The size and position that a page asks for are known only at "ready-to-show"; the new
  // window applies them then.
  const std::uint64_t token = backend_.begin_request(view_.get());
  PopupFeatures features;
  features.related = RelatedView{token};
  // window.open() and window.open("") ask for a blank window.
  PopupDecision decision =
      spec_.on_new_window(uri && *uri ? uri : "about:blank", std::move(features));
  backend_.end_request(token);

  NativeWindow* created = decision.allowed() ? backend_.find(decision.window()->id()) : nullptr;
  if (!created || created->related_token() != token) return nullptr;
  // The engine adds a reference of its own to the view it is given (measured), despite the
  // signal's "transfer full" note; handing it one more would leak the view.
  return GTK_WIDGET(created->view());
}

void NativeWindow::on_ready_to_show(WebKitWebView*, gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  if (!window->awaiting_ready_) return;
  window->awaiting_ready_ = false;
  if (!window->spec_.settings.keep_geometry) window->apply_requested_geometry();
  gtk_widget_show_all(GTK_WIDGET(window->window()));
}

void NativeWindow::apply_requested_geometry() {
  // The engine reports the window's current frame for every value the page left out, so a
  // value that differs from ours is one the page asked for.
  GdkRectangle requested{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view_.get()),
                                        &requested);
  gint width = 0;
  gint height = 0;
  gtk_window_get_default_size(window(), &width, &height);
  if (requested.width > 0 && requested.height > 0 &&
      (requested.width != width || requested.height != height)) {
    // The web view's size request keeps the minimum.
    gtk_window_set_default_size(window(), requested.width, requested.height);
  }
  gint x = 0;
  gint y = 0;
  gtk_window_get_position(window(), &x, &y);
  if (requested.x != x || requested.y != y) gtk_window_move(window(), requested.x, requested.y);
}

gboolean NativeWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  // The engine's own dialogs (alert, confirm and prompt of any frame, and the question before
  // a page unloads) are answered at once without showing anything: a page can neither hold
  // the window with them nor show text under the window's name. A confirmation is declined,
  // a prompt gives null (no text set), and a page may always be left.
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      break;
  }
  return TRUE;
}

gboolean NativeWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  if (g_strcmp0(webkit_user_message_get_name(message), web_process::kMainFrameCancelled) != 0) {
    return FALSE;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
    static_cast<NativeWindow*>(self)->main_frame_cancelled(
        g_variant_get_string(parameters, nullptr));
  }
  return TRUE;
}

gboolean NativeWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*,
                                      gpointer self) {
  // Only the main frame's loads fail here. One that only a sub-frame could make failed before
  // anything came back (no network, say): it was the main frame's all the same.
  auto* window = static_cast<NativeWindow*>(self);
  const std::string_view uri = failing_uri ? failing_uri : "";
  if (auto token = window->take_sub_frame_only(uri)) {
    window->spec_.on_frame_known(*token, true);
    return TRUE;
  }
  // A load cancelled on purpose shows no error page.
  if (uri == web_process::kCancelledAddress) return TRUE;
  auto& cancelled = window->cancelled_;
  for (auto it = cancelled.begin(); it != cancelled.end(); ++it) {
    if (*it == uri) {
      cancelled.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

void NativeWindow::on_view_close(WebKitWebView*, gpointer self) {
  // The page called window.close() and the engine allows it.
  static_cast<NativeWindow*>(self)->close();
}

// The view's own handlers, which pass input events on to the page, run after these: the core
// hears of the user's input before anything the page does with it.
gboolean NativeWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  // A double click also sends GDK_2BUTTON_PRESS: one press is one input.
  if (event->type == GDK_BUTTON_PRESS) {
    auto* window = static_cast<NativeWindow*>(self);
    window->last_press_ =
        ButtonPress{event->button, event->x_root, event->y_root, event->time, true};
    if (window->spec_.on_user_input) window->spec_.on_user_input();
  }
  return FALSE;
}

gboolean NativeWindow::on_key_press(GtkWidget*, GdkEventKey*, gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  if (window->spec_.on_user_input) window->spec_.on_user_input();
  return FALSE;
}

gboolean NativeWindow::on_touch(GtkWidget*, GdkEvent* event, gpointer self) {
  // A finger put down is one input, as a pressed button is.
  if (event->type == GDK_TOUCH_BEGIN) {
    auto* window = static_cast<NativeWindow*>(self);
    if (window->spec_.on_user_input) window->spec_.on_user_input();
  }
  return FALSE;
}

gboolean NativeWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto& press = static_cast<NativeWindow*>(self)->last_press_;
  if (event->button == press.button) press.held = false;
  return FALSE;
}

void NativeWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  window->backend_.window_destroyed(window->id());
}

gboolean NativeWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                         WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<NativeWindow*>(self)->handle_page_message(value, reply);
  return TRUE;
}

void NativeWindow::handle_page_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "malformed page command");
    return;
  }
  GlibString text(jsc_value_to_string(value));
  auto message = nlohmann::json::parse(text ? text.get() : "", nullptr, false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string() ||
      !message.contains("href") || !message["href"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "malformed page command");
    return;
  }
  std::string command = message["cmd"].get<std::string>();
  nlohmann::json args = message.contains("args") ? std::move(message["args"]) : nullptr;
  std::string page_url = message["href"].get<std::string>();

  // Core compares the page that sent the command with the one the view shows.
  const char* shown = webkit_web_view_get_uri(view_.get());
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), command);
  backend_.host().page_command(
      id(), std::move(command), std::move(args), std::move(page_url), shown ? shown : "",
      [pending](Result<nlohmann::json, BoxedError> answer) { pending->send(std::move(answer)); });
}

}  // namespace tarp::gtk
