// The task executor and its pool for blocking work.
//
// Started tasks run on the worker threads of an `Executor` (the process-wide one unless another
// is named) and may resume on any worker after an await. Work that blocks goes to the
// executor's pool for blocking work through `run_blocking_job`. Both give a `TaskHandle<T>`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tarp/os.hpp"
#include "tarp/result.hpp"
#include "tarp/tasks/task.hpp"
#include "tarp/tasks/threads.hpp"

namespace tarp {

struct ExecutorOptions {
  std::size_t worker_threads = 2;
  std::size_t max_blocking_threads = 512;
  // An idle thread of the blocking pool retires after this long without work.
  std::chrono::milliseconds blocking_idle_timeout{10'000};
  // Stack size of the blocking pool's threads; 0 takes the system's default.
  std::size_t blocking_stack_bytes = 0;
};

namespace detail {

// One unit of blocking work. A job destroyed without having run completes its handle as
// cancelled.
class BlockingJob {
 public:
  virtual ~BlockingJob() = default;
  virtual void run() noexcept = 0;
};

template <typename F, typename R>
class BlockingJobOf final : public BlockingJob {
 public:
  using Value = typename ValueOf<R>::type;
  BlockingJobOf(F&& f, std::shared_ptr<JoinState<Value>> state)
      : f_(std::forward<F>(f)), state_(std::move(state)) {}
  ~BlockingJobOf() override {
    if (!ran_) state_->complete(JoinError{JoinErrorKind::kCancelled, "task was cancelled"});
  }
  void run() noexcept override {
    ran_ = true;
    try {
      if constexpr (std::is_void_v<R>) {
        std::invoke(f_);
        state_->complete(Unit{});
      } else {
        state_->complete(std::invoke(f_));
      }
    } catch (const std::exception& e) {
      report_panic("blocking job", e.what());
      state_->complete(JoinError{JoinErrorKind::kPanicked, e.what()});
    } catch (...) {
      report_panic("blocking job", "unknown exception");
      state_->complete(JoinError{JoinErrorKind::kPanicked, "unknown exception"});
    }
  }

 private:
  std::decay_t<F> f_;
  std::shared_ptr<JoinState<Value>> state_;
  bool ran_ = false;
};

// The frame of a started task: runs the task, catches what escapes it, and frees itself.
struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept {
      return Detached{std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
  std::coroutine_handle<promise_type> coro;
};

template <typename T>
Detached run_detached(Task<T> task, std::shared_ptr<JoinState<typename ValueOf<T>::type>> state) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      state->complete(Unit{});
    } else {
      state->complete(co_await std::move(task));
    }
  } catch (const std::exception& e) {
    report_panic("task", e.what());
    state->complete(JoinError{JoinErrorKind::kPanicked, e.what()});
  } catch (...) {
    report_panic("task", "unknown exception");
    state->complete(JoinError{JoinErrorKind::kPanicked, "unknown exception"});
  }
}

}  // namespace detail

// Worker threads that run tasks, and a pool for blocking work that grows on demand up to a
// cap; idle pool threads retire after a while. The process-wide executor (`shared()`) lives
// until the process ends. An executor of one's own may be destroyed only when no task of it is
// suspended any more: jobs still queued are then cancelled and running jobs are waited for.
class Executor {
 public:
  explicit Executor(ExecutorOptions options = {});
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // The process-wide executor, created on first use.
  static Executor& shared();
  // The executor whose thread calls this, or null outside any executor's threads.
  static Executor* current() noexcept;
  // `current()` when on an executor's thread, else `shared()`.
  static Executor& current_or_shared();

  template <typename T>
  TaskHandle<T> spawn(Task<T> task) {
    auto state = std::make_shared<detail::JoinState<typename detail::ValueOf<T>::type>>();
    auto frame = detail::run_detached(std::move(task), state);
    post(frame.coro);
    return TaskHandle<T>(std::move(state));
  }

  // Runs `f` on the pool for blocking work. Throws std::runtime_error with
  // "OS can't spawn worker thread: " and the system's error text when no idle thread is free
  // and no new one can be started.
  template <typename F>
  TaskHandle<std::invoke_result_t<std::decay_t<F>&>> spawn_blocking(F&& f) {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    using Value = typename detail::ValueOf<R>::type;
    auto state = std::make_shared<detail::JoinState<Value>>();
    submit_blocking(std::make_unique<detail::BlockingJobOf<F, R>>(std::forward<F>(f), state));
    return TaskHandle<R>(std::move(state));
  }

  // Queues a suspended coroutine to be resumed on a worker thread.
  void post(std::coroutine_handle<> coro);

 private:
  void submit_blocking(std::unique_ptr<detail::BlockingJob> job);
  void worker_loop();
  void blocking_loop();
  void reap_retired_locked();

  ExecutorOptions options_;

  std::mutex ready_mutex_;
  std::condition_variable ready_cv_;
  std::deque<std::coroutine_handle<>> ready_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;

  std::mutex pool_mutex_;
  std::condition_variable pool_cv_;
  std::deque<std::unique_ptr<detail::BlockingJob>> jobs_;
  std::size_t idle_threads_ = 0;
  bool pool_shutdown_ = false;
  std::vector<os::NativeThread> pool_threads_;  // started and not yet retired
  std::vector<os::NativeThread> retired_;       // retired, to be joined
};

template <typename T>
bool TaskHandle<T>::Awaiter::await_suspend(std::coroutine_handle<> awaiting) {
  return state->suspend(awaiting, &Executor::current_or_shared());
}

// Starts `task` on the current executor (the process-wide one outside any executor's threads).
// It runs to its end even when the handle is dropped. An exception that escapes it is written to
// standard error ("task panicked: " and its text) and ends only this task.
template <typename T>
TaskHandle<T> start_async_task(Task<T> task) {
  return Executor::current_or_shared().spawn(std::move(task));
}

// Runs `f` on the current executor's pool for blocking work; see Executor::spawn_blocking.
template <typename F>
auto run_blocking_job(F&& f) {
  return Executor::current_or_shared().spawn_blocking(std::forward<F>(f));
}

// Starts `task` and blocks the calling thread until it has ended. Never call it on a worker
// thread of the executor that would run the task.
template <typename T>
JoinResult<T> block_on(Task<T> task) {
  return start_async_task(std::move(task)).wait();
}

}  // namespace tarp
