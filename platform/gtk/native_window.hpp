// One window of the GTK backend: a GtkWindow with one WebKitWebView, its page scripts and
// page-command bridge in an isolated script world, its navigation decisions and its geometry.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gobject.hpp"
#include "tarp/backend/backend.hpp"

namespace tarp::gtk {

using backend::BackendError;
using backend::BackendErrorKind;
using backend::WindowSpec;

class GtkBackend;

// The last press of a mouse button in a window, kept so that a page's request to move the
// window can start the move from that press while the button is still held.
struct ButtonPress {
  guint button = 0;
  double x_root = 0;
  double y_root = 0;
  guint32 time = 0;
  bool held = false;
};

// One window and its web view. Owned by the backend from creation until its GtkWindow is
// destroyed; signal handlers are disconnected before it goes, so none outlives it.
class NativeWindow {
 public:
  NativeWindow(GtkBackend& backend, WindowId id, WindowSpec spec);
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  // Makes the widgets. `related` is the requesting view of a page's window request, or null.
  Result<Unit, BackendError> build(WebKitWebView* related);
  // Shows the window now, unless it waits for the engine's "ready-to-show".
  void show_when_ready();

  WindowId id() const { return id_; }
  const WindowSpec& spec() const { return spec_; }
  GtkWindow* window() const { return GTK_WINDOW(window_.get()); }
  WebKitWebView* view() const { return view_.get(); }
  // The token of the page request this window's view was made for (0: none).
  std::uint64_t related_token() const { return related_token_; }

  void set_background(Rgba color);
  Result<Unit, BackendError> begin_move_drag();
  // The geometry and state now; once the window is closing, what it had last.
  WindowState state();
  void place(const WindowPlacement& placement);
  // Keeps the state the window has now as its last: called before the window goes from the
  // screen, since a window being destroyed is hidden first.
  void remember_closing_state();
  // Closes the window after keeping its last state.
  void close();
  // Disconnects every handler of ours; called when the window is being destroyed.
  void detach();

 private:
  void install_scripts();
  void connect_signals();
  void load_start_page();

  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void on_ready_to_show(WebKitWebView* view, gpointer self);
  static void on_view_close(WebKitWebView* view, gpointer self);
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* failing_uri,
                                 GError* error, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean on_touch(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);

  bool decide_navigation(WebKitNavigationPolicyDecision* decision);
  bool decide_response(WebKitResponsePolicyDecision* decision);
  void load_in_sub_frame_only(const char* uri, std::uint64_t token);
  std::optional<std::uint64_t> take_sub_frame_only(std::string_view uri);
  void main_frame_cancelled(std::string_view uri);
  GtkWidget* create_related(WebKitNavigationAction* action);
  void apply_requested_geometry();
  void handle_page_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void read_geometry();

  // The size and place of the window in its normal state (neither maximised, full screen nor
  // minimised), in logical units.
  struct NormalGeometry {
    LogicalSize size;
    LogicalPosition position;
    friend bool operator==(const NormalGeometry&, const NormalGeometry&) = default;
  };

  GtkBackend& backend_;
  WindowId id_;
  WindowSpec spec_;
  ObjectRef<GtkWidget> window_;
  ObjectRef<WebKitWebView> view_;
  ObjectRef<WebKitUserContentManager> content_;
  ObjectRef<WebKitSettings> settings_;
  ObjectRef<GtkCssProvider> css_;
  // Loads that only a sub-frame may make, by address, with the core's token, until their frame
  // is known; and the main frame's loads among them whose response was refused (when the
  // extension did not stop them first), whose failure then shows no error page.
  static constexpr std::size_t kMaxSubFrameOnly = 64;
  std::deque<std::pair<std::string, std::uint64_t>> sub_frame_only_;
  std::deque<std::string> cancelled_;
  std::uint64_t related_token_ = 0;
  bool awaiting_ready_ = false;
  bool detached_ = false;
  ButtonPress last_press_;
  NormalGeometry normal_;
  // The last normal geometries with the monotonic time (µs) they came at, oldest first.
  std::deque<std::pair<gint64, NormalGeometry>> normal_history_;
  LogicalPosition position_;
  // Where the window goes when it is first restored, for a window first shown maximised or
  // full screen at a given place; cleared then.
  std::optional<LogicalPosition> restore_to_;
  GdkWindowState flags_ = GdkWindowState(0);
  std::optional<WindowState> closing_state_;
};

}  // namespace tarp::gtk
