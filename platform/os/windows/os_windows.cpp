// The operating-system layer on Windows.
#include <windows.h>
//
#include <process.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tarp/os.hpp"
#include "tarp/os_windows.hpp"

namespace tarp::os {
namespace {

// The system code appears only in the message; the kind is always io_error.
OsError last_error(const std::string& what) {
  const DWORD code = ::GetLastError();
  return OsError{std::errc::io_error, what + "os error " + std::to_string(code)};
}

}  // namespace

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call, with no output buffer, only measures the length needed; the second fills the
  // string. Empty input is returned early because a zero length makes the conversion fail.
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  // Measures first and then converts, as in widen.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                        nullptr, nullptr);
  return utf8;
}

// The rule that CommandLineToArgvW and the C run time undo: quotes around an argument that is
// empty or holds a space, tab or quote; a quote is escaped with a backslash, and the
// backslashes right before a quote (or before the closing quote) are doubled.
std::wstring quote_argument(std::wstring_view argument) {
  // An argument with no space, tab, newline, vertical tab or quote passes unchanged, as
  // C:\dir\a.txt does.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring out = L"\"";
  // Backslashes are counted rather than written until the next character shows whether they
  // precede a quote.
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // For a\"b, the one backslash before the quote becomes three and is followed by the quote,
      // giving "a\\\"b". The parser reads that back as one backslash and a literal quote.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring join_command_line(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const auto& argument : arguments) {
    // An empty argument is quoted as "", so it keeps its place.
    if (!line.empty()) line.push_back(L' ');
    line += quote_argument(argument);
  }
  return line;
}

Result<std::filesystem::path, OsError> program_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // A result equal to the buffer size means the path was cut off. The buffer then doubles, from
    // MAX_PATH (260) to 520 and so on, until the whole path fits.
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return last_error("cannot read the program's path: ");
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> original_arguments() {
  int count = 0;
  // The system returns one block that LocalFree releases. When it fails, the result is an empty
  // list.
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (!argv) return args;
  for (int i = 0; i < count; ++i) args.push_back(narrow(argv[i]));
  ::LocalFree(argv);
  return args;
}

OsError restart_program(const std::vector<std::string>& arguments) {
  auto program = program_path();
  if (!program) return program.error();
  // The program file itself is started, whatever the first argument says.
  std::vector<std::wstring> wide{program->wstring()};
  // Starting from index 1 drops the caller's first argument. An empty list starts the program with
  // no arguments.
  for (std::size_t i = 1; i < arguments.size(); ++i) wide.push_back(widen(arguments[i]));
  std::wstring line = join_command_line(wide);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  std::fflush(nullptr);
  // CreateProcessW may write into the command line, so it gets the string's own writable buffer.
  // FALSE keeps this process's handles from being inherited.
  if (!::CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    return last_error("");
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  // The handles were closed because the new process is never waited for. This process then ends
  // with success, so on success the function does not return.
  end_process(ProcessEnd::kSuccess);
}

std::string_view backend_module_file_name() {
  return "tarp-webview2.dll";
}

Result<Module, OsError> load_module(const std::filesystem::path& path) {
  HMODULE handle = ::LoadLibraryW(path.c_str());
  if (!handle) return last_error("LoadLibraryW failed: ");
  return Module{reinterpret_cast<void*>(handle)};
}

void* find_module_symbol(Module module, const char* name) {
  // The FARPROC is cast to void* to match the portable signature.
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module.handle), name));
}

Result<NativeThread, OsError> start_thread(std::size_t stack_bytes, void (*entry)(void*),
                                           void* argument) {
  struct Start {
    void (*entry)(void*);
    void* argument;
  };
  auto* start = new Start{entry, argument};
  // The identifier is kept because is_current_thread compares identifiers, not handles.
  unsigned id = 0;
  // The C run time's thread start, so its per-thread state is set up; the size is a
  // reservation, as for the main thread, not memory committed up front.
  const std::uintptr_t handle = ::_beginthreadex(
      nullptr, static_cast<unsigned>(stack_bytes),
      [](void* raw) -> unsigned {
        Start s = *static_cast<Start*>(raw);
        delete static_cast<Start*>(raw);
        s.entry(s.argument);
        return 0;
      },
      start, stack_bytes != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, &id);
  // _beginthreadex returns 0 on failure and sets errno.
  if (handle == 0) {
    // errno is read before the delete, so freeing memory cannot change it.
    const int code = errno;
    delete start;
    return OsError{static_cast<std::errc>(code),
                   std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
  }
  return NativeThread{handle, id};
}

// The handle is closed after the wait, so a NativeThread can be joined only once.
void join_thread(NativeThread thread) {
  HANDLE handle = reinterpret_cast<HANDLE>(thread.handle);
  ::WaitForSingleObject(handle, INFINITE);
  ::CloseHandle(handle);
}

// Closing the handle does not stop the thread.
void detach_thread(NativeThread thread) {
  ::CloseHandle(reinterpret_cast<HANDLE>(thread.handle));
}

bool is_current_thread(const NativeThread& thread) {
  // Identifiers are compared because GetCurrentThread gives a pseudo handle that never equals a
  // real one.
  return thread.id == ::GetCurrentThreadId();
}

void set_current_thread_name(const std::string& name) {
  // SetThreadDescription exists from Windows 10 1607 on; older systems simply go without.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // GetModuleHandleW finds the already loaded kernel32 without taking a reference, so nothing
  // needs to be released.
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return;
  auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
  if (set) set(::GetCurrentThread(), widen(name).c_str());
}

void write_to_stderr(std::string_view text) {
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  // A process without a standard error handle writes nothing.
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    // Short writes are continued from where they stopped; a failed or empty write ends the loop
    // silently.
    if (!::WriteFile(err, data, static_cast<DWORD>(left), &written, nullptr) || written == 0)
      return;
    data += written;
    left -= written;
  }
}

}  // namespace tarp::os
