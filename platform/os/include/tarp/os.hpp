// The few steps of the platform that differ between operating systems. Each has one
// implementation per system (platform/os/linux, platform/os/windows), chosen by the build;
// everything else in the platform is written once on top of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "tarp/result.hpp"

namespace tarp::os {

// A failure of the system; `kind` is the nearest portable error condition.
using OsError = Error<std::errc>;

// The program file of the running process, as an absolute path.
[[nodiscard]] Result<std::filesystem::path, OsError> program_path();

// The arguments the process was started with, program first, as UTF-8 text.
std::vector<std::string> original_arguments();

// Starts the program again with `arguments` (program first) in place of this process. Returns
// only when that fails; on success this process is gone.
OsError restart_program(const std::vector<std::string>& arguments);

// A module of code loaded for the rest of the process (it is never unloaded).
struct Module {
  void* handle = nullptr;
};

// The file name of the desktop backend module, which lies beside the program.
std::string_view backend_module_file_name();

[[nodiscard]] Result<Module, OsError> load_module(const std::filesystem::path& path);

// The address of the exported symbol `name`, or null.
void* find_module_symbol(Module module, const char* name);

// Functions of a shared library that the program does not link but loads when it first needs
// them: `find` looks each one up by name, and the first that is missing (or the library
// itself) becomes the error, so a caller checks once after all its lookups.
class LibraryFunctions {
 public:
  explicit LibraryFunctions(std::string file) : file_(std::move(file)) {
    auto module = load_module(file_);
    if (module) {
      module_ = module.value();
    } else {
      error_ = module.error().message;
    }
  }

  template <typename Function>
  void find(Function& function, const char* name) {
    if (!error_.empty()) return;
    void* address = find_module_symbol(module_, name);
    if (address == nullptr) {
      error_ = file_ + " has no function " + name;
      return;
    }
    function = reinterpret_cast<Function>(address);
  }

  bool ok() const { return error_.empty(); }
  // Why the library or one of its functions could not be had.
  const std::string& error() const { return error_; }

 private:
  std::string file_;
  Module module_;
  std::string error_;
};

// A started native thread: the system's handle and its identifier.
struct NativeThread {
  std::uintptr_t handle = 0;
  std::uint64_t id = 0;
};

// Starts a thread that runs `entry(argument)` with a stack of `stack_bytes` (0: the system's
// default; raised to the system's minimum when smaller).
[[nodiscard]] Result<NativeThread, OsError> start_thread(std::size_t stack_bytes,
                                                         void (*entry)(void*), void* argument);

// Waits for the thread to end and releases its handle.
void join_thread(NativeThread thread);

// Releases the handle; the thread runs on and cleans up after itself.
void detach_thread(NativeThread thread);

// Whether `thread` is the calling thread.
bool is_current_thread(const NativeThread& thread);

// Names the calling thread for debuggers and system tools (UTF-8).
void set_current_thread_name(const std::string& name);

// Writes all of `text` to standard error in as few writes as the system allows, so lines from
// several threads do not interleave.
void write_to_stderr(std::string_view text);

// How the process ends, each with its exit code.
enum class ProcessEnd {
  kSuccess,      // Exit code 0: the work is done, or handed to another process.
  kStartFailed,  // Exit code 101: a fatal error, reported on standard error already.
  kDefect,       // An abort (SIGABRT): a defect of the build, not a condition to handle.
};

// Ends the process at once, after flushing the standard streams. Other threads may still run,
// so neither static destructors nor exit handlers are run.
[[noreturn]] void end_process(ProcessEnd end);

}  // namespace tarp::os
