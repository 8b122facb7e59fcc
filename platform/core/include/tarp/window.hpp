// Windows with one web view each: the builder that configures a window, the handlers its web
// view asks, and the operations on a built window. A window is named by its label, which is
// unique among the open windows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tarp/app.hpp"
#include "tarp/result.hpp"
#include "tarp/url.hpp"

namespace tarp {

// The local pages: the embedded assets, served by the platform under this scheme and host.
inline constexpr std::string_view kLocalPageScheme = "tarp";
inline constexpr std::string_view kLocalPageHost = "tarp.localhost";

// The host under which the platform also serves the local pages over plain web addresses
// (http and https, any port), where its web view does so; empty where the local pages exist
// only under their own scheme, as with the GTK web view: there that host name is only a
// loopback name, which any local process may answer.
#ifdef _WIN32
inline constexpr std::string_view kLocalPageWebHost = kLocalPageHost;
#else
inline constexpr std::string_view kLocalPageWebHost = "";
#endif

// Whether `url` is one of the platform's local pages.
bool is_local_page(const Url& url);

using WindowId = std::uint64_t;

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Sizes and positions in logical units (device-independent pixels).
struct LogicalSize {
  double width = 0, height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};
struct LogicalPosition {
  double x = 0, y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

// The work area of one monitor: its area without panels and docks, in logical units.
struct MonitorArea {
  LogicalPosition position;
  LogicalSize size;
  friend bool operator==(const MonitorArea&, const MonitorArea&) = default;
};

// What a window looks like now, as the desktop reports it. Sizes and positions in logical
// units; a position is the top-left corner of the window's frame.
struct WindowState {
  // The inner size in the normal state: while the window is maximised, full screen or
  // minimised, the size it had before and will get back.
  LogicalSize inner_size;
  // Where the window is now.
  LogicalPosition position;
  // Where the window is in the normal state: its place before it was maximised, made full
  // screen or minimised, else `position`.
  LogicalPosition normal_position;
  bool maximized = false;
  bool fullscreen = false;
  bool minimized = false;
  bool visible = true;
  bool decorated = true;
  friend bool operator==(const WindowState&, const WindowState&) = default;
};

// Changes to a window's geometry and state; each unset value stays as it is.
struct WindowPlacement {
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalPosition> position;
  std::optional<bool> maximized;
  std::optional<bool> fullscreen;
  std::optional<bool> decorated;
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The path of a built-in page among the embedded assets ("index.html").
struct BuiltinPage {
  std::string path;
};

// The first address of a window: an outside address, or a built-in page.
using StartAddress = std::variant<Url, BuiltinPage>;

// The address a window starts at: the URL itself, or the built-in page's local address
// ("index.html" gives "tarp://tarp.localhost/index.html").
std::string start_address_text(const StartAddress& start);

enum class WindowErrorKind {
  kDuplicateLabel,  // An open window has this label already.
  kInvalidLabel,    // The label is empty.
  kWindowClosed,    // The window no longer exists.
  kNotRunning,      // The application has no desktop backend.
  kBackendFailed,   // The desktop backend failed (the message says why).
  kRefused,         // A page's window request whose user gesture has had its window already.
};
using WindowError = Error<WindowErrorKind>;

// The web view a page's window request came from; the backend makes the new window's web
// view share its environment. Opaque to everything but the backend.
struct RelatedView {
  std::uint64_t token = 0;
};

// What a page asked of a new window.
struct PopupFeatures {
  std::optional<LogicalSize> size;
  std::optional<LogicalPosition> position;
  std::optional<RelatedView> related;
};

// A reference to a window and its web view.
class WebWindow {
 public:
  WebWindow() = default;
  WebWindow(ApplicationHandle app, WindowId id, std::string label)
      : app_(std::move(app)), id_(id), label_(std::move(label)) {}

  const std::string& label() const { return label_; }
  WindowId id() const { return id_; }
  const ApplicationHandle& handle() const { return app_; }

 private:
  ApplicationHandle app_;
  WindowId id_ = 0;
  std::string label_;
};

// The answer to a page's window request.
class PopupDecision {
 public:
  // The request opens in `window`, which was built with the request's features applied.
  static PopupDecision create(WebWindow window) { return PopupDecision(std::move(window)); }
  // The request opens nothing.
  static PopupDecision deny() { return PopupDecision(std::nullopt); }

  bool allowed() const { return window_.has_value(); }
  const std::optional<WebWindow>& window() const { return window_; }

 private:
  explicit PopupDecision(std::optional<WebWindow> window) : window_(std::move(window)) {}
  std::optional<WebWindow> window_;
};

// The stages of one download.
struct DownloadRequested {
  Url url;
  std::string destination;  // Proposed file path; the handler may change it.
};
struct DownloadFinished {
  Url url;
  std::optional<std::string> path;  // Where the file was written, when known.
  bool success = false;
};
using DownloadStage = std::variant<DownloadRequested, DownloadFinished>;

// The web view a download belongs to, as the download handler sees it.
class WebViewRef {
 public:
  WebViewRef(ApplicationHandle app, std::string label)
      : app_(std::move(app)), label_(std::move(label)) {}
  const ApplicationHandle& app_handle() const { return app_; }
  const std::string& label() const { return label_; }

 private:
  ApplicationHandle app_;
  std::string label_;
};

// Asked before each load of the window's own (main) frame, its first load included: true
// loads. The web view does not say which frame a load is for until its request is about to
// leave, so the platform asks for frames inside the page too, and then lets a refused web
// address load in such a frame and drops what the handler handed to the system meanwhile.
using NavigationHandler = std::function<bool(const Url&)>;
// Asked for each window request of a page.
using NewWindowHandler = std::function<PopupDecision(Url, PopupFeatures)>;
// Asked at each stage of each download: false cancels a requested download.
using DownloadHandler = std::function<bool(WebViewRef, DownloadStage&)>;

// The settings of one window and its web view, from the builder to the desktop backend.
struct WindowSettings {
  std::string label;  // Unique among the open windows.
  std::string title;
  LogicalSize inner_size{800, 600};
  LogicalSize min_size{0, 0};  // 0 × 0: no minimum.
  std::optional<LogicalPosition> position;
  // Applied before the window is first shown.
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  // The size and position are the window's own (restored from an earlier run): a page's
  // window request does not change them.
  bool keep_geometry = false;
  Rgba background{255, 255, 255, 255};  // Window and web view.
  std::string user_agent;               // Empty: the engine's own.
  // Main-world scripts for the top frame at document start, in order. A builder holds the
  // window's own; the platform puts its own scripts (the page half of the page-command
  // bridge, `window.__TARP__.invoke`, and the drag-area script), then the plugins', before
  // them.
  std::vector<std::string> page_scripts;
  // The requesting web view of a page's window request (token from its PopupFeatures).
  std::optional<RelatedView> related;
};

// Collects a window's settings until `build_window` consumes it. Unset settings keep the
// platform's defaults (title empty, 800 × 600, no minimum, white, the engine's user agent,
// navigation and downloads allowed, window requests denied).
class WindowBuilder {
 public:
  WindowBuilder(ApplicationHandle app, std::string label, StartAddress start)
      : app(std::move(app)), start(std::move(start)) {
    settings.label = std::move(label);
  }

  ApplicationHandle app;
  StartAddress start;
  WindowSettings settings;
  NavigationHandler on_navigation;
  NewWindowHandler on_new_window;
  DownloadHandler on_download;
};

WindowBuilder new_window_builder(const ApplicationHandle& app, std::string label,
                                 StartAddress start);
WindowBuilder& set_window_title(WindowBuilder& builder, std::string title);
// Inner (client area) size and minimum inner size, in logical units.
WindowBuilder& set_window_sizes(WindowBuilder& builder, LogicalSize inner, LogicalSize min);
WindowBuilder& set_user_agent(WindowBuilder& builder, std::string user_agent);
// The colour of the window and of its web view.
WindowBuilder& set_background_color(WindowBuilder& builder, Rgba color);
// A script for the top frame of every page, at document start, in the order added, after the
// platform's and the plugins' scripts.
WindowBuilder& add_page_script(WindowBuilder& builder, std::string script);
WindowBuilder& set_navigation_handler(WindowBuilder& builder, NavigationHandler handler);
WindowBuilder& set_new_window_handler(WindowBuilder& builder, NewWindowHandler handler);
WindowBuilder& set_download_handler(WindowBuilder& builder, DownloadHandler handler);
// Copies a page's request into the window: position and inner size when given, and the
// requesting web view, whose environment the new one shares (it then loads the request
// itself, so the start address is not loaded).
WindowBuilder& apply_window_features(WindowBuilder& builder, const PopupFeatures& features);

// Sets what `placement` holds on the window before it is built; a size or a position given
// here is the window's own, which a page's window request does not change.
WindowBuilder& apply_window_placement(WindowBuilder& builder, const WindowPlacement& placement);

// Creates and shows the window with its web view, registers it under its label and starts
// loading the start address.
[[nodiscard]] Result<WebWindow, WindowError> build_window(WindowBuilder&& builder);

// ---------------------------------------------------------------------------------------------
// Operations on windows

std::optional<WebWindow> find_window_by_label(const ApplicationHandle& app, std::string_view label);
// The open windows in the order they were created.
std::vector<WebWindow> list_webview_windows(const ApplicationHandle& app);

[[nodiscard]] Result<bool, WindowError> is_window_focused(const WebWindow& window);
[[nodiscard]] Result<Unit, WindowError> navigate_webview(const WebWindow& window, const Url& url);
[[nodiscard]] Result<Unit, WindowError> unminimize_window(const WebWindow& window);
[[nodiscard]] Result<Unit, WindowError> show_window(const WebWindow& window);
[[nodiscard]] Result<Unit, WindowError> focus_window(const WebWindow& window);
[[nodiscard]] Result<Unit, WindowError> close_window(const WebWindow& window);
[[nodiscard]] Result<WindowState, WindowError> window_state(const WebWindow& window);
[[nodiscard]] Result<Unit, WindowError> place_window(const WebWindow& window,
                                                     const WindowPlacement& placement);

// The work areas of the current monitors, the primary one first; empty when the desktop
// cannot tell.
std::vector<MonitorArea> monitor_work_areas(const ApplicationHandle& app);

}  // namespace tarp
