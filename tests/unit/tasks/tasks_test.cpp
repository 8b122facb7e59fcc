/*
 * Checks the tarp task runtime: coroutines returned as Task<T> are started on an Executor with
 * spawn, or on a shared executor through block_on and start_async_task, and they co_await blocking
 * jobs that run on a separate thread pool able to grow. Every outcome comes back as a result that
 * holds either the value or a JoinError, whose kind is kPanicked for a thrown exception and
 * kCancelled for a job still queued at shutdown. Gate and std::promise objects put the threads in
 * order, so each test checks one scheduling property and does not depend on timing. The
 * SizedThreads tests cover spawn_sized_thread and join_thread, which start a named thread with a
 * chosen stack size and hand back its value or its exception.
 */
#include "tarp/tasks.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using tarp::Executor;
using tarp::JoinErrorKind;
using tarp::Task;

// How long a test waits for something that should happen at once, so that a fault shows as a
// failed expectation rather than a hung test. Not a measure of speed.
constexpr auto kPatience = 20s;

// A gate that jobs wait at until it is opened; waiting gives up after kPatience and then
// reports that the gate stayed shut.
class Gate {
 public:
  // The flag is set under the lock before the notify, so a waiter that checks the predicate
  // between the store and the notify cannot miss the change; the notify itself comes after the
  // lock is released.
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // Returns true as soon as open() has run, even when open() ran before wait() was called, because
  // the predicate reads the flag. Returns false only when kPatience passes with the gate still
  // shut.
  bool wait() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  // Nothing resets it, so a gate opens once and stays open.
  bool open_ = false;
};

// The job's 41 comes back wrapped in a result and the task adds one to give 42. The test also
// checks that the job ran on a pool thread and that the task resumed on one of this executor's own
// workers.
TEST(Tasks, BlockingJobValueReachesTheTaskWhichResumesOnAWorker) {
  Executor executor({.worker_threads = 2});
  struct Seen {
    std::thread::id job_thread, resumed_thread;
    Executor* resumed_on = nullptr;
  } seen;
  // The lambda captures executor and seen by reference; the task is waited on before the test
  // leaves the scope that holds them.
  auto task = [&]() -> Task<int> {
    auto result = co_await executor.spawn_blocking([&] {
      seen.job_thread = std::this_thread::get_id();
      return 41;
    });
    seen.resumed_thread = std::this_thread::get_id();
    // current() gives the executor whose worker runs this code, so comparing it with &executor
    // shows the task did not continue on the blocking thread.
    seen.resumed_on = Executor::current();
    // If the job failed, the task yields -1, which fails the check for 42 instead of dereferencing
    // an empty result.
    co_return result.ok() ? *result + 1 : -1;
  };
  // spawn starts the task, and wait() blocks the test thread until the task ends, returning its
  // value or a join error.
  auto outcome = executor.spawn(task()).wait();
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, 42);
  EXPECT_NE(seen.job_thread, seen.resumed_thread) << "the task went on on the blocking thread";
  EXPECT_EQ(seen.resumed_on, &executor);
}

// Without an Executor, run_blocking_job uses the shared one. Its handle can be awaited later
// through await_task_result, or directly with co_await as the second job shows.
TEST(Tasks, FreeFunctionsRunOnTheSharedExecutor) {
  auto task = []() -> Task<std::string> {
    auto handle = tarp::run_blocking_job([] {
      tarp::sleep_thread(1ms);
      return std::string("done");
    });
    auto result = co_await tarp::await_task_result(handle);
    // A job that returns nothing still yields a result whose ok() tells whether the job ran to its
    // end.
    auto nothing = co_await tarp::run_blocking_job([] {});
    co_return (result.ok() && nothing.ok()) ? *result : "failed";
  };
  // block_on runs the task on the shared executor and blocks until it ends.
  auto outcome = tarp::block_on(task());
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, "done");
}

TEST(Tasks, JobThatThrowsGivesAJoinErrorAndTheTaskGoesOn) {
  // Capture starts before the task because the runtime prints "panicked: boom" and a newline to
  // stderr when the job throws.
  testing::internal::CaptureStderr();
  auto task = []() -> Task<std::string> {
    auto result =
        co_await tarp::run_blocking_job([]() -> int { throw std::runtime_error("boom"); });
    if (result.ok()) co_return "no error";
    // The label and the exception's what() are joined, so a kPanicked error with message "boom"
    // gives "panicked: boom".
    co_return (result.error().kind == JoinErrorKind::kPanicked ? "panicked: " : "other: ") +
        result.error().message;
  };
  auto outcome = tarp::block_on(task());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, "panicked: boom");
  EXPECT_NE(err.find("panicked: boom\n"), std::string::npos) << err;
}

// One worker runs both tasks. The first throws and its handle gets kPanicked with "kaput", and the
// second task must still run on that same worker and return 7.
TEST(Tasks, TaskThatThrowsEndsAloneAndItsMessageReachesStderr) {
  Executor executor({.worker_threads = 1});
  // Capture starts after the executor is built, so the exact comparison at the end covers only
  // what the two tasks printed.
  testing::internal::CaptureStderr();
  auto failing = []() -> Task<void> {
    co_await tarp::run_blocking_job([] {});
    // The throw comes after the first await, so the exception leaves the coroutine while it runs
    // on a worker.
    throw std::runtime_error("kaput");
  };
  auto survivor = []() -> Task<int> {
    co_await tarp::run_blocking_job([] {});
    co_return 7;
  };
  auto failed = executor.spawn(failing()).wait();
  auto after = executor.spawn(survivor()).wait();
  const std::string err = testing::internal::GetCapturedStderr();

  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, JoinErrorKind::kPanicked);
  EXPECT_EQ(failed.error().message, "kaput");
  ASSERT_TRUE(after.ok()) << "the executor did not survive the panic";
  EXPECT_EQ(*after, 7);
  EXPECT_EQ(err, "task panicked: kaput\n");
}

// Calling sub only creates the coroutine; its body runs when it is awaited. started counts the
// bodies that began, so the two awaited calls give 2, while never_awaited is destroyed without
// ever running.
TEST(Tasks, AwaitedSubTasksRunLazilyAndPassValuesAndExceptions) {
  std::atomic<int> started{0};
  auto sub = [&](bool fail) -> Task<int> {
    // The increment is the first statement of the body, so only coroutines that actually started
    // are counted.
    ++started;
    co_await tarp::run_blocking_job([] {});
    if (fail) throw std::logic_error("sub failed");
    co_return 5;
  };
  auto parent = [&]() -> Task<std::string> {
    // This task is destroyed at the end of parent without being awaited. If tasks started eagerly,
    // started would reach 3.
    Task<int> never_awaited = sub(false);
    int value = co_await sub(false);
    try {
      // The logic_error thrown inside the sub-task is rethrown at this co_await in the parent,
      // where an ordinary catch receives it.
      co_await sub(true);
    } catch (const std::logic_error& e) {
      co_return std::to_string(value) + " " + e.what();
    }
    co_return "no exception";
  };
  auto outcome = tarp::block_on(parent());
  ASSERT_TRUE(outcome.ok());
  // The first sub-task gives "5" and the failing one gives its message, which together make "5 sub
  // failed".
  EXPECT_EQ(*outcome, "5 sub failed");
  EXPECT_EQ(started.load(), 2) << "a task that was never awaited ran";
}

// With one worker, task A awaits a job that only task B, started after A is waiting, can let
// finish. If awaiting held the worker, B could never run.
TEST(Tasks, AwaitingDoesNotHoldTheWorkerThread) {
  // A single worker is essential: with a second worker, B could run whether or not A's wait holds
  // its thread.
  Executor executor({.worker_threads = 1});
  Gate released;
  std::promise<void> job_started;
  auto a = [&]() -> Task<bool> {
    // The job holds a blocking-pool thread until B opens the gate, while A stays suspended at this
    // co_await.
    auto result = co_await executor.spawn_blocking([&] {
      job_started.set_value();
      return released.wait();
    });
    co_return result.ok() && *result;
  };
  auto b = [&]() -> Task<void> {
    released.open();
    co_return;
  };
  auto handle_a = executor.spawn(a());
  // Once the job has started, A has already reached its co_await, so B is spawned only after A
  // stopped running on the one worker.
  ASSERT_EQ(job_started.get_future().wait_for(kPatience), std::future_status::ready);
  auto handle_b = executor.spawn(b());
  auto outcome = std::move(handle_a).wait();
  ASSERT_TRUE(outcome.ok());
  // If B never ran, released.wait() returns false after kPatience and A yields false.
  EXPECT_TRUE(*outcome) << "task B never ran while task A was awaiting";
  EXPECT_TRUE(std::move(handle_b).wait().ok());
}

// Both handles go out of scope while their work is still blocked at the gate. The task and the job
// must still run to their ends afterwards.
TEST(Tasks, DroppedHandlesDetachAndTheWorkStillEnds) {
  Gate gate;
  std::promise<void> task_ended, job_ended;
  auto task = [&]() -> Task<void> {
    // The job blocks until the gate opens, so the task is still suspended when its handle is
    // dropped.
    co_await tarp::run_blocking_job([&] { gate.wait(); });
    task_ended.set_value();
  };
  {
    auto dropped = tarp::start_async_task(task());
    auto dropped_job = tarp::run_blocking_job([&] {
      gate.wait();
      job_ended.set_value();
    });
  }
  // The gate opens only after both handles are destroyed, so neither piece of work could have
  // finished while its handle existed.
  gate.open();
  EXPECT_EQ(task_ended.get_future().wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(job_ended.get_future().wait_for(kPatience), std::future_status::ready);
}

// Sixteen jobs that each wait until all sixteen have started finish only if the pool grew to
// run them side by side.
TEST(Tasks, BlockingPoolGrowsOnDemand) {
  constexpr int kJobs = 16;
  Executor executor({.worker_threads = 1});
  std::mutex mutex;
  std::condition_variable cv;
  int arrived = 0;
  std::vector<tarp::TaskHandle<bool>> handles;
  for (int i = 0; i < kJobs; ++i) {
    // Each job counts itself in, wakes the others, then waits until all sixteen have arrived. It
    // returns false if that takes longer than kPatience, which is what happens while some jobs are
    // still queued behind the others.
    handles.push_back(executor.spawn_blocking([&] {
      std::unique_lock lock(mutex);
      ++arrived;
      cv.notify_all();
      // wait_for releases the mutex while it waits, which lets the other jobs take the mutex to
      // count themselves in.
      return cv.wait_for(lock, kPatience, [&] { return arrived == kJobs; });
    }));
  }
  for (auto& handle : handles) {
    // wait() is called on an rvalue, so each handle is consumed.
    auto result = std::move(handle).wait();
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(*result);
  }
}

TEST(Tasks, PoolThreadsThatRetiredAreReplaced) {
  // An idle timeout of 1ms lets a pool thread with no job retire almost at once. Each round may
  // then need a fresh thread, and getting the round number back shows the job ran.
  Executor executor({.worker_threads = 1, .blocking_idle_timeout = 1ms});
  for (int round = 0; round < 3; ++round) {
    auto result = executor.spawn_blocking([round] { return round; }).wait();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, round);
    std::this_thread::sleep_for(20ms);  // gives the idle thread the chance to retire
  }
}

TEST(Tasks, JobQueuedAtShutdownIsCancelled) {
  auto executor = std::make_unique<Executor>(
      tarp::ExecutorOptions{.worker_threads = 1, .max_blocking_threads = 1});
  Gate gate;
  std::promise<void> first_started;
  auto first = executor->spawn_blocking([&] {
    first_started.set_value();
    // This job holds the only pool thread until the gate opens, which happens only after the
    // queued job's result is in.
    return gate.wait();
  });
  ASSERT_EQ(first_started.get_future().wait_for(kPatience), std::future_status::ready);
  auto queued = executor->spawn_blocking([] { return true; });  // waits: the pool is at its cap

  // Destroying the executor waits for running jobs, so it happens on another thread. Meanwhile the
  // test thread collects the queued job's cancellation, then opens the gate so the first job ends
  // and the destructor can return.
  std::thread destroyer([&] { executor.reset(); });
  // This returns only once shutdown has cancelled the queued job, because the only pool thread is
  // still held at the gate.
  auto cancelled = std::move(queued).wait();
  gate.open();
  destroyer.join();

  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().kind, JoinErrorKind::kCancelled);
  auto finished = std::move(first).wait();
  ASSERT_TRUE(finished.ok()) << "a running job was not waited for";
  EXPECT_TRUE(*finished);
}

// A stack far beyond any address space makes the system refuse the thread.
constexpr std::size_t kImpossibleStack = std::size_t{1} << 50;

// When no pool thread can start, spawn_blocking throws a runtime_error carrying a fixed prefix and
// the system's text. spawn_sized_thread, tested below, reports the same situation as an error
// value instead.
TEST(Tasks, BlockingJobPanicsWhenNoThreadCanBeStarted) {
  Executor executor({.worker_threads = 1, .blocking_stack_bytes = kImpossibleStack});
  try {
    auto handle = executor.spawn_blocking([] {});
    // Reaching this line means spawn_blocking returned normally, which the test counts as a
    // failure.
    FAIL() << "the job was accepted";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    const std::string prefix = "OS can't spawn worker thread: ";
    // rfind starting at position 0 only tests whether the message begins with the prefix.
    ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
    // A message longer than the prefix shows that the system's description followed it.
    EXPECT_GT(message.size(), prefix.size()) << "no system error text";
  }
}

// name labels failure output; requested is the stack size in bytes.
struct StackCase {
  const char* name;
  std::size_t requested;
};

// The sizes lie at and above the usual 8 MiB default, so a thread that ignored the request
// would fall short. Only a lower bound holds: the C library may hand out a larger stack that a
// finished thread left in its cache.
TEST(SizedThreads, GetTheRequestedStackSize) {
  // 8u << 20 is 8388608 bytes. The second case adds 4096 so that a size that is not a whole number
  // of MiB is also checked.
  const StackCase cases[] = {
      {"8 MiB context stack", 8u << 20},
      {"12 MiB and a page", (12u << 20) + 4096},
      {"32 MiB", 32u << 20},
  };
  for (const auto& c : cases) {
    // The probe reads the running thread's attributes with pthread_getattr_np. If that call fails,
    // the probe returns 0, which fails the lower-bound check.
    auto handle = tarp::spawn_sized_thread<std::size_t>("stack-probe", c.requested, [] {
      pthread_attr_t attr;
      std::size_t size = 0;
      if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
      }
      return size;
    });
    // Spawning gives a result: on failure, error().message says why.
    ASSERT_TRUE(handle.ok()) << c.name << ": " << handle.error().message;
    // join_thread consumes the handle and returns the function's value or an error.
    auto size = tarp::join_thread(std::move(*handle));
    ASSERT_TRUE(size.ok()) << c.name;
    EXPECT_GE(*size, c.requested) << c.name;
  }
}

struct NameCase {
  const char* name;
  // requested is passed to spawn_sized_thread; seen is what the system must report back.
  std::string requested, seen;
};

TEST(SizedThreads, AreNamedWithinTheSystemLimit) {
  // The visible name is at most 15 bytes and is cut back to a whole UTF-8 character. "ngữ-cảnh-"
  // is 13 bytes (ữ and ả take 3 each), and adding the 3-byte "ứ" would make 16, so the name stops
  // there.
  const NameCase cases[] = {
      {"short", "tolvaren-ctx", "tolvaren-ctx"},
      {"exactly 15 bytes", "abcdefghijklmno", "abcdefghijklmno"},
      {"cut to 15 bytes", "application-context", "application-con"},
      {"cut before a split character", "ngữ-cảnh-ứng-dụng", "ngữ-cảnh-"},
  };
  for (const auto& c : cases) {
    auto handle = tarp::spawn_sized_thread<std::string>(c.requested, 1u << 20, [] {
      char name[16] = {};
      // Sixteen zeroed bytes hold the longest name plus its NUL.
      pthread_getname_np(pthread_self(), name, sizeof name);
      return std::string(name);
    });
    ASSERT_TRUE(handle.ok()) << c.name;
    auto seen = tarp::join_thread(std::move(*handle));
    ASSERT_TRUE(seen.ok()) << c.name;
    EXPECT_EQ(*seen, c.seen) << c.name;
  }
}

// Both the function (its capture) and its value are move-only, like the asset table going in
// and the application context coming out.
TEST(SizedThreads, JoinGivesTheValueMovedOut) {
  // The type is deduced as unique_ptr<int>. The capture holds a unique_ptr, so the function has to
  // be moved into the thread, and 100 + 1 comes back through join.
  auto handle = tarp::spawn_sized_thread("mover", 8u << 20, [seed = std::make_unique<int>(100)] {
    return std::make_unique<int>(*seed + 1);
  });
  ASSERT_TRUE(handle.ok());
  auto value = tarp::join_thread(std::move(*handle));
  ASSERT_TRUE(value.ok());
  // A non-null pointer shows the value itself was moved out to the joining thread.
  ASSERT_NE(*value, nullptr);
  EXPECT_EQ(**value, 101);
}

// A throw in the thread function makes join_thread return an error whose message is what(), and
// the stderr report must name the thread.
TEST(SizedThreads, JoinOfAThreadThatThrewGivesThePanic) {
  testing::internal::CaptureStderr();
  auto handle = tarp::spawn_sized_thread<int>("failing-ctx", 8u << 20, []() -> int {
    throw std::runtime_error("context could not be built");
  });
  ASSERT_TRUE(handle.ok());
  auto joined = tarp::join_thread(std::move(*handle));
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(joined.ok());
  EXPECT_EQ(joined.error().message, "context could not be built");
  EXPECT_NE(err.find("context could not be built"), std::string::npos) << err;
  EXPECT_NE(err.find("failing-ctx"), std::string::npos) << "the report names no thread: " << err;
}

// spawn_sized_thread does not throw here; it returns the refusal as an error whose message
// contains "os error".
TEST(SizedThreads, RefusedThreadGivesTheSystemError) {
  auto handle = tarp::spawn_sized_thread<void>("too-big", kImpossibleStack, [] {});
  ASSERT_FALSE(handle.ok());
  EXPECT_FALSE(handle.error().message.empty());
  EXPECT_NE(handle.error().message.find("os error"), std::string::npos) << handle.error().message;
}

}  // namespace
