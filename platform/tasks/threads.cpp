// Native threads with a chosen stack size and name, and the reports of work that panicked.
#include "tarp/tasks/threads.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "tarp/url/utf8.hpp"

namespace tarp {
namespace {

// The kernel keeps at most 15 bytes of a thread's name. Cut at a character boundary so a
// multi-byte UTF-8 name does not end in half a character.
std::string thread_name_for_system(std::string name) {
  constexpr std::size_t kMaxNameBytes = 15;
  name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
  return std::string(utf8::cut_at_character(name, kMaxNameBytes));
}

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void thread_main(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  if (!start->name.empty()) os::set_current_thread_name(start->name);
  start->body();
}

void write_line_to_stderr(const std::string& line) {
  os::write_to_stderr(line);
}

}  // namespace

namespace detail {

Result<os::NativeThread, SpawnError> spawn_native_thread(std::string name, std::size_t stack_bytes,
                                                         std::function<void()> body) {
  auto start = std::make_unique<ThreadStart>(
      ThreadStart{thread_name_for_system(std::move(name)), std::move(body)});
  auto thread = os::start_thread(stack_bytes, thread_main, start.get());
  if (!thread) return thread.error();
  start.release();  // the thread owns it now
  return *thread;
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
