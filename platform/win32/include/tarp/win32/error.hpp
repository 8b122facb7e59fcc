// Windows failures as values: an HRESULT and a text for people.
#pragma once

#include <cstdint>
#include <string>

#include "tarp/result.hpp"

namespace tarp::win32 {

// `kind` is the HRESULT.
using WinError = Error<std::int32_t>;

// The HRESULT_FROM_WIN32 rule: a positive Windows error number becomes a failure code of the
// Win32 facility; 0 and negative values are used unchanged.
std::int32_t hresult_from_win32(std::int32_t error_number);

// The calling thread's last error as a WinError: "<what>: <system text> (0x<code>)".
WinError last_error(const std::string& what);

// A failure with the given HRESULT: "<what>: <system text> (0x<code>)".
WinError hresult_error(std::int32_t hresult, const std::string& what);

}  // namespace tarp::win32
