// Native threads with a chosen stack size and name, and the reports of work that panicked.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "tarp/tasks.hpp"

namespace tarp {
namespace {

// The kernel keeps at most 15 bytes of a thread's name. Cut at a character boundary so a
// multi-byte UTF-8 name does not end in half a character.
std::string thread_name_for_system(std::string name) {
  constexpr std::size_t kMaxNameBytes = 15;
  if (auto nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
  if (name.size() <= kMaxNameBytes) return name;
  std::size_t cut = kMaxNameBytes;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

SpawnError spawn_error(int code) {
  return SpawnError{static_cast<std::errc>(code), std::generic_category().message(code) +
                                                      " (os error " + std::to_string(code) + ")"};
}

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  if (!start->name.empty()) pthread_setname_np(pthread_self(), start->name.c_str());
  start->body();
  return nullptr;
}

// One write per line, so reports from several threads do not interleave.
void write_line_to_stderr(const std::string& line) {
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

namespace detail {

Result<pthread_t, SpawnError> spawn_native_thread(std::string name, std::size_t stack_bytes,
                                                  std::function<void()> body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return spawn_error(rc);
  struct AttrGuard {
    pthread_attr_t* attr;
    ~AttrGuard() { pthread_attr_destroy(attr); }
  } attr_guard{&attr};

  if (stack_bytes != 0) {
    const long min_stack = sysconf(_SC_THREAD_STACK_MIN);
    stack_bytes = std::max(stack_bytes, static_cast<std::size_t>(min_stack > 0 ? min_stack : 0));
    if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) return spawn_error(rc);
  }

  auto start = std::make_unique<ThreadStart>(
      ThreadStart{thread_name_for_system(std::move(name)), std::move(body)});
  pthread_t thread;
  if (int rc = pthread_create(&thread, &attr, thread_main, start.get()); rc != 0) {
    return spawn_error(rc);
  }
  start.release();  // the thread owns it now
  return thread;
}

void report_panic(const char* what_kind, const char* message) {
  write_line_to_stderr(std::string(what_kind) + " panicked: " + message + "\n");
}

void report_thread_panic(ThreadSlotBase& slot, const std::string& thread_name,
                         const char* message) {
  write_line_to_stderr("fatal error in thread '" + thread_name + "': " + message + "\n");
  slot.panic.emplace(message);
}

}  // namespace detail

void sleep_thread(std::chrono::nanoseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace tarp
