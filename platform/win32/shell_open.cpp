// The default handler for an address, and a file shown selected in its folder.
#include <windows.h>
//
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "tarp/os_windows.hpp"
#include "tarp/win32/handles.hpp"
#include "tarp/win32/services.hpp"

namespace tarp::win32 {
namespace {

// Shell calls need COM on the calling thread; an apartment the thread already has is kept.
class ComScope {
 public:
  ComScope() : hr_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT hr_;
};

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool is_openable_address(std::string_view address) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":". One letter is a drive.
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon < 2 || !is_ascii_letter(address[0])) return false;
  std::string scheme;
  for (char c : address.substr(0, colon)) {
    const bool ok =
        is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return false;
    scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  if (scheme == "file") return false;
  for (char c : address) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

Result<Unit, WinError> open_with_default_handler(std::string_view address) {
  if (!is_openable_address(address)) {
    return hresult_error(E_INVALIDARG, "not an address for the default handler");
  }
  ComScope com;
  const std::wstring file = os::widen(address);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // No UI on failure: the caller decides what a failure means.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return last_error("ShellExecuteExW failed for the address");
  return Unit{};
}

Result<Unit, WinError> show_file_in_folder(const std::filesystem::path& file) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(file, error);
  if (error) return hresult_error(E_INVALIDARG, "cannot make the path absolute");
  if (!std::filesystem::exists(absolute, error)) {
    return hresult_error(hresult_from_win32(ERROR_FILE_NOT_FOUND), "the file does not exist");
  }
  ComScope com;
  OwnedItemList item(::ILCreateFromPathW(absolute.c_str()));
  if (!item) return hresult_error(E_FAIL, "ILCreateFromPathW failed");
  // The item names its own folder and is the one child to select in it.
  const HRESULT hr = ::SHOpenFolderAndSelectItems(item.get(), 0, nullptr, 0);
  if (FAILED(hr)) return hresult_error(hr, "SHOpenFolderAndSelectItems failed");
  return Unit{};
}

}  // namespace tarp::win32
