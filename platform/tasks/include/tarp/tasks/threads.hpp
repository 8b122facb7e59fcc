// Threads with a chosen stack size, and the native threads of the executor's pools.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "tarp/os.hpp"
#include "tarp/result.hpp"
#include "tarp/tasks/task.hpp"

namespace tarp {

// A thread could not be started; `kind` is the system's error code, `message` its text
// followed by " (os error N)".
using SpawnError = Error<std::errc>;

// The function of a thread started with `spawn_sized_thread` ended with an exception.
struct ThreadPanic {
  std::string message;
};

namespace detail {

// Writes "<what_kind> panicked: " and the message to standard error.
void report_panic(const char* what_kind, const char* message);

// Starts a named thread with the given stack size (0: the system's default) that runs `body`,
// which must not throw. The name is cut to the system's 15-byte limit.
Result<os::NativeThread, SpawnError> spawn_native_thread(std::string name, std::size_t stack_bytes,
                                                         std::function<void()> body);

}  // namespace detail

// Blocks the calling thread for `duration`.
void sleep_thread(std::chrono::nanoseconds duration);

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
