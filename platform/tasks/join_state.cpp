// The meeting point of finished work and whoever waits for it.
#include "tarp/tasks/executor.hpp"
#include "tarp/tasks/task.hpp"

namespace tarp::detail {

bool JoinStateBase::suspend(std::coroutine_handle<> awaiting, Executor* executor) {
  std::lock_guard lock(mutex_);
  if (finished_) return false;
  awaiting_ = awaiting;
  executor_ = executor;
  return true;
}

bool JoinStateBase::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void JoinStateBase::wait() const {
  std::unique_lock lock(mutex_);
  finished_cv_.wait(lock, [this] { return finished_; });
}

void JoinStateBase::finish(std::unique_lock<std::mutex> lock) {
  finished_ = true;
  auto awaiting = std::exchange(awaiting_, {});
  Executor* executor = executor_;
  lock.unlock();
  finished_cv_.notify_all();
  // The awaiting task goes back to a worker thread of its executor rather than running on
  // whichever thread finished the work (which may be a thread of the blocking pool).
  if (awaiting) executor->post(awaiting);
}

}  // namespace tarp::detail
