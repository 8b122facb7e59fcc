// Worker threads for tasks and a pool for blocking work.
#include "tarp/tasks/executor.hpp"

#include <algorithm>
#include <stdexcept>

namespace tarp {
namespace {

thread_local Executor* current_executor = nullptr;

}  // namespace

Executor::Executor(ExecutorOptions options) : options_(options) {
  const std::size_t workers = std::max<std::size_t>(options_.worker_threads, 1);
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    workers_.emplace_back([this] {
      os::set_current_thread_name("tarp-worker");
      worker_loop();
    });
  }
}

Executor::~Executor() {
  // The pool first: jobs still queued are cancelled and running ones end, which may hand
  // awaiting tasks to the workers, so the workers stop only after that.
  std::deque<std::unique_ptr<detail::BlockingJob>> discarded;
  std::vector<os::NativeThread> threads;
  {
    std::lock_guard lock(pool_mutex_);
    pool_shutdown_ = true;
    discarded.swap(jobs_);
    threads = pool_threads_;
    threads.insert(threads.end(), retired_.begin(), retired_.end());
  }
  pool_cv_.notify_all();
  discarded.clear();
  for (os::NativeThread thread : threads) os::join_thread(thread);

  {
    std::lock_guard lock(ready_mutex_);
    stopping_ = true;
  }
  ready_cv_.notify_all();
  for (auto& worker : workers_) worker.join();
}

Executor& Executor::shared() {
  // Never destroyed: detached tasks may still be running while the process exits.
  static Executor* const executor = new Executor();
  return *executor;
}

Executor* Executor::current() noexcept {
  return current_executor;
}

Executor& Executor::current_or_shared() {
  return current_executor != nullptr ? *current_executor : shared();
}

void Executor::post(std::coroutine_handle<> coro) {
  {
    std::lock_guard lock(ready_mutex_);
    ready_.push_back(coro);
  }
  ready_cv_.notify_one();
}

void Executor::worker_loop() {
  current_executor = this;
  std::unique_lock lock(ready_mutex_);
  for (;;) {
    ready_cv_.wait(lock, [this] { return !ready_.empty() || stopping_; });
    if (ready_.empty()) return;  // stopping, and nothing left to resume
    auto coro = ready_.front();
    ready_.pop_front();
    lock.unlock();
    coro.resume();
    lock.lock();
  }
}

void Executor::submit_blocking(std::unique_ptr<detail::BlockingJob> job) {
  std::unique_lock lock(pool_mutex_);
  if (pool_shutdown_) {
    lock.unlock();
    job.reset();  // completes its handle as cancelled
    return;
  }
  reap_retired_locked();
  jobs_.push_back(std::move(job));
  if (idle_threads_ >= jobs_.size()) {
    pool_cv_.notify_one();
    return;
  }
  // At the cap the job waits in the queue for the next thread that becomes free.
  if (pool_threads_.size() >= options_.max_blocking_threads) return;

  auto thread = detail::spawn_native_thread("tarp-blocking", options_.blocking_stack_bytes,
                                            [this] { blocking_loop(); });
  if (!thread) {
    auto refused = std::move(jobs_.back());
    jobs_.pop_back();
    lock.unlock();
    refused.reset();
    throw std::runtime_error("OS can't spawn worker thread: " + thread.error().message);
  }
  pool_threads_.push_back(*thread);
}

void Executor::blocking_loop() {
  current_executor = this;
  std::unique_lock lock(pool_mutex_);
  for (;;) {
    if (jobs_.empty() && !pool_shutdown_) {
      ++idle_threads_;
      const bool woken = pool_cv_.wait_for(lock, options_.blocking_idle_timeout,
                                           [this] { return !jobs_.empty() || pool_shutdown_; });
      --idle_threads_;
      if (!woken) break;  // idle too long: retire
    }
    if (jobs_.empty()) break;  // shut down
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job->run();
    job.reset();
    lock.lock();
  }
  // Still under the lock: whoever joins this thread next finds it in `retired_`.
  auto it = std::find_if(pool_threads_.begin(), pool_threads_.end(),
                         [](const os::NativeThread& t) { return os::is_current_thread(t); });
  if (it != pool_threads_.end()) {
    retired_.push_back(*it);
    pool_threads_.erase(it);
  }
}

void Executor::reap_retired_locked() {
  // A retired thread has left its loop and holds no lock any more, so joining is brief.
  for (os::NativeThread thread : retired_) os::join_thread(thread);
  retired_.clear();
}

}  // namespace tarp
