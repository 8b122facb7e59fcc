// One running copy per application identifier on Windows. The first copy owns a named mutex
// and a hidden message window; a later start finds that window and hands it its working
// directory and arguments in a WM_COPYDATA message. The bytes of that message are the
// caller's (the single-instance plugin's format): this layer only carries them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tarp/result.hpp"
#include "tarp/win32/error.hpp"
#include "tarp/win32/handles.hpp"

namespace tarp::win32 {

// The data tag of a hand-over message.
inline constexpr ULONG_PTR kHandoverDataTag = 1542;

// The names derived from the application identifier.
struct SingleInstanceNames {
  std::wstring mutex;         // identifier + "-sim"
  std::wstring window_class;  // identifier + "-sic"
  std::wstring window_title;  // identifier + "-siw"
};
SingleInstanceNames single_instance_names(std::string_view identifier);

// The running copy's side: owns the mutex, the window class and the message window, and
// releases them (window, class, then mutex) when destroyed. Lives on the thread that created
// it, which must run a message loop for messages to arrive.
class FirstInstance {
 public:
  // Gets the bytes of each hand-over message, on the thread of the message window.
  using Receiver = std::function<void(std::string_view bytes)>;
  ~FirstInstance();
  FirstInstance(const FirstInstance&) = delete;
  FirstInstance& operator=(const FirstInstance&) = delete;

  HWND window() const { return window_.get(); }

 private:
  friend struct SingleInstanceAccess;
  FirstInstance() = default;

  OwnedHandle mutex_;
  ATOM window_class_ = 0;
  OwnedWindow window_;
  Receiver receiver_;
};

enum class StartRole {
  kFirst,       // No other copy runs; `first` holds this copy's mutex and message window.
  kHandedOver,  // The running copy has handled the message: end this process with code 0.
  kOrdinary,    // The mutex exists but its window was not found: go on, without a window.
};

struct SingleInstanceStart {
  StartRole role = StartRole::kOrdinary;
  std::unique_ptr<FirstInstance> first;
};

// Creates the mutex (owned). As the first copy, registers the class and creates the message
// window on the calling thread; `receiver` is then called there for each hand-over message.
// Otherwise finds the running copy's window, lets its process take the foreground and sends
// it `handover_bytes`, waiting until they have been handled.
[[nodiscard]] Result<SingleInstanceStart, WinError> start_single_instance(
    std::string_view identifier, std::string_view handover_bytes, FirstInstance::Receiver receiver);

}  // namespace tarp::win32
