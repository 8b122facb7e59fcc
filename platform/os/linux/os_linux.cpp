// The operating-system layer on Linux.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tarp/os.hpp"

namespace tarp::os {
namespace {

// On Linux this link resolves to the file of the running program.
constexpr const char* kProgramLink = "/proc/self/exe";

// std::errc values are the POSIX errno numbers, so the cast keeps the condition. Code 2 gives
// `what` followed by "No such file or directory (os error 2)".
OsError errno_error(int code, const std::string& what) {
  return OsError{static_cast<std::errc>(code),
                 what + std::strerror(code) + " (os error " + std::to_string(code) + ")"};
}

}  // namespace

Result<std::filesystem::path, OsError> program_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink(kProgramLink, error);
  if (error) return errno_error(error.value(), "cannot read the program's path: ");
  return path;
}

// Read back from the kernel: the program's entry takes no arguments of its own.
std::vector<std::string> original_arguments() {
  // The kernel gives each argument ended by a NUL byte. The loop splits at every NUL, so the final
  // NUL adds no empty argument, an empty argument in the middle stays an empty string, and an
  // unreadable file gives no arguments.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string::size_type start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return args;
}

// execv takes writable char pointers, so the arguments are copied. An empty list still gets a
// program name, the link itself.
OsError restart_program(const std::vector<std::string>& arguments) {
  std::vector<std::string> copy = arguments;
  if (copy.empty()) copy.emplace_back(kProgramLink);
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Buffered output would be lost when the process image is replaced.
  std::fflush(nullptr);
  // The link names this very program file even when it has been moved since the start.
  ::execv(kProgramLink, argv.data());
  // execv comes back only on failure, with errno set.
  return errno_error(errno, "");
}

std::string_view backend_module_file_name() {
  return "libtarp-gtk.so";
}

Result<Module, OsError> load_module(const std::filesystem::path& path) {
  // The module stays loaded for the rest of the process: a toolkit cannot be unloaded.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  // Whatever the cause, the kind is no_such_file_or_directory; dlerror's text says why.
  if (!handle) return OsError{std::errc::no_such_file_or_directory, ::dlerror()};
  return Module{handle};
}

void* find_module_symbol(Module module, const char* name) {
  return ::dlsym(module.handle, name);
}

Result<NativeThread, OsError> start_thread(std::size_t stack_bytes, void (*entry)(void*),
                                           void* argument) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return errno_error(rc, "");
  // The guard destroys the attributes on every return below, failed or not.
  struct AttrGuard {
    pthread_attr_t* attr;
    ~AttrGuard() { pthread_attr_destroy(attr); }
  } attr_guard{&attr};

  if (stack_bytes != 0) {
    // A negative sysconf result is treated as 0. A request of 8 KiB against a 16 KiB minimum
    // becomes 16 KiB.
    const long min_stack = sysconf(_SC_THREAD_STACK_MIN);
    stack_bytes = std::max(stack_bytes, static_cast<std::size_t>(min_stack > 0 ? min_stack : 0));
    if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
      return errno_error(rc, "");
    }
  }

  struct Start {
    void (*entry)(void*);
    void* argument;
  };
  // The pair is put on the heap because it must outlive this call. The new thread copies it and
  // frees it before running `entry`; when creation fails no thread ever saw it, so it is freed
  // here.
  auto* start = new Start{entry, argument};
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* raw) -> void* {
        Start s = *static_cast<Start*>(raw);
        delete static_cast<Start*>(raw);
        s.entry(s.argument);
        return nullptr;
      },
      start);
  if (rc != 0) {
    delete start;
    return errno_error(rc, "");
  }
  // The same pthread_t value serves as both handle and identifier.
  return NativeThread{static_cast<std::uintptr_t>(thread), static_cast<std::uint64_t>(thread)};
}

void join_thread(NativeThread thread) {
  pthread_join(static_cast<pthread_t>(thread.handle), nullptr);
}

void detach_thread(NativeThread thread) {
  pthread_detach(static_cast<pthread_t>(thread.handle));
}

bool is_current_thread(const NativeThread& thread) {
  return pthread_equal(static_cast<pthread_t>(thread.handle), pthread_self()) != 0;
}

void set_current_thread_name(const std::string& name) {
  // Linux accepts thread names of at most 15 bytes.
  pthread_setname_np(pthread_self(), name.c_str());
}

void write_to_stderr(std::string_view text) {
  const char* data = text.data();
  std::size_t left = text.size();
  // Short writes are continued from where they stopped; a failed or empty write ends the loop
  // without a report.
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace tarp::os
