// The interface between the platform core and a desktop backend module.
//
// The core loads the backend module (beside the program; its file name comes from the
// operating-system layer) only after the plugins are set up, so a start that ends during
// set-up never loads the toolkit. The module exports three functions: the version of this
// interface that it was built against, which the loader checks first; `tarp_create_backend`,
// which makes its `Backend`; and `tarp_destroy_backend`, which frees it in the module, with
// the module's own allocator.
//
// Threads: every `Backend` method except `post` and `http_request` is called on the main thread
// (the thread that calls `init` and `run`), and every `Host` method is called there too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tarp/app.hpp"
#include "tarp/context.hpp"
#include "tarp/http.hpp"
#include "tarp/plugin.hpp"
#include "tarp/result.hpp"
#include "tarp/window.hpp"

namespace tarp::backend {

using tarp::HttpRequest;
using tarp::HttpResponse;
using tarp::LogicalPosition;
using tarp::LogicalSize;
using tarp::MessageDialogSpec;
using tarp::MonitorArea;
using tarp::PopupDecision;
using tarp::PopupFeatures;
using tarp::RelatedView;
using tarp::Rgba;
using tarp::WindowIconSizesLoader;
using tarp::WindowId;
using tarp::WindowPlacement;
using tarp::WindowSettings;
using tarp::WindowState;

enum class BackendErrorKind {
  kInitFailed,    // The toolkit could not start (no display, ...).
  kNoSuchWindow,  // The window id is not (or no longer) known.
  kCreateFailed,  // A window or web view could not be made.
  kNotPossible,   // The operation cannot be done now (no button held for a drag, ...).
  kFailed,        // Anything else; the message says what.
};
using BackendError = Error<BackendErrorKind>;

// A navigation that the web view is about to start in one of the frames of a window's page.
// The engine does not say which frame: the backend tells the main frame's loads from the
// others only once their request is about to leave (see NavigationAnswer).
struct NavigationRequest {
  std::string url;  // The engine's address text; the core parses it.
  // A click or key press of the user started it, or the navigation that it redirects.
  bool user_gesture = false;
};

// One stage of one download as the backend reports it; the addresses are the engine's text,
// which the core parses.
struct DownloadRequest {
  std::string url;
  std::string destination;  // Proposed file path; the core's answer may change it.
};
struct DownloadEnd {
  std::string url;
  std::optional<std::string> path;  // Where the file was written, when known.
  bool success = false;
};
using DownloadReport = std::variant<DownloadRequest, DownloadEnd>;

// The core's answer to a NavigationRequest.
struct NavigationAnswer {
  enum class Kind {
    kLoad,    // The frame loads it.
    kCancel,  // Nothing loads.
    // A sub-frame loads it; the main frame does not. In the main frame the backend cancels the
    // load before anything of it is requested (or, failing that, before anything of it is
    // shown). Either way it then reports the frame with `on_frame_known(token, ...)`, once.
    kLoadInSubFrameOnly,
  };
  Kind kind = Kind::kCancel;
  std::uint64_t token = 0;  // For kLoadInSubFrameOnly.
};

// Everything the backend needs to make one window with its web view.
struct WindowSpec {
  // The finished settings: the label is also the X11 window role, and `page_scripts` the whole
  // list, of which the backend adds only the half of the bridge that reaches its engine's
  // message handler.
  WindowSettings settings;
  std::string start_url;       // Full address text ("tarp://tarp.localhost/index.html").
  bool load_start_url = true;  // False when the related view loads the request itself.
  // Asked before each navigation of any frame of the page, the first load included. Always
  // set.
  std::function<NavigationAnswer(const NavigationRequest&)> on_navigation;
  // The user pressed a mouse button or a key in the web view; called before the page gets the
  // event, so that what the page does with it comes after. Always set.
  std::function<void()> on_user_input;
  // Reports which frame a navigation answered with kLoadInSubFrameOnly turned out to be in:
  // true for the main frame (whose load the backend cancelled), false for a sub-frame. Called
  // at most once per token; a token that is never reported is forgotten. Always set.
  std::function<void(std::uint64_t token, bool main_frame)> on_frame_known;
  // Asked for each window request that the page makes from a user gesture (the engine drops
  // the others), with the engine's address text of the request ("about:blank" for a blank
  // window). Always set. When it returns `create`, the decision's window was built from a
  // spec whose `related` is this request's token, and the backend hands that window's web view
  // to the engine as the new view.
  std::function<PopupDecision(std::string, PopupFeatures)> on_new_window;
  // Asked at each stage of each download; false for a DownloadRequest cancels it. Always set.
  std::function<bool(WindowId, DownloadReport&)> on_download;
};

// Where the web view keeps what it stores for the sites: `data` holds cookies (in SQLite),
// local storage and the other site data, `cache` the HTTP cache. Both are absolute folders
// that exist with mode 0700. Empty: an ephemeral profile that writes nothing.
struct WebProfile {
  std::string data;
  std::string cache;
};

// An embedded asset as a backend serves it.
struct LocalPage {
  std::vector<std::uint8_t> bytes;  // Decoded.
  std::string mime_type;
};

// The answer to one page command: the value that resolves the page's promise, or the error
// that rejects it.
using PageReply = std::function<void(Result<nlohmann::json, BoxedError>)>;

// What the core offers the backend. All calls on the main thread.
class Host {
 public:
  virtual ~Host() = default;

  // A window is closing: the state it had last, before it went from the screen. Called just
  // before `window_closed`.
  virtual void window_closing(WindowId id, const WindowState& state) {
    (void)id;
    (void)state;
  }

  // The window was closed by the user or by `close`; its id is dead from now on.
  virtual void window_closed(WindowId id) = 0;

  // The event loop is running: the core runs the setup hook here. Called once.
  virtual void ready() = 0;

  // A page command from the top frame of a window's page: the command key, the arguments as
  // the page gave them (null when the message carried none), the address of the top-level page
  // that sent it and the address the web view shows now, both as the engine's text. `reply`
  // must be called exactly once, on the main thread: with the value that resolves the page's
  // promise, or with an error whose message rejects it.
  virtual void page_command(WindowId id, std::string command, nlohmann::json args,
                            std::string page_url, std::string shown_url, PageReply reply) = 0;

  // The local page that the engine's address text `uri` names, or nothing for an address
  // outside the local pages or an asset that does not exist.
  virtual std::optional<LocalPage> local_page(std::string_view uri) = 0;

  // The web view's profile, asked once by `init`.
  virtual WebProfile web_profile() { return {}; }

  // The icon of every window that sets none of its own (RGBA, rows top to bottom), or null.
  // Asked once by `init`; the image lives as long as the host.
  virtual const IconImage* default_window_icon() { return nullptr; }

  // The function that decodes every size of that icon, smallest first, or null when there is
  // only the one. It reads only the program's own data, so, unlike this method, it may be
  // called on any thread; it takes a while, so it is kept off the main thread's way to the
  // first window.
  virtual WindowIconSizesLoader default_window_icon_sizes() { return nullptr; }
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
  // The window's geometry and state now; `WindowState` says what each value means.
  virtual Result<WindowState, BackendError> window_state(WindowId id) = 0;
  // Changes what `placement` holds on an open window.
  virtual Result<Unit, BackendError> place(WindowId id, const WindowPlacement& placement) = 0;
  // The work areas of the current monitors, the primary one first.
  virtual std::vector<MonitorArea> monitor_work_areas() = 0;

  // Hands `uri` to the system's default handler for its scheme. Synchronous. The core has
  // already checked the scheme and how often a page may do this.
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

  // Performs one HTTP exchange within the request's body bound, handing the body to the
  // request's receiver when it has one. Thread-safe and blocking: called
  // from threads other than the main thread, never from the main thread itself.
  virtual Result<HttpResponse, BackendError> http_request(const HttpRequest& request) {
    (void)request;
    return BackendError{BackendErrorKind::kFailed, "this backend has no HTTP client"};
  }
};

// The version of this interface; raise it with every change to `Backend`, `Host` or the
// types they pass, so a module built against another version is refused, not called.
inline constexpr std::uint32_t kBackendInterfaceVersion = 7;

// Frees a backend: through its module's destroy function when it came from a module, with
// `delete` otherwise.
struct BackendDeleter {
  void (*destroy)(Backend*) = nullptr;

  BackendDeleter() = default;
  explicit BackendDeleter(void (*module_destroy)(Backend*)) : destroy(module_destroy) {}
  // A backend made with `new` (tests' fakes) converts from its std::unique_ptr.
  template <typename T>
  BackendDeleter(std::default_delete<T>) {}

  void operator()(Backend* backend) const {
    if (destroy) {
      destroy(backend);
    } else {
      delete backend;
    }
  }
};
using BackendPtr = std::unique_ptr<Backend, BackendDeleter>;

// Makes the backend, or explains why not. The default loads the module beside the program.
using BackendLoader = std::function<Result<BackendPtr, BackendError>()>;

// Loads the backend module from the program's folder, checks its interface version and calls
// its factory.
Result<BackendPtr, BackendError> load_backend_module();
// The same with the module at `path`.
Result<BackendPtr, BackendError> load_backend_module_from(const std::filesystem::path& path);

// A way of making the backend, carried by a `BackendChoice` through the public interface.
struct LoaderBox {
  BackendLoader load;
};
BackendChoice choose_backend(BackendLoader loader);

// `build_application` with another way of making the backend (tests use a fake one).
[[nodiscard]] Result<Application, AppError> build_application_with(AppBuilder&& builder,
                                                                   AppContext&& context,
                                                                   BackendLoader loader);

}  // namespace tarp::backend

// The symbols a backend module exports.
extern "C" {
// The `kBackendInterfaceVersion` the module was built against.
std::uint32_t tarp_backend_interface_version();
// A new backend; free it with `tarp_destroy_backend`.
tarp::backend::Backend* tarp_create_backend();
void tarp_destroy_backend(tarp::backend::Backend* backend);
}
