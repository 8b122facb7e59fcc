// The single-instance channel on Windows: the named mutex "<identifier>-sim" and a hidden
// message window "<identifier>-siw" of the class "<identifier>-sic" on the calling (main)
// thread. A later start sends its message with WM_COPYDATA in the "|"-joined text; its
// SendMessageW returns once the window procedure has returned, and the receiver handles the
// message inside the procedure, so the acknowledgement has nothing left to send.
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "instance_channel.hpp"
#include "tarp/os_windows.hpp"
#include "tarp/win32/single_instance.hpp"

namespace tarp::single_instance {
namespace {

class WindowsFirstCopy final : public FirstCopyHold {
 public:
  explicit WindowsFirstCopy(std::unique_ptr<win32::FirstInstance> first)
      : first_(std::move(first)) {}
  bool listening() const override { return first_ && first_->window() != nullptr; }

 private:
  std::unique_ptr<win32::FirstInstance> first_;
};

}  // namespace

std::string working_directory_text() {
  std::error_code error;
  const std::wstring wide = std::filesystem::current_path(error).wstring();
  if (error || wide.empty()) return {};
  // A name that is not valid UTF-16 gives no directory rather than a changed one.
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                            static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr) <= 0) {
    return {};
  }
  return os::narrow(wide);
}

StartOutcome claim_or_hand_over(std::string_view identifier, const HandoverMessage& message,
                                HandoverReceiver receiver) {
  StartOutcome outcome;
  auto started = win32::start_single_instance(
      identifier, encode_handover_message(message.working_directory, message.arguments),
      [receiver = std::move(receiver)](std::string_view bytes) {
        // Runs inside the window procedure: the receiver has handled the message when it
        // returns, and only then does the sender's SendMessageW return.
        if (receiver) receiver(decode_handover_message(bytes), [] {});
      });
  if (!started) {
    outcome.note = started.error().message;
    return outcome;
  }
  switch (started->role) {
    case win32::StartRole::kFirst:
      outcome.role = StartRole::kFirst;
      outcome.hold = std::make_unique<WindowsFirstCopy>(std::move(started->first));
      break;
    case win32::StartRole::kHandedOver:
      outcome.role = StartRole::kHandedOver;
      break;
    case win32::StartRole::kOrdinary:
      outcome.note = "another copy holds the mutex, but its message window was not found";
      break;
  }
  return outcome;
}

}  // namespace tarp::single_instance
