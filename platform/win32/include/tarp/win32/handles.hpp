// Owners of Windows handles: each releases its handle exactly once, with the function that
// matches how it was obtained. Copying is deleted so the release order stays visible.
#pragma once

#include <windows.h>
//
#include <objbase.h>
#include <shtypes.h>

#include <utility>

namespace tarp::win32 {

template <typename Handle, auto Release>
class Owned {
 public:
  Owned() = default;
  explicit Owned(Handle handle) : handle_(handle) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, Handle{})) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, Handle{}));
    return *this;
  }
  ~Owned() { reset(); }

  Handle get() const { return handle_; }
  // Empty, or the "all bits set" value some functions use for "none".
  bool valid() const {
    return handle_ != Handle{} && handle_ != reinterpret_cast<Handle>(static_cast<INT_PTR>(-1));
  }
  explicit operator bool() const { return valid(); }
  Handle release() { return std::exchange(handle_, Handle{}); }
  void reset(Handle handle = Handle{}) {
    if (valid()) Release(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_{};
};

namespace release {
inline void icon(HICON h) {
  ::DestroyIcon(h);
}
inline void gdi(HBITMAP h) {
  ::DeleteObject(h);
}
inline void dc(HDC h) {
  ::DeleteDC(h);
}
inline void kernel(HANDLE h) {
  ::CloseHandle(h);
}
inline void window(HWND h) {
  ::DestroyWindow(h);
}
inline void pidl(PIDLIST_ABSOLUTE p) {
  ::CoTaskMemFree(p);
}
inline void task_memory(PWSTR p) {
  ::CoTaskMemFree(p);
}
}  // namespace release

using OwnedIcon = Owned<HICON, release::icon>;
using OwnedBitmap = Owned<HBITMAP, release::gdi>;
using OwnedDc = Owned<HDC, release::dc>;
using OwnedHandle = Owned<HANDLE, release::kernel>;
using OwnedWindow = Owned<HWND, release::window>;
using OwnedItemList = Owned<PIDLIST_ABSOLUTE, release::pidl>;
using OwnedTaskString = Owned<PWSTR, release::task_memory>;

}  // namespace tarp::win32
