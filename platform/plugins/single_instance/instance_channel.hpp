// The operating system's part of the single-instance plugin: the lock that makes a copy the
// first one, the channel through which later starts hand their message over, and the check of
// who is at the other end. One file per system implements `claim_or_hand_over`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "handover_message.hpp"

namespace tarp::single_instance {

// Tells the sender that its message has been handled. Callable from any thread; the first
// call counts. When every copy is gone without a call, the sender sees the channel close.
using Acknowledge = std::function<void()>;

// Called once per accepted message, in the order of arrival.
// On Linux it runs on the channel's own thread, and the sender waits until `acknowledge` is
// called. On Windows it runs on the main thread inside the message window's procedure, and the
// sender's SendMessageW returns when the receiver does: there the message is handled before
// the receiver returns (`acknowledge` changes nothing).
using HandoverReceiver = std::function<void(HandoverMessage message, Acknowledge acknowledge)>;

// The first copy's hold on its identifier. Destroying it stops receiving, removes the channel
// and then releases the lock, so the next start becomes the first copy.
class FirstCopyHold {
 public:
  virtual ~FirstCopyHold() = default;
  // Whether later starts can reach this copy (false when the channel could not be opened).
  virtual bool listening() const = 0;
};

enum class StartRole {
  kFirst,       // This copy took the lock; `hold` keeps it.
  kHandedOver,  // The running copy has the message; this process should end.
  kOrdinary,    // Another copy holds the lock but cannot be reached, or no lock is possible:
                // this copy runs on its own, without a channel.
  kRefused,     // A path of the lock or the channel is taken by something that is not this
                // program's, or the message cannot be handed over: this copy must not run.
};

struct StartOutcome {
  StartRole role = StartRole::kOrdinary;
  std::unique_ptr<FirstCopyHold> hold;  // Set for kFirst only.
  // For people: why a copy runs as kOrdinary or is refused, what of a handed-over message was
  // left out, or why a first copy cannot be reached. Empty when all went as it should.
  std::string note;
};

// This process's working directory as UTF-8 text, or empty when it cannot be read or is not
// valid Unicode text.
std::string working_directory_text();

// Takes the lock of `identifier`, or hands `message` to the copy that holds it and waits until
// that copy has handled it. A first copy passes every message of a later start to `receiver`.
StartOutcome claim_or_hand_over(std::string_view identifier, const HandoverMessage& message,
                                HandoverReceiver receiver);

}  // namespace tarp::single_instance
