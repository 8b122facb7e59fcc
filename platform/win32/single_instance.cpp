/*
 * Keeps one running copy per identifier. The process that creates the named mutex registers a
 * window class and creates a hidden message window whose user data points at its FirstInstance.
 * The window procedure passes each tagged WM_COPYDATA payload to the stored receiver. A later
 * process sees that the mutex already exists, finds that window by class and title, lets its
 * process take the foreground and sends its bytes synchronously. SingleInstanceAccess is the one
 * friend that builds and fills a FirstInstance.
 */
#include "tarp/win32/single_instance.hpp"

#include <utility>

#include "tarp/os_windows.hpp"

namespace tarp::win32 {

struct SingleInstanceAccess {
  static std::unique_ptr<FirstInstance> make() {
    return std::unique_ptr<FirstInstance>(new FirstInstance());
  }
  static void set_window(FirstInstance& f, HWND window) { f.window_.reset(window); }
  static void set(FirstInstance& f, OwnedHandle mutex, ATOM cls, OwnedWindow window,
                  FirstInstance::Receiver receiver) {
    f.mutex_ = std::move(mutex);
    f.window_class_ = cls;
    f.window_ = std::move(window);
    f.receiver_ = std::move(receiver);
  }
  static const FirstInstance::Receiver& receiver(const FirstInstance& f) { return f.receiver_; }
};

namespace {

LRESULT CALLBACK message_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The FirstInstance pointer given to CreateWindowExW arrives as the creation parameter and is
  // kept in the window's user data, so later messages can find it.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    // The user data is zero until WM_NCCREATE has run, so the null check skips copy-data that
    // would arrive earlier.
    auto* first = reinterpret_cast<FirstInstance*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (data && data->dwData == kHandoverDataTag && first) {
      const auto& receiver = SingleInstanceAccess::receiver(*first);
      // A null data pointer gives an empty view whatever cbData says; for example, lpData null
      // with cbData 5 yields zero bytes.
      std::string_view bytes(static_cast<const char*>(data->lpData),
                             data->lpData ? data->cbData : 0);
      if (receiver) receiver(bytes);
    }
    // Every copy-data message counts as handled; one of another tag changes nothing.
    return TRUE;
  }
  // Everything else gets default handling, including WM_NCCREATE after its pointer is stored,
  // whose default result lets creation go on.
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

SingleInstanceNames single_instance_names(std::string_view identifier) {
  const std::wstring id = os::widen(identifier);
  // For example, "app" gives "app-sim", "app-sic" and "app-siw". Both copies derive the same
  // names, which is how a later copy finds the first.
  return {id + L"-sim", id + L"-sic", id + L"-siw"};
}

FirstInstance::~FirstInstance() {
  // The window goes first because a class cannot be unregistered while a window of it exists; the
  // mutex is released last.
  window_.reset();
  if (window_class_ != 0) {
    ::UnregisterClassW(reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(window_class_)),
                       ::GetModuleHandleW(nullptr));
  }
  // The creating thread became the mutex's owner when it was created, so ownership is given up
  // here before mutex_ closes the handle.
  if (mutex_) ::ReleaseMutex(mutex_.get());
}

Result<SingleInstanceStart, WinError> start_single_instance(std::string_view identifier,
                                                            std::string_view handover_bytes,
                                                            FirstInstance::Receiver receiver) {
  const SingleInstanceNames names = single_instance_names(identifier);
  OwnedHandle mutex(::CreateMutexW(nullptr, TRUE, names.mutex.c_str()));
  // The code is read at once: CreateMutexW sets ERROR_ALREADY_EXISTS even when it succeeds, and
  // any later call could overwrite it.
  const DWORD created = ::GetLastError();
  if (!mutex) return last_error("CreateMutexW failed");

  // When the mutex already existed, the handle is opened without ownership.
  if (created != ERROR_ALREADY_EXISTS) {
    auto first = SingleInstanceAccess::make();
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = message_window_proc;
    cls.hInstance = module;
    cls.lpszClassName = names.window_class.c_str();
    const ATOM atom = ::RegisterClassExW(&cls);
    if (atom == 0) return last_error("RegisterClassExW failed");
    // The receiver is in place before the window exists, so no message finds it unset.
    SingleInstanceAccess::set(*first, std::move(mutex), atom, OwnedWindow(), std::move(receiver));
    // A tool window (not in the task bar) that is never shown, takes no activation and lets
    // mouse input through.
    HWND window =
        ::CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_TOOLWINDOW,
                          names.window_class.c_str(), names.window_title.c_str(),
                          WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                              WS_MAXIMIZEBOX | WS_DISABLED,
                          0, 0, 0, 0, nullptr, nullptr, module, first.get());
    // `first` already holds the mutex and the class atom, so on this return its destructor
    // unregisters the class and releases the mutex.
    if (!window) return last_error("CreateWindowExW failed for the message window");
    // The window is stored only after creation returns; messages sent during creation reach
    // `first` through the user data instead.
    SingleInstanceAccess::set_window(*first, window);
    return SingleInstanceStart{StartRole::kFirst, std::move(first)};
  }

  // Another copy owns the mutex: this copy's handle goes when `mutex` does.
  HWND running = ::FindWindowW(names.window_class.c_str(), names.window_title.c_str());
  // The mutex exists but no window matches, for example because the first copy has not yet created
  // its window; this copy goes on alone.
  if (!running) return SingleInstanceStart{StartRole::kOrdinary, nullptr};

  DWORD process = 0;
  ::GetWindowThreadProcessId(running, &process);
  // Foreground rights are granted so that the running copy may bring its own window forward while
  // it handles the message.
  if (process != 0) ::AllowSetForegroundWindow(process);
  COPYDATASTRUCT data{};
  data.dwData = kHandoverDataTag;
  data.cbData = static_cast<DWORD>(handover_bytes.size());
  // The bytes are read only during the SendMessageW below, which waits for the handler, so
  // pointing at the caller's view is enough.
  data.lpData = const_cast<char*>(handover_bytes.data());
  ::SendMessageW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  return SingleInstanceStart{StartRole::kHandedOver, nullptr};
}

}  // namespace tarp::win32
