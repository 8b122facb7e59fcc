/*
 * Turns Windows failures into WinError values. A Win32 error number is folded into an HRESULT, the
 * system's message text for that code is looked up and trimmed, and the text is joined with the
 * caller's description and the code in hex. last_error reads the thread's last error and then
 * follows the same path as hresult_error.
 */
#include "tarp/win32/error.hpp"

#include <windows.h>

#include <cstdio>

#include "tarp/os_windows.hpp"

namespace tarp::win32 {
namespace {

std::string system_text(std::int32_t hresult) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text itself, so the address of `buffer` is
  // passed cast to wchar_t*. `n` counts characters without the terminator, and 0 means no text
  // exists for the code.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hresult), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer) {
    text = os::narrow(std::wstring_view(buffer, n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
      text.pop_back();
    }
  }
  if (buffer) ::LocalFree(buffer);
  return text;
}

}  // namespace

std::int32_t hresult_from_win32(std::int32_t error_number) {
  if (error_number <= 0) return error_number;
  // For example, ERROR_FILE_NOT_FOUND (2) keeps its low 16 bits, gets facility 7 in bits 16 and up
  // and the failure bit, giving 0x80070002.
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(error_number) & 0xFFFFu) |
                                   (static_cast<std::uint32_t>(FACILITY_WIN32) << 16) |
                                   0x80000000u);
}

WinError hresult_error(std::int32_t hresult, const std::string& what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hresult));
  std::string text = system_text(hresult);
  return WinError{hresult, what + ": " + (text.empty() ? "" : text + " ") + "(" + code + ")"};
}

WinError last_error(const std::string& what) {
  return hresult_error(hresult_from_win32(static_cast<std::int32_t>(::GetLastError())), what);
}

}  // namespace tarp::win32
