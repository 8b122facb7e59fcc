// The state behind every ApplicationHandle: plugins, context, backend, windows, listeners and
// page commands. Internal to the core.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "page_limits.hpp"
#include "tarp/app.hpp"
#include "tarp/backend/backend.hpp"
#include "tarp/commands.hpp"
#include "tarp/context.hpp"
#include "tarp/events.hpp"
#include "tarp/window.hpp"

namespace tarp::detail {

struct BuilderAccess {
  static std::vector<std::unique_ptr<Plugin>>& plugins(AppBuilder& b) { return b.plugins_; }
  static SetupHook& setup_hook(AppBuilder& b) { return b.setup_hook_; }
};

// Ends the process after a fatal failure: the message on standard error, then exit code 101.
[[noreturn]] void fatal_exit(const std::string& message);

// A colour argument of a page command: [r, g, b] or [r, g, b, a] (0 to 255), "#rrggbb" or
// "#rrggbbaa".
std::optional<Rgba> parse_color(const nlohmann::json& value);

class Runtime final : public backend::Host, public std::enable_shared_from_this<Runtime> {
 public:
  explicit Runtime(AppContext&& context);
  ~Runtime() override;

  ApplicationHandle handle() { return ApplicationHandle(shared_from_this()); }
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Runs `job` on the main thread and waits for its value. Needs a backend.
  template <typename F>
  auto call_on_main(F&& job) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (on_main_thread()) return job();
    std::promise<R> done;
    auto result = done.get_future();
    backend_->post([&] {
      if constexpr (std::is_void_v<R>) {
        job();
        done.set_value();
      } else {
        done.set_value(job());
      }
    });
    return result.get();
  }

  // Start-up, called by build_application in this order.
  void take_builder(AppBuilder&& builder);
  Result<Unit, AppError> set_up_plugins();
  Result<Unit, AppError> start_backend(const backend::BackendLoader& loader);

  [[noreturn]] void run(RunEventHandler handler);
  // The plugins' exit steps, once per process.
  void run_exit_steps();
  [[noreturn]] void restart();

  AppContext& context() { return context_; }
  backend::Backend* backend() const { return backend_.get(); }
  Plugin* find_plugin(std::string_view name) const;
  const std::vector<std::string>& plugin_scripts() const { return plugin_scripts_; }

  // Windows.
  struct WindowRecord {
    WindowId id = 0;
    std::string label;
  };
  Result<WebWindow, WindowError> build_window(WindowBuilder&& builder);
  std::optional<WindowRecord> window_by_label(std::string_view label) const;
  std::optional<WindowRecord> window_by_id(WindowId id) const;
  std::vector<WindowRecord> windows() const;
  // Runs `op` on the main thread with the backend, when the window is still open.
  template <typename T, typename F>
  Result<T, WindowError> window_op(WindowId id, F&& op);

  const std::vector<std::string>& arguments() const { return argv_; }

  // Runs `job` on the main thread from the event loop; until the setup hook has run, jobs
  // wait and then run in the order they were queued. Safe from any thread.
  void queue_on_loop(std::function<void()> job);

  // Events.
  void emit(std::string name, nlohmann::json payload);
  EventListenerId listen(std::string name, EventListener listener);
  void unlisten(EventListenerId id);

  // Page commands.
  Result<Unit, AppError> register_command(std::string key, CommandHandler handler);
  // The keys of every registered page command, in byte order.
  std::vector<std::string> command_keys() const;

  // Hand-offs to the system's default handler, new windows and reveals of downloads, made on
  // behalf of a window's page.
  //
  // While a window's navigation or new-window handler runs, hand-offs are made on behalf of
  // that window's page: one per user gesture, and without a gesture as PageLimits allows; the
  // rest are dropped. A navigation's hand-offs are held until the load is known to be the
  // main frame's, and dropped when it was a sub-frame's. A page's window request gets a new
  // window only once per user gesture; a later one of the same gesture fails to build.
  Result<Unit, AppError> open_with_default_handler(std::string_view uri);
  void user_input(const std::string& label);
  backend::NavigationAnswer decide_navigation(const std::string& label,
                                              const NavigationHandler& handler, const Url& url,
                                              bool user_gesture);
  PopupDecision decide_new_window(const std::string& label, const NewWindowHandler& handler,
                                  Url url, PopupFeatures features);
  void frame_known(std::uint64_t token, bool main_frame);

  // Downloads: one stage of a window's download, given to its handler with the address parsed.
  // False cancels a requested download.
  bool report_download(const std::string& label, const DownloadHandler& handler,
                       backend::DownloadReport& report);
  // Whether a file may be shown in its folder now: while a window's download handler runs, at
  // most once a second for that window; at any other time, always.
  Result<Unit, AppError> claim_file_reveal();

  // The clock of the page limits (tests set their own).
  void set_clock(std::function<PageLimits::Clock::time_point()> now) { now_ = std::move(now); }

  // backend::Host
  void window_closing(WindowId id, const WindowState& state) override;
  void window_closed(WindowId id) override;
  void ready() override;
  void page_command(WindowId id, std::string command, nlohmann::json args, std::string page_url,
                    std::string shown_url, backend::PageReply reply) override;
  std::optional<backend::LocalPage> local_page(std::string_view uri) override;
  backend::WebProfile web_profile() override;
  const IconImage* default_window_icon() override;
  WindowIconSizesLoader default_window_icon_sizes() override;

 private:
  void register_window_commands();
  void deliver(const std::string& name, const nlohmann::json& payload);

  // The page on whose behalf hand-offs are made now (main thread only).
  struct HandOffSource {
    std::string label;
    std::optional<std::uint64_t> gesture;      // The user gesture it comes from, if any.
    std::vector<std::string>* held = nullptr;  // Collects the hand-offs instead, when set.
  };
  Result<Unit, AppError> hand_off(const HandOffSource& source, std::string_view uri);
  struct HeldHandOffs {
    HandOffSource source;
    std::vector<std::string> uris;
  };
  // The window request being decided now (main thread only).
  struct WindowRequest {
    std::string label;  // Of the requesting window.
    std::uint64_t gesture = 0;
  };
  // A window built while a page's window request is decided is that request's: refused when
  // the request's gesture has had its window.
  Result<Unit, WindowError> claim_requested_window();
  PageLimits& limits_of(const std::string& label) { return page_limits_[label]; }

  const HandOffSource* hand_off_source_ = nullptr;
  const WindowRequest* window_request_ = nullptr;
  const std::string* download_source_ = nullptr;  // Label of the window whose download it is.
  std::map<std::uint64_t, HeldHandOffs> held_hand_offs_;  // By navigation token.
  std::uint64_t next_navigation_token_ = 1;
  std::map<std::string, PageLimits> page_limits_;  // By window label; main thread only.
  std::function<PageLimits::Clock::time_point()> now_ = [] { return PageLimits::Clock::now(); };

  AppContext context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::string> plugin_scripts_;
  SetupHook setup_hook_;
  RunEventHandler run_handler_;
  std::thread::id main_thread_;
  std::vector<std::string> argv_;  // As the process was started, for a restart.
  bool exit_steps_done_ = false;
  bool setup_started_ = false;  // Main thread only.

  mutable std::mutex mutex_;           // Guards everything below.
  bool ready_ = false;                 // The setup hook has run; events go straight to the loop.
  std::vector<WindowRecord> windows_;  // In creation order.
  struct Listener {
    EventListenerId id;
    std::string name;
    std::shared_ptr<EventListener> call;
  };
  std::vector<Listener> listeners_;
  EventListenerId next_listener_id_ = 1;
  std::vector<std::function<void()>> pending_jobs_;  // Queued before the setup hook has run.
  std::map<std::string, CommandHandler, std::less<>> commands_;

  // Declared last so that it goes first: the backend calls back into the members above.
  backend::BackendPtr backend_;
};

template <typename T, typename F>
Result<T, WindowError> Runtime::window_op(WindowId id, F&& op) {
  if (!backend_) return WindowError{WindowErrorKind::kNotRunning, "the application is not running"};
  return call_on_main([&]() -> Result<T, WindowError> {
    if (!window_by_id(id)) {
      return WindowError{WindowErrorKind::kWindowClosed, "the window is closed"};
    }
    Result<T, backend::BackendError> result = op(*backend_);
    if (!result) return WindowError{WindowErrorKind::kBackendFailed, result.error().message};
    return std::move(result).value();
  });
}

}  // namespace tarp::detail
