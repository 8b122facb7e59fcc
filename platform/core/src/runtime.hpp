// The state behind every ApplicationHandle: plugins, context, backend, windows, listeners and
// page commands. Internal to the core.
#pragma once

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "tarp/app.hpp"
#include "tarp/backend/backend.hpp"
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

  // Events.
  void emit(std::string name, nlohmann::json payload);
  EventListenerId listen(std::string name, EventListener listener);
  void unlisten(EventListenerId id);

  // Page commands.
  Result<Unit, AppError> register_command(std::string key, CommandHandler handler);

  // backend::Host
  void window_closed(WindowId id) override;
  void ready() override;
  void page_command(WindowId id, std::string command, std::string json_args, std::string page_url,
                    std::function<void(bool ok, std::string json_or_error)> reply) override;
  std::optional<std::vector<std::uint8_t>> read_asset(std::string_view key) override;
  backend::WebProfile web_profile() override;
  const IconImage* default_window_icon() override;

 private:
  void register_window_commands();
  void deliver(const std::string& name, const nlohmann::json& payload);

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
  std::vector<std::pair<std::string, nlohmann::json>> pending_events_;  // Before the loop runs.
  std::map<std::string, CommandHandler, std::less<>> commands_;

  // Declared last so that it goes first: the backend calls back into the members above.
  std::unique_ptr<backend::Backend> backend_;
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
