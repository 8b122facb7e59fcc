// Linux pieces of the single-instance channel, open to tests: where the lock and the socket
// live, and the limits of what a first copy accepts.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "tarp/result.hpp"

namespace tarp::single_instance::linux_channel {

// The largest message a first copy reads; a longer one is dropped unread. A later start cuts
// its own message to this size.
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
// How long a first copy waits for a connected peer to send its whole message.
inline constexpr std::chrono::milliseconds kMessageDeadline{2000};
// How many peers a first copy reads from at once. A peer beyond that takes the place of the
// one that has waited longest without sending anything (else of the one that has waited
// longest), so silent peers never keep a later start waiting.
inline constexpr std::size_t kMaxPendingPeers = 32;
// How long a second start waits for the first copy to take and to handle its message.
inline constexpr std::chrono::milliseconds kAcknowledgeDeadline{30000};
// How long a second start keeps trying while the lock is held but nobody listens: the moment
// between a first copy's lock and its listen, or between its last answer and its unlock.
inline constexpr std::chrono::milliseconds kListenGrace{250};
// How often a second start tries again after the running copy closed without an answer.
inline constexpr int kMaxDroppedAttempts = 3;
// The byte a first copy sends back once the message has been handled.
inline constexpr char kAcknowledgeByte = '\x06';

// The per-user runtime folder: `xdg_runtime_dir` when it is an absolute path, else
// `fallback_parent` + "/tarp-runtime-" + the user id, created with mode 0700 when missing. An
// existing fallback folder must be a real folder owned by the user with no access for others.
// The error's kind is an errno value, EEXIST when the fallback path is taken by something
// that is not a private folder of this user.
Result<std::string, Error<>> per_user_runtime_folder(const char* xdg_runtime_dir,
                                                     std::string_view fallback_parent);
// The same for this process: $XDG_RUNTIME_DIR, else under "/tmp".
Result<std::string, Error<>> per_user_runtime_folder();

}  // namespace tarp::single_instance::linux_channel
