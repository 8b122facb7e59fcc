// Asynchronous tasks, a pool for blocking work, and threads with a chosen stack size.
//
// A `Task<T>` is a lazily started coroutine: nothing runs until it is awaited by another task
// or handed to `start_async_task`. Started tasks run on the worker threads of an `Executor`
// (the process-wide one unless another is named) and may resume on any worker after an await.
// Work that blocks goes to the executor's pool for blocking work through `run_blocking_job`.
// Both give a `TaskHandle<T>`; awaiting it suspends the awaiting task without holding a worker
// thread and gives the value or a `JoinError`. Dropping a handle detaches the work.
#pragma once

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "tarp/os.hpp"
#include "tarp/result.hpp"

namespace tarp {

class Executor;

// Why awaiting a handle gave no value.
enum class JoinErrorKind {
  kPanicked,   // The task or job ended with an exception; the message is its text.
  kCancelled,  // The job was discarded before it ran (its executor shut down).
};
using JoinError = Error<JoinErrorKind>;

// A thread could not be started; `kind` is the system's error code, `message` its text
// followed by " (os error N)".
using SpawnError = Error<std::errc>;

// The function of a thread started with `spawn_sized_thread` ended with an exception.
struct ThreadPanic {
  std::string message;
};

namespace detail {

template <typename T>
struct ValueOf {
  using type = T;
};
template <>
struct ValueOf<void> {
  using type = Unit;
};

}  // namespace detail

// What a task or job of result type T gives when awaited: `Unit` stands in for void.
template <typename T>
using JoinResult = Result<typename detail::ValueOf<T>::type, JoinError>;

// ---------------------------------------------------------------------------------------------
// Task<T>

template <typename T = void>
class Task;

namespace detail {

struct TaskPromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;

  std::suspend_always initial_suspend() noexcept { return {}; }

  // Hands control straight back to the awaiting coroutine, so a chain of awaited tasks does
  // not grow the thread's stack.
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
      auto next = self.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }

  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T>
struct TaskPromise : TaskPromiseBase {
  std::optional<T> value;

  Task<T> get_return_object() noexcept;
  template <typename U = T>
  requires std::is_convertible_v<U&&, T>
  void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace detail

// A coroutine that runs when awaited (`co_await task` gives its value or rethrows its
// exception) or when started with `start_async_task`. Move-only; owns its coroutine frame.
template <typename T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using value_type = T;

  Task(Task&& other) noexcept : coro_(std::exchange(other.coro_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (coro_) coro_.destroy();
      coro_ = std::exchange(other.coro_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (coro_) coro_.destroy();
  }

  struct Awaiter {
    std::coroutine_handle<promise_type> coro;
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
      coro.promise().continuation = awaiting;
      return coro;
    }
    T await_resume() { return coro.promise().take(); }
  };
  Awaiter operator co_await() && noexcept { return Awaiter{coro_}; }
  Awaiter operator co_await() & noexcept { return Awaiter{coro_}; }

 private:
  friend promise_type;
  explicit Task(std::coroutine_handle<promise_type> coro) noexcept : coro_(coro) {}
  std::coroutine_handle<promise_type> coro_;
};

namespace detail {

template <typename T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

// ---------------------------------------------------------------------------------------------
// The shared state behind a TaskHandle.

class JoinStateBase {
 public:
  // Registers `awaiting` to be resumed on `executor` when the work finishes. Returns false when
  // the work has already finished, in which case the caller goes on without suspending.
  bool suspend(std::coroutine_handle<> awaiting, Executor* executor);
  bool finished() const;
  // Blocks the calling thread until the work has finished.
  void wait() const;

 protected:
  // Called with `mutex_` held by the subclass after storing the result; resumes or wakes the
  // waiter after releasing the lock.
  void finish(std::unique_lock<std::mutex> lock);
  mutable std::mutex mutex_;

 private:
  mutable std::condition_variable finished_cv_;
  bool finished_ = false;
  std::coroutine_handle<> awaiting_;
  Executor* executor_ = nullptr;
};

template <typename V>
class JoinState final : public JoinStateBase {
 public:
  void complete(Result<V, JoinError> result) {
    std::unique_lock lock(mutex_);
    if (result_) return;  // first outcome wins
    result_.emplace(std::move(result));
    finish(std::move(lock));
  }
  Result<V, JoinError> take() {
    std::lock_guard lock(mutex_);
    return std::move(*result_);
  }

 private:
  std::optional<Result<V, JoinError>> result_;
};

}  // namespace detail

// The handle of a started task or blocking job. Awaiting it (`co_await handle` or
// `co_await await_task_result(handle)`) gives the result once; dropping it detaches the work,
// which still runs to its end.
template <typename T>
class [[nodiscard]] TaskHandle {
 public:
  using Value = typename detail::ValueOf<T>::type;
  using State = detail::JoinState<Value>;

  explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  TaskHandle(TaskHandle&&) noexcept = default;
  TaskHandle& operator=(TaskHandle&&) noexcept = default;
  TaskHandle(const TaskHandle&) = delete;
  TaskHandle& operator=(const TaskHandle&) = delete;

  bool is_finished() const { return state_->finished(); }

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const { return state->finished(); }
    bool await_suspend(std::coroutine_handle<> awaiting);  // defined below Executor
    Result<Value, JoinError> await_resume() { return state->take(); }
  };
  Awaiter operator co_await() & { return Awaiter{state_}; }
  Awaiter operator co_await() && { return Awaiter{std::move(state_)}; }

  // Blocks the calling thread until the work has finished and gives its result. For threads
  // outside the executor (the main thread, tests); a task awaits instead.
  Result<Value, JoinError> wait() && {
    state_->wait();
    return state_->take();
  }

 private:
  std::shared_ptr<State> state_;
};

// Suspends the awaiting task until the handle's work has finished, without blocking a worker
// thread: `auto result = co_await await_task_result(handle);`.
template <typename T>
typename TaskHandle<T>::Awaiter await_task_result(TaskHandle<T>& handle) {
  return handle.operator co_await();
}

// ---------------------------------------------------------------------------------------------
// Executor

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

void report_panic(const char* what_kind, const char* message);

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

// Starts a named thread with the given stack size (0: the system's default) that runs `body`,
// which must not throw. The name is cut to the system's 15-byte limit.
Result<os::NativeThread, SpawnError> spawn_native_thread(std::string name, std::size_t stack_bytes,
                                                         std::function<void()> body);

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

// Blocks the calling thread for `duration`.
void sleep_thread(std::chrono::nanoseconds duration);

// ---------------------------------------------------------------------------------------------
// Threads with a chosen stack size

namespace detail {

struct ThreadSlotBase {
  std::optional<std::string> panic;
};
template <typename V>
struct ThreadSlot : ThreadSlotBase {
  std::optional<V> value;
};

// Writes the fatal report of a thread whose function threw, then records the message.
void report_thread_panic(ThreadSlotBase& slot, const std::string& thread_name, const char* message);

}  // namespace detail

// A started thread that `join_thread` waits for. Dropping it unjoined detaches the thread.
template <typename T>
class [[nodiscard]] JoinHandle {
 public:
  using Value = typename detail::ValueOf<T>::type;

  JoinHandle(os::NativeThread thread, std::shared_ptr<detail::ThreadSlot<Value>> slot)
      : thread_(thread), slot_(std::move(slot)) {}
  JoinHandle(JoinHandle&& other) noexcept : thread_(other.thread_), slot_(std::move(other.slot_)) {}
  JoinHandle& operator=(JoinHandle&& other) noexcept {
    if (this != &other) {
      detach();
      thread_ = other.thread_;
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  JoinHandle(const JoinHandle&) = delete;
  JoinHandle& operator=(const JoinHandle&) = delete;
  ~JoinHandle() { detach(); }

 private:
  template <typename U>
  friend Result<typename detail::ValueOf<U>::type, ThreadPanic> join_thread(JoinHandle<U>&&);

  void detach() {
    if (slot_) os::detach_thread(thread_);
    slot_.reset();
  }

  os::NativeThread thread_;
  std::shared_ptr<detail::ThreadSlot<Value>> slot_;  // null once joined, detached or moved from
};

namespace detail {
struct DeduceFromCallable {};
}  // namespace detail

// Starts a thread named `name` (cut to 15 bytes) with a stack of `stack_bytes` (raised to the
// system's minimum when smaller) that runs `f`, which may be move-only; T is its result type
// unless given. When `f` throws, the thread writes a fatal report with the exception's text to
// standard error and ends; `join_thread` then gives a ThreadPanic.
template <typename T = detail::DeduceFromCallable, typename F,
          typename R = std::conditional_t<std::is_same_v<T, detail::DeduceFromCallable>,
                                          std::invoke_result_t<std::decay_t<F>&>, T>>
Result<JoinHandle<R>, SpawnError> spawn_sized_thread(std::string name, std::size_t stack_bytes,
                                                     F&& f) {
  using Value = typename detail::ValueOf<R>::type;
  auto slot = std::make_shared<detail::ThreadSlot<Value>>();
  // Held through a shared pointer so the thread's body stays copyable for a move-only `f`.
  auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
  auto body = [slot, name, fn] {
    try {
      if constexpr (std::is_void_v<R>) {
        std::invoke(*fn);
        slot->value.emplace();
      } else {
        slot->value.emplace(std::invoke(*fn));
      }
    } catch (const std::exception& e) {
      detail::report_thread_panic(*slot, name, e.what());
    } catch (...) {
      detail::report_thread_panic(*slot, name, "unknown exception");
    }
  };
  auto thread = detail::spawn_native_thread(std::move(name), stack_bytes, std::move(body));
  if (!thread) return thread.error();
  return JoinHandle<R>(*thread, std::move(slot));
}

// Waits for the thread to end and gives its function's value, or the panic that ended it.
template <typename T>
Result<typename detail::ValueOf<T>::type, ThreadPanic> join_thread(JoinHandle<T>&& handle) {
  assert(handle.slot_ && "join_thread on a handle that was joined or moved from");
  auto slot = std::move(handle.slot_);
  os::join_thread(handle.thread_);
  if (slot->panic) return ThreadPanic{*slot->panic};
  return std::move(*slot->value);
}

}  // namespace tarp
