// Windows: the builder's settings, building a window through the backend, the label registry
// and the operations on open windows.
#include <iterator>
#include <utility>

#include "runtime.hpp"
#include "tarp/scripts.hpp"

namespace tarp {

// Builtin pages become local page addresses: every leading slash is stripped and one put back, so
// the paths "index.html" and "//index.html" give the same address under kLocalPageScheme and
// kLocalPageHost.
std::string start_address_text(const StartAddress& start) {
  if (const auto* url = std::get_if<Url>(&start)) return url->href();
  std::string_view path = std::get<BuiltinPage>(start).path;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(kLocalPageScheme) + "://" + std::string(kLocalPageHost) + "/" +
         std::string(path);
}

WindowBuilder new_window_builder(const ApplicationHandle& app, std::string label,
                                 StartAddress start) {
  return WindowBuilder(app, std::move(label), std::move(start));
}

// The setters change the builder in place and return it, so calls can be chained; each replaces
// what an earlier call set.
WindowBuilder& set_window_title(WindowBuilder& builder, std::string title) {
  builder.settings.title = std::move(title);
  return builder;
}

WindowBuilder& set_window_sizes(WindowBuilder& builder, LogicalSize inner, LogicalSize min) {
  builder.settings.inner_size = inner;
  builder.settings.min_size = min;
  return builder;
}

WindowBuilder& set_user_agent(WindowBuilder& builder, std::string user_agent) {
  builder.settings.user_agent = std::move(user_agent);
  return builder;
}

WindowBuilder& set_background_color(WindowBuilder& builder, Rgba color) {
  builder.settings.background = color;
  return builder;
}

// Appended in call order; at build time these scripts follow the platform's and the plugins'.
WindowBuilder& add_page_script(WindowBuilder& builder, std::string script) {
  builder.settings.page_scripts.push_back(std::move(script));
  return builder;
}

// The handlers are moved into the window's callbacks when the window is built.
WindowBuilder& set_navigation_handler(WindowBuilder& builder, NavigationHandler handler) {
  builder.on_navigation = std::move(handler);
  return builder;
}

WindowBuilder& set_new_window_handler(WindowBuilder& builder, NewWindowHandler handler) {
  builder.on_new_window = std::move(handler);
  return builder;
}

WindowBuilder& set_download_handler(WindowBuilder& builder, DownloadHandler handler) {
  builder.on_download = std::move(handler);
  return builder;
}

// Only what the page's features carry overrides the builder; min_size and every other setting keep
// their values.
WindowBuilder& apply_window_features(WindowBuilder& builder, const PopupFeatures& features) {
  if (features.position) builder.settings.position = features.position;
  if (features.size) builder.settings.inner_size = *features.size;
  if (features.related) builder.settings.related = features.related;
  return builder;
}

WindowBuilder& apply_window_placement(WindowBuilder& builder, const WindowPlacement& placement) {
  if (placement.inner_size) builder.settings.inner_size = *placement.inner_size;
  if (placement.position) builder.settings.position = placement.position;
  if (placement.maximized) builder.settings.maximized = *placement.maximized;
  if (placement.fullscreen) builder.settings.fullscreen = *placement.fullscreen;
  if (placement.decorated) builder.settings.decorated = *placement.decorated;
  // keep_geometry is set when a size or a position was given, even if the other was not.
  if (placement.inner_size || placement.position) builder.settings.keep_geometry = true;
  return builder;
}

Result<WebWindow, WindowError> build_window(WindowBuilder&& builder) {
  // A builder whose handle holds no application fails with kNotRunning instead of reaching a
  // runtime.
  if (!builder.app.valid()) {
    return WindowError{WindowErrorKind::kNotRunning, "the window builder has no application"};
  }
  return builder.app.runtime().build_window(std::move(builder));
}

std::optional<WebWindow> find_window_by_label(const ApplicationHandle& app,
                                              std::string_view label) {
  // The answer is a snapshot: the window may close afterwards, and operations on it then fail with
  // kWindowClosed through window_op.
  auto record = app.runtime().window_by_label(label);
  if (!record) return std::nullopt;
  return WebWindow(app, record->id, record->label);
}

std::vector<WebWindow> list_webview_windows(const ApplicationHandle& app) {
  std::vector<WebWindow> out;
  // Windows come in creation order, the order that windows_ keeps.
  for (auto& record : app.runtime().windows()) out.emplace_back(app, record.id, record.label);
  return out;
}

Result<bool, WindowError> is_window_focused(const WebWindow& window) {
  // Each operation goes through window_op: it runs on the main thread, answers kWindowClosed for a
  // window no longer recorded, and turns a backend error into kBackendFailed.
  return window.handle().runtime().window_op<bool>(
      window.id(), [&](backend::Backend& b) { return b.is_focused(window.id()); });
}

Result<Unit, WindowError> navigate_webview(const WebWindow& window, const Url& url) {
  return window.handle().runtime().window_op<Unit>(
      window.id(), [&](backend::Backend& b) { return b.navigate(window.id(), url.href()); });
}

Result<Unit, WindowError> unminimize_window(const WebWindow& window) {
  return window.handle().runtime().window_op<Unit>(
      window.id(), [&](backend::Backend& b) { return b.unminimize(window.id()); });
}

Result<Unit, WindowError> show_window(const WebWindow& window) {
  return window.handle().runtime().window_op<Unit>(
      window.id(), [&](backend::Backend& b) { return b.show(window.id()); });
}

Result<Unit, WindowError> focus_window(const WebWindow& window) {
  return window.handle().runtime().window_op<Unit>(
      window.id(), [&](backend::Backend& b) { return b.focus(window.id()); });
}

Result<Unit, WindowError> close_window(const WebWindow& window) {
  return window.handle().runtime().window_op<Unit>(
      window.id(), [&](backend::Backend& b) { return b.close(window.id()); });
}

Result<WindowState, WindowError> window_state(const WebWindow& window) {
  return window.handle().runtime().window_op<WindowState>(
      window.id(), [&](backend::Backend& b) { return b.window_state(window.id()); });
}

Result<Unit, WindowError> place_window(const WebWindow& window, const WindowPlacement& placement) {
  return window.handle().runtime().window_op<Unit>(
      window.id(), [&](backend::Backend& b) { return b.place(window.id(), placement); });
}

std::vector<MonitorArea> monitor_work_areas(const ApplicationHandle& app) {
  auto& runtime = app.runtime();
  // Without a backend the list is empty; otherwise the backend is asked on the main thread.
  if (!runtime.backend()) return {};
  return runtime.call_on_main([&] { return runtime.backend()->monitor_work_areas(); });
}

namespace detail {

Result<WebWindow, WindowError> Runtime::build_window(WindowBuilder&& builder) {
  // Checked before call_on_main, which posts through backend_.
  if (!backend_) return WindowError{WindowErrorKind::kNotRunning, "the application is not running"};
  return call_on_main([&]() -> Result<WebWindow, WindowError> {
    // The label checks run inside the same main-thread job that records the window, so of two
    // builds with one label from different threads only the first succeeds.
    if (builder.settings.label.empty()) {
      return WindowError{WindowErrorKind::kInvalidLabel, "a window label must not be empty"};
    }
    if (window_by_label(builder.settings.label)) {
      return WindowError{WindowErrorKind::kDuplicateLabel,
                         "a window labelled " + builder.settings.label + " is open already"};
    }
    // A refused window request builds nothing, and the plugins never see it.
    if (auto claimed = claim_requested_window(); !claimed) return claimed.error();
    // The plugins see the window's finished settings and may change them.
    for (auto& plugin : plugins_) {
      Application app(shared_from_this());
      plugin->prepare_window(app, builder);
    }
    // The label is read after the plugins ran, so the window is registered under the label they
    // leave.
    const std::string label = builder.settings.label;
    backend::WindowSpec spec;
    spec.start_url = start_address_text(builder.start);
    // A page's window request is loaded into the new web view by the engine itself.
    spec.load_start_url = !builder.settings.related.has_value();
    spec.settings = std::move(builder.settings);
    // The platform's scripts, then the plugins', before the window's own.
    std::vector<std::string> page_scripts = {std::string(scripts::kBridge),
                                             std::string(scripts::kDragRegion)};
    // Page script order: bridge, drag region, each plugin's in plugin order, then the window's own
    // in the order they were added; plugin scripts are copied because every window gets them.
    page_scripts.insert(page_scripts.end(), plugin_scripts_.begin(), plugin_scripts_.end());
    page_scripts.insert(page_scripts.end(),
                        std::make_move_iterator(spec.settings.page_scripts.begin()),
                        std::make_move_iterator(spec.settings.page_scripts.end()));
    spec.settings.page_scripts = std::move(page_scripts);
    // The handlers see the web view by label; the runtime is held weakly so that a window
    // does not keep the application alive through its own handler.
    std::weak_ptr<Runtime> weak = weak_from_this();
    spec.on_navigation = [weak, label, handler = std::move(builder.on_navigation)](
                             const backend::NavigationRequest& request) {
      // When the runtime is gone or the address does not parse, the default NavigationAnswer is
      // given.
      auto runtime = weak.lock();
      // An address that does not parse is never loaded.
      auto url = parse_url(request.url);
      if (!runtime || !url) return backend::NavigationAnswer{};
      return runtime->decide_navigation(label, handler, url.value(), request.user_gesture);
    };
    spec.on_user_input = [weak, label] {
      if (auto runtime = weak.lock()) runtime->user_input(label);
    };
    spec.on_frame_known = [weak](std::uint64_t token, bool main_frame) {
      if (auto runtime = weak.lock()) runtime->frame_known(token, main_frame);
    };
    spec.on_new_window = [weak, label, handler = std::move(builder.on_new_window)](
                             std::string address, PopupFeatures features) {
      auto runtime = weak.lock();
      auto url = parse_url(address);
      // A request from a window whose runtime is gone, or to an address that does not parse, is
      // denied.
      if (!runtime || !url) return PopupDecision::deny();
      return runtime->decide_new_window(label, handler, std::move(url).value(),
                                        std::move(features));
    };
    spec.on_download = [weak, label, handler = std::move(builder.on_download)](
                           WindowId, backend::DownloadReport& report) {
      auto runtime = weak.lock();
      // Answering false cancels the download when the runtime is gone.
      if (!runtime) return false;
      return runtime->report_download(label, handler, report);
    };

    // The spec is moved into the backend, and the handlers go with it.
    auto made = backend_->create_window(std::move(spec));
    if (!made) {
      return WindowError{WindowErrorKind::kBackendFailed,
                         "could not create the window " + label + ": " + made.error().message};
    }
    {
      // Recorded only after the backend made the window, so a failed creation leaves no record and
      // the label stays free.
      std::lock_guard lock(mutex_);
      windows_.push_back(WindowRecord{made.value(), label});
    }
    // Only the builder's settings and handlers were moved, not builder.app, so it still names the
    // application.
    return WebWindow(builder.app, made.value(), label);
  });
}

std::optional<Runtime::WindowRecord> Runtime::window_by_label(std::string_view label) const {
  // A linear search under the lock; the record is copied out, so it stays valid after the window
  // closes.
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_) {
    if (w.label == label) return w;
  }
  return std::nullopt;
}

std::optional<Runtime::WindowRecord> Runtime::window_by_id(WindowId id) const {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_) {
    if (w.id == id) return w;
  }
  return std::nullopt;
}

std::vector<Runtime::WindowRecord> Runtime::windows() const {
  std::lock_guard lock(mutex_);
  // A copy taken under the lock, in creation order.
  return windows_;
}

bool Runtime::report_download(const std::string& label, const DownloadHandler& handler,
                              backend::DownloadReport& report) {
  // A download from an address that does not parse is cancelled, and its end not reported.
  if (auto* requested = std::get_if<backend::DownloadRequest>(&report)) {
    auto url = parse_url(requested->url);
    if (!url) return false;
    // Without a handler the download goes ahead to the destination the backend proposed.
    if (!handler) return true;
    DownloadStage stage = DownloadRequested{std::move(url).value(), requested->destination};
    const bool allowed = handler(WebViewRef(handle(), label), stage);
    // The handler may change the destination in the stage; it is written back into the report for
    // the backend to use.
    requested->destination = std::move(std::get<DownloadRequested>(stage).destination);
    return allowed;
  }
  // Any report that is not a request is the download's end; this stage always answers true and
  // ignores the handler's answer.
  const auto& end = std::get<backend::DownloadEnd>(report);
  auto url = parse_url(end.url);
  if (!url || !handler) return true;
  DownloadStage stage = DownloadFinished{std::move(url).value(), end.path, end.success};
  // Reveals that the handler asks for now are made on behalf of this window's page.
  const std::string* outer = std::exchange(download_source_, &label);
  (void)handler(WebViewRef(handle(), label), stage);
  download_source_ = outer;
  return true;
}

}  // namespace detail
}  // namespace tarp
