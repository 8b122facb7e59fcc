// The interface between the platform core and a desktop backend module.
//
// The core loads the backend module ("libtarp-gtk.so", beside the program) with dlopen only
// after the plugins are set up, so a start that ends during set-up never loads the toolkit.
// The module exports one function, `tarp_create_backend`, that makes its `Backend`.
//
// Threads: every `Backend` method except `post` and `http_request` is called on the main thread
// (the thread that calls `init` and `run`), and every `Host` method is called there too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarp/app.hpp"
#include "tarp/http.hpp"
#include "tarp/result.hpp"
#include "tarp/url.hpp"
#include "tarp/window.hpp"

namespace tarp::backend {

using tarp::DownloadStage;
using tarp::HttpRequest;
using tarp::HttpResponse;
using tarp::LogicalPosition;
using tarp::LogicalSize;
using tarp::MessageDialogSpec;
using tarp::PopupDecision;
using tarp::PopupFeatures;
using tarp::RelatedView;
using tarp::Rgba;
using tarp::WindowId;

enum class BackendErrorKind {
  kInitFailed,    // The toolkit could not start (no display, ...).
  kNoSuchWindow,  // The window id is not (or no longer) known.
  kCreateFailed,  // A window or web view could not be made.
  kNotPossible,   // The operation cannot be done now (no button held for a drag, ...).
  kFailed,        // Anything else; the message says what.
};
using BackendError = Error<BackendErrorKind>;

// Everything the backend needs to make one window with its web view.
struct WindowSpec {
  std::string label;           // Also the X11 window role.
  std::string start_url;       // Full address text ("tarp://tarp.localhost/index.html").
  bool load_start_url = true;  // False when the related view loads the request itself.
  std::string title;
  LogicalSize inner_size;
  LogicalSize min_size;  // 0 × 0: no minimum.
  std::optional<LogicalPosition> position;
  Rgba background;         // Window and web view.
  std::string user_agent;  // Empty: the engine's default.
  // Main-world scripts for the top frame at document start, in this order: the plugins'
  // scripts, then the window's own. The backend injects its own scripts before them: the
  // page-command bridge (`window.__TARP__.invoke`) and the drag-area script.
  std::vector<std::string> page_scripts;
  // Asked for main-frame navigations only, the first load included. Always set.
  std::function<bool(const Url&)> on_navigation;
  // Asked for each window request of the page. Always set. When it returns `create`, the
  // decision's window was built from a spec whose `related` is this request's token, and the
  // backend hands that window's web view to the engine as the new view.
  std::function<PopupDecision(Url, PopupFeatures)> on_new_window;
  // Asked at each stage of each download; false for DownloadRequested cancels it. Always set.
  std::function<bool(WindowId, DownloadStage&)> on_download;
  // The requesting web view of a page's window request (token from its PopupFeatures).
  std::optional<RelatedView> related;
};

// What the core offers the backend. All calls on the main thread.
class Host {
 public:
  virtual ~Host() = default;

  // The window was closed by the user or by `close`; its id is dead from now on.
  virtual void window_closed(WindowId id) = 0;

  // The event loop is running: the core runs the setup hook here. Called once.
  virtual void ready() = 0;

  // A page command from the top frame of a window's page: the command key, the arguments as
  // JSON text ("null" or "" when none) and the address of the top-level page. `reply` must be
  // called exactly once, on the main thread: ok with JSON text, or not ok with an error
  // message that rejects the page's promise.
  virtual void page_command(WindowId id, std::string command, std::string json_args,
                            std::string page_url,
                            std::function<void(bool ok, std::string json_or_error)> reply) = 0;

  // The decoded bytes of an embedded asset by key ("/index.html"), or nothing.
  virtual std::optional<std::vector<std::uint8_t>> read_asset(std::string_view key) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Starts the toolkit. `host` outlives the backend.
  virtual Result<Unit, BackendError> init(Host& host) = 0;
  // Runs the event loop until `quit`; calls `host.ready()` once the loop runs.
  virtual void run() = 0;
  virtual void quit() = 0;
  // Thread-safe: runs `job` on the main thread, from the event loop.
  virtual void post(std::function<void()> job) = 0;

  virtual Result<WindowId, BackendError> create_window(WindowSpec spec) = 0;
  virtual Result<Unit, BackendError> navigate(WindowId id, const std::string& url) = 0;
  virtual Result<Unit, BackendError> unminimize(WindowId id) = 0;
  virtual Result<Unit, BackendError> show(WindowId id) = 0;
  virtual Result<Unit, BackendError> focus(WindowId id) = 0;
  // Closes the window; `Host::window_closed` follows.
  virtual Result<Unit, BackendError> close(WindowId id) = 0;
  virtual Result<bool, BackendError> is_focused(WindowId id) = 0;
  // Starts moving the window with the pointer, from the last button press, only while that
  // button is still held.
  virtual Result<Unit, BackendError> start_dragging(WindowId id) = 0;
  virtual Result<Unit, BackendError> toggle_maximize(WindowId id) = 0;
  virtual Result<Unit, BackendError> set_background_color(WindowId id, Rgba color) = 0;

  // Hands `uri` to the system's default handler for its scheme. Synchronous.
  virtual Result<Unit, BackendError> open_uri(std::string_view uri) = 0;
  // Shows the file at `abs_path` selected in its folder.
  virtual Result<Unit, BackendError> reveal_file(std::string_view abs_path) = 0;

  // Shows a message dialog without waiting for it, modal to `parent` when given. `answered`
  // is called once, on the main thread, when the dialog closes: true for the confirming
  // button, false for any other way of closing. An error means no dialog was shown and
  // `answered` is never called.
  virtual Result<Unit, BackendError> show_message_dialog(MessageDialogSpec dialog,
                                                         std::optional<WindowId> parent,
                                                         std::function<void(bool)> answered) {
    (void)dialog;
    (void)parent;
    (void)answered;
    return BackendError{BackendErrorKind::kFailed, "this backend shows no dialogs"};
  }

  // Performs one HTTP exchange and gives the whole response. Thread-safe and blocking: called
  // from threads other than the main thread, never from the main thread itself.
  virtual Result<HttpResponse, BackendError> http_request(const HttpRequest& request) {
    (void)request;
    return BackendError{BackendErrorKind::kFailed, "this backend has no HTTP client"};
  }
};

// Makes the backend, or explains why not. The default loads the module beside the program.
using BackendLoader = std::function<Result<std::unique_ptr<Backend>, BackendError>()>;

// Loads "libtarp-gtk.so" from the folder of /proc/self/exe and calls its factory.
Result<std::unique_ptr<Backend>, BackendError> load_backend_module();

// `build_application` with another way of making the backend (tests use a fake one).
[[nodiscard]] Result<Application, AppError> build_application_with(AppBuilder&& builder,
                                                                   AppContext&& context,
                                                                   BackendLoader loader);

}  // namespace tarp::backend

// The one symbol a backend module exports. The caller owns the result (delete it).
extern "C" tarp::backend::Backend* tarp_create_backend();
