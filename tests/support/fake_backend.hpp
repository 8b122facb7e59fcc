// A desktop backend that records what the core asks of it, for tests without a display.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tarp/backend/backend.hpp"

namespace tarp::testing {

class FakeBackend final : public backend::Backend {
 public:
  struct Call {
    std::string what;  // "start_dragging", "show", ...
    WindowId id = 0;
    std::thread::id thread;
  };

  // Settings of the fake, set before use.
  bool fail_init = false;
  bool fail_create = false;
  bool ready_on_run = true;  // run() calls host.ready() first, as a real loop does.

  // What happened.
  backend::Host* host = nullptr;
  std::vector<backend::WindowSpec> created;
  std::vector<Call> calls;
  std::map<WindowId, Rgba> colors;
  bool quit_called = false;
  // What window_state reports per window: set from its settings when the window is made, and
  // changed by tests as a user would move it.
  std::map<WindowId, WindowState> states;
  std::vector<std::pair<WindowId, WindowPlacement>> placed;
  std::vector<MonitorArea> monitors{MonitorArea{{0, 0}, {1920, 1040}}};

  Result<Unit, backend::BackendError> init(backend::Host& h) override {
    if (fail_init)
      return backend::BackendError{backend::BackendErrorKind::kInitFailed, "no display"};
    host = &h;
    return Unit{};
  }

  // Runs posted jobs until quit() is called.
  void run() override {
    if (ready_on_run) host->ready();
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return quit_called || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  void quit() override {
    std::lock_guard lock(mutex_);
    quit_called = true;
    wake_.notify_all();
  }

  void post(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    wake_.notify_all();
  }

  // Runs the jobs posted so far on the calling thread (tests that do not run the loop).
  void pump() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  Result<WindowId, backend::BackendError> create_window(backend::WindowSpec spec) override {
    if (fail_create) {
      return backend::BackendError{backend::BackendErrorKind::kCreateFailed, "no web view"};
    }
    WindowState state;
    state.inner_size = spec.settings.inner_size;
    state.position = spec.settings.position.value_or(LogicalPosition{});
    state.normal_position = state.position;
    state.maximized = spec.settings.maximized;
    state.fullscreen = spec.settings.fullscreen;
    state.decorated = spec.settings.decorated;
    created.push_back(std::move(spec));
    states[next_id_] = state;
    return next_id_++;
  }

  // Closes a window as the user would.
  void user_closes(WindowId id) {
    host->window_closing(id, states[id]);
    host->window_closed(id);
  }

  Result<Unit, backend::BackendError> navigate(WindowId id, const std::string& url) override {
    return record("navigate " + url, id);
  }
  Result<Unit, backend::BackendError> unminimize(WindowId id) override {
    return record("unminimize", id);
  }
  Result<Unit, backend::BackendError> show(WindowId id) override { return record("show", id); }
  Result<Unit, backend::BackendError> focus(WindowId id) override { return record("focus", id); }
  Result<Unit, backend::BackendError> close(WindowId id) override {
    auto r = record("close", id);
    host->window_closing(id, states[id]);
    host->window_closed(id);
    return r;
  }
  Result<bool, backend::BackendError> is_focused(WindowId id) override {
    (void)record("is_focused", id);
    return id == focused;
  }
  Result<Unit, backend::BackendError> start_dragging(WindowId id) override {
    return record("start_dragging", id);
  }
  Result<Unit, backend::BackendError> toggle_maximize(WindowId id) override {
    return record("toggle_maximize", id);
  }
  Result<Unit, backend::BackendError> set_background_color(WindowId id, Rgba color) override {
    colors[id] = color;
    return record("set_background_color", id);
  }
  Result<WindowState, backend::BackendError> window_state(WindowId id) override {
    (void)record("window_state", id);
    return states[id];
  }
  Result<Unit, backend::BackendError> place(WindowId id,
                                            const WindowPlacement& placement) override {
    placed.emplace_back(id, placement);
    return record("place", id);
  }
  std::vector<MonitorArea> monitor_work_areas() override { return monitors; }
  Result<Unit, backend::BackendError> open_uri(std::string_view uri) override {
    return record("open_uri " + std::string(uri), 0);
  }
  Result<Unit, backend::BackendError> reveal_file(std::string_view path) override {
    return record("reveal_file " + std::string(path), 0);
  }

  WindowId focused = 0;

  // Message dialogs: each one shown is kept with its parent, and answered at once with
  // `dialog_answer`; none means the dialog cannot be shown.
  struct ShownDialog {
    MessageDialogSpec spec;
    std::optional<WindowId> parent;
  };
  std::vector<ShownDialog> dialogs;
  std::optional<bool> dialog_answer = false;

  Result<Unit, backend::BackendError> show_message_dialog(
      MessageDialogSpec spec, std::optional<WindowId> parent,
      std::function<void(bool)> answered) override {
    if (!dialog_answer) {
      return backend::BackendError{backend::BackendErrorKind::kFailed, "no dialogs here"};
    }
    dialogs.push_back(ShownDialog{std::move(spec), parent});
    answered(*dialog_answer);
    return Unit{};
  }

 private:
  Result<Unit, backend::BackendError> record(std::string what, WindowId id) {
    calls.push_back(Call{std::move(what), id, std::this_thread::get_id()});
    return Unit{};
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  WindowId next_id_ = 1;
};

// A loader that hands over `backend` (kept alive by the caller through the raw pointer).
inline backend::BackendLoader hand_over(std::unique_ptr<FakeBackend>& backend) {
  return [&backend]() -> Result<std::unique_ptr<backend::Backend>, backend::BackendError> {
    return std::unique_ptr<backend::Backend>(std::move(backend));
  };
}

}  // namespace tarp::testing
