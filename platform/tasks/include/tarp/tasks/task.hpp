// Asynchronous tasks and their handles.
//
// A `Task<T>` is a lazily started coroutine: nothing runs until it is awaited by another task
// or handed to `start_async_task` (tarp/tasks/executor.hpp). Starting work gives a
// `TaskHandle<T>`; awaiting it suspends the awaiting task without holding a worker thread and
// gives the value or a `JoinError`. Dropping a handle detaches the work. Awaiting a handle needs
// the executor's header too, which resumes the awaiting task.
#pragma once

#include <cassert>
#include <condition_variable>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "tarp/result.hpp"

namespace tarp {

class Executor;

// Why awaiting a handle gave no value.
enum class JoinErrorKind {
  kPanicked,   // The task or job ended with an exception; the message is its text.
  kCancelled,  // The job was discarded before it ran (its executor shut down).
};
using JoinError = Error<JoinErrorKind>;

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

}  // namespace tarp
