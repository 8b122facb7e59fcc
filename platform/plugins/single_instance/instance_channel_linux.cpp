// The single-instance channel on Linux: an exclusive flock on "<identifier>-sim" and a Unix
// domain socket "<identifier>-siw", both in the per-user runtime folder. The first copy serves
// its peers on its own thread, all at once, each within a size and time bound; it checks that
// a peer runs as the same user, reads one record and passes it on; the sender waits for one
// acknowledgement. A path of the lock or the socket taken by anything that is not this user's
// file or socket of that kind is never used, removed or shared: the start is refused.
#include "instance_channel_linux.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "instance_channel.hpp"
#include "tarp/os_linux.hpp"

namespace tarp::single_instance {
namespace linux_channel {
namespace {

using Clock = std::chrono::steady_clock;

using os::UniqueFd;

std::string errno_text(const std::string& what, int error = errno) {
  return what + ": " + std::strerror(error);
}

const char* kind_of(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return "a file";
    case S_IFDIR:
      return "a folder";
    case S_IFLNK:
      return "a symbolic link";
    case S_IFSOCK:
      return "a socket";
    case S_IFIFO:
      return "a named pipe";
    default:
      return "a device";
  }
}

// Why the thing at `path`, of the kind `mode`, owned by `owner`, is not this user's `kind`;
// empty when it is.
std::string foreign_reason(const std::string& path, mode_t mode, uid_t owner, mode_t kind,
                           const char* role) {
  if ((mode & S_IFMT) != kind) {
    return path + " is " + kind_of(mode) + ", not " + role + ": remove it to start the program";
  }
  if (owner != ::geteuid()) {
    return path + " belongs to another user, it is not " + role +
           ": remove it to start the program";
  }
  return {};
}

// What sits at `path`, read without following a link: nothing, this user's thing of the kind
// `kind`, or something else (the reason).
struct PathCheck {
  bool exists = false;
  std::string foreign;  // Set when what is there is not ours.
};

PathCheck check_path(const std::string& path, mode_t kind, const char* role) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  return {true, foreign_reason(path, info.st_mode, info.st_uid, kind, role)};
}

constexpr const char* kLockRole = "this program's lock file";
constexpr const char* kSocketRole = "this program's socket";

void refuse(StartOutcome& outcome, std::string why) {
  outcome.role = StartRole::kRefused;
  outcome.hold.reset();
  outcome.note = std::move(why);
}

// The user id at the other end of a connected Unix socket.
bool peer_is_same_user(int fd) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return length == sizeof credentials && credentials.uid == ::geteuid();
}

bool make_address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// Waits until `fd` has `events`. 1: ready; 0: time up.
int wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    pollfd one = {fd, events, 0};
    const int n = ::poll(&one, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? 1 : 0;
  }
}

// One connected peer whose record is still arriving.
struct Peer {
  UniqueFd fd;
  std::string bytes;
  Clock::time_point deadline;
  bool done = false;
};

enum class ReadState { kPending, kComplete, kFailed };

// Takes what the peer has sent so far, without waiting. The record is complete when the peer
// has ended its sending; one beyond the size bound fails.
ReadState read_available(Peer& peer) {
  switch (os::read_all(peer.fd.get(), peer.bytes, kMaxMessageBytes).end) {
    case os::ReadEnd::kEnd:
      return ReadState::kComplete;
    case os::ReadEnd::kWouldBlock:
      return ReadState::kPending;
    case os::ReadEnd::kTooLarge:
    case os::ReadEnd::kFailed:
      break;
  }
  return ReadState::kFailed;
}

// What the first copy serves later starts with, shared by its hold and its thread: the
// receiver may drop the last reference to the application, and so destroy the hold, on that
// thread itself. The thread then ends on its own, and whichever lets go last removes the
// socket and releases the lock.
class Channel {
 public:
  Channel(UniqueFd lock, std::string socket_path, UniqueFd listener, UniqueFd wake_read,
          UniqueFd wake_write, HandoverReceiver receiver)
      : lock_(std::move(lock)),
        socket_path_(std::move(socket_path)),
        listener_(std::move(listener)),
        wake_read_(std::move(wake_read)),
        wake_write_(std::move(wake_write)),
        receiver_(std::move(receiver)) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  ~Channel() {
    // The socket goes before the lock: once the lock is free, the path belongs to the next
    // first copy.
    if (listener_) {
      listener_.reset();
      ::unlink(socket_path_.c_str());
    }
    lock_.reset();
  }

  bool listening() const { return static_cast<bool>(listener_); }

  // Makes serve() return.
  void stop() {
    const char stop = 1;
    (void)os::write_all(wake_write_.get(), std::string_view(&stop, 1));
  }

  // Serves every connected peer at once: one peer that sends nothing, or sends slowly, holds
  // only its own place until its deadline.
  void serve() {
    std::vector<Peer> peers;  // In the order of arrival, so the first has the nearest deadline.
    std::vector<pollfd> fds;
    for (;;) {
      fds.clear();
      fds.push_back({wake_read_.get(), POLLIN, 0});
      fds.push_back({listener_.get(), POLLIN, 0});
      for (const auto& peer : peers) fds.push_back({peer.fd.get(), POLLIN, 0});
      int timeout = -1;
      if (!peers.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            peers.front().deadline - Clock::now());
        timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0) + 1);
      }
      const int n = ::poll(fds.data(), fds.size(), timeout);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0) return;

      // What has arrived is read before any deadline is looked at, so a copy that was slow to
      // be scheduled still takes every record that was sent in time.
      for (std::size_t i = 0; i < peers.size(); ++i) {
        if (fds[i + 2].revents != 0) settle(peers[i], read_available(peers[i]));
      }
      const auto now = Clock::now();
      std::erase_if(peers, [now](const Peer& peer) { return peer.done || peer.deadline <= now; });
      if (fds[1].revents != 0) accept_waiting(peers);
    }
  }

 private:
  // Takes every peer waiting in the backlog. A peer whose record is there already is served at
  // once; the others wait for their record, within the bound on waiting peers.
  void accept_waiting(std::vector<Peer>& peers) {
    for (;;) {
      UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // Out of descriptors or memory, the waiting peer stays in the backlog and the listener
        // stays readable: a short pause keeps the loop from spinning until there is room.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return;
      }
      // Only a start of the same user may hand over; anyone else is dropped unread.
      if (!peer_is_same_user(fd.get())) continue;
      Peer peer{std::move(fd), {}, Clock::now() + kMessageDeadline};
      const ReadState state = read_available(peer);
      if (state != ReadState::kPending) {
        settle(peer, state);
        continue;
      }
      if (peers.size() >= kMaxPendingPeers) {
        auto silent =
            std::find_if(peers.begin(), peers.end(), [](const Peer& p) { return p.bytes.empty(); });
        peers.erase(silent != peers.end() ? silent : peers.begin());
      }
      peers.push_back(std::move(peer));
    }
  }

  // A complete record goes to the receiver together with the connection, which answers when
  // the message has been handled; a failed peer is closed without an answer.
  void settle(Peer& peer, ReadState state) {
    if (state == ReadState::kPending) return;
    peer.done = true;
    if (state == ReadState::kFailed) return;
    auto message = decode_handover_record(peer.bytes);
    if (!message) return;
    auto connection = std::make_shared<UniqueFd>(std::move(peer.fd));
    auto answered = std::make_shared<std::atomic<bool>>(false);
    receiver_(std::move(*message), [connection, answered] {
      if (answered->exchange(true)) return;
      const char ack = kAcknowledgeByte;
      (void)os::send_all(connection->get(), std::string_view(&ack, 1));
    });
  }

  UniqueFd lock_;
  std::string socket_path_;
  UniqueFd listener_;
  UniqueFd wake_read_, wake_write_;
  HandoverReceiver receiver_;
};

class LinuxFirstCopy final : public FirstCopyHold {
 public:
  explicit LinuxFirstCopy(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {
    if (channel_->listening()) thread_ = std::thread([channel = channel_] { channel->serve(); });
  }

  ~LinuxFirstCopy() override {
    if (!thread_.joinable()) return;
    channel_->stop();
    // Destroyed by the receiver on the channel's own thread: that thread stops once the
    // receiver returns, and its reference to the channel goes last.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  bool listening() const override { return channel_->listening(); }

 private:
  std::shared_ptr<Channel> channel_;
  std::thread thread_;
};

// Opens the lock file without following a link and without blocking on a pipe. Anything at
// its path but this user's regular file refuses the start; a system error lets this copy go
// on alone (the note says why).
UniqueFd open_lock(const std::string& path, StartOutcome& outcome) {
  UniqueFd fd(::open(path.c_str(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
  if (!fd) {
    const int error = errno;
    auto check = check_path(path, S_IFREG, kLockRole);
    if (!check.foreign.empty()) {
      refuse(outcome, std::move(check.foreign));
    } else {
      outcome.note = errno_text("cannot open " + path, error);
    }
    return fd;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    outcome.note = errno_text("cannot read " + path);
    return UniqueFd();
  }
  if (auto why = foreign_reason(path, info.st_mode, info.st_uid, S_IFREG, kLockRole);
      !why.empty()) {
    refuse(outcome, std::move(why));
    return UniqueFd();
  }
  return fd;
}

// Opens the first copy's socket. A socket of this user's at the path was left by a copy that
// died: the caller holds the lock, so no living copy owns it, and it is replaced. Anything else
// at the path refuses the start. Without a socket for other reasons, this copy runs but later
// starts cannot reach it (the note says why).
UniqueFd listen_at(const std::string& path, StartOutcome& outcome) {
  sockaddr_un address;
  if (!make_address(path, address)) {
    outcome.note = "later starts cannot reach this copy: the socket path is too long: " + path;
    return UniqueFd();
  }
  auto check = check_path(path, S_IFSOCK, kSocketRole);
  if (!check.foreign.empty()) {
    refuse(outcome, std::move(check.foreign));
    return UniqueFd();
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    outcome.note = errno_text("later starts cannot reach this copy: socket");
    return fd;
  }
  if (check.exists) ::unlink(path.c_str());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    outcome.note = errno_text("later starts cannot reach this copy: bind " + path);
    return UniqueFd();
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) {
    outcome.note = errno_text("later starts cannot reach this copy: listen " + path);
    ::unlink(path.c_str());
    return UniqueFd();
  }
  return fd;
}

// What became of one attempt to hand a message over.
enum class Attempt {
  kHandedOver,  // Acknowledged, or taken and not answered within the deadline.
  kNoAnswer,    // No socket there, or nobody listening at it.
  kDropped,     // The copy closed the connection without an answer: it may be ending.
  kRefused,     // Something not ours at the socket path, or a copy of another user.
  kFailed,      // Nothing to retry: a system error.
};

Attempt try_hand_over(const std::string& path, std::string_view record, std::string* note) {
  sockaddr_un address;
  if (!make_address(path, address)) {
    *note = "the socket path is too long: " + path;
    return Attempt::kFailed;
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    *note = errno_text("socket");
    return Attempt::kFailed;
  }
  // A copy that stops reading does not hold this start for ever, in connect or in send.
  const timeval limit{
      static_cast<time_t>(
          std::chrono::duration_cast<std::chrono::seconds>(kAcknowledgeDeadline).count()),
      0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int connected;
  do {
    connected = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) {
    const int error = errno;
    *note = errno_text("connect " + path, error);
    if (auto check = check_path(path, S_IFSOCK, kSocketRole); !check.foreign.empty()) {
      *note = std::move(check.foreign);
      return Attempt::kRefused;
    }
    // A copy whose backlog stays full takes no start, but it runs.
    if (error == EAGAIN) {
      *note = "the running copy at " + path + " takes no connections";
      return Attempt::kRefused;
    }
    return error == ENOENT || error == ECONNREFUSED ? Attempt::kNoAnswer : Attempt::kFailed;
  }
  // The running copy must be this user's too: the message is not handed to anyone else.
  if (!peer_is_same_user(fd.get())) {
    *note = "the copy at " + path + " runs as another user";
    return Attempt::kRefused;
  }
  if (const int error = os::send_all(fd.get(), record); error != 0) {
    *note = errno_text("send", error);
    return Attempt::kDropped;
  }
  ::shutdown(fd.get(), SHUT_WR);
  // A copy that has the message but is slow to answer is trusted to handle it.
  if (wait_for(fd.get(), POLLIN, Clock::now() + kAcknowledgeDeadline) != 1) {
    return Attempt::kHandedOver;
  }
  char answer = 0;
  ssize_t n;
  do {
    n = ::recv(fd.get(), &answer, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n == 1 && answer == kAcknowledgeByte) return Attempt::kHandedOver;
  *note = "the running copy closed the connection without an answer";
  return Attempt::kDropped;
}

}  // namespace

Result<std::string, Error<>> per_user_runtime_folder(const char* xdg_runtime_dir,
                                                     std::string_view fallback_parent) {
  if (xdg_runtime_dir != nullptr && xdg_runtime_dir[0] == '/') return std::string(xdg_runtime_dir);
  const uid_t uid = ::geteuid();
  std::string folder = std::string(fallback_parent) + "/tarp-runtime-" + std::to_string(uid);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    const int error = errno;
    return Error<>{error, errno_text("cannot create " + folder, error)};
  }
  // Checked through a descriptor of the folder itself, without following a link.
  const auto checked = os::open_private_folder(folder, os::SharedFolder::kRefuse);
  if (checked.check == os::FolderCheck::kFailed) {
    return Error<>{checked.error, errno_text("cannot read " + folder, checked.error)};
  }
  if (checked.check != os::FolderCheck::kPrivate) {
    return Error<>{EEXIST, folder +
                               " is not a private folder of this user: remove it, or set "
                               "XDG_RUNTIME_DIR to such a folder, to start the program"};
  }
  return folder;
}

Result<std::string, Error<>> per_user_runtime_folder() {
  return per_user_runtime_folder(std::getenv("XDG_RUNTIME_DIR"), "/tmp");
}

}  // namespace linux_channel

std::string working_directory_text() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return is_valid_utf8(buffer) ? buffer : std::string();
}

StartOutcome claim_or_hand_over(std::string_view identifier, const HandoverMessage& message,
                                HandoverReceiver receiver) {
  using namespace linux_channel;
  StartOutcome outcome;
  auto folder = per_user_runtime_folder();
  if (!folder) {
    // A folder taken by someone else is not shared; one that cannot be made leaves no lock.
    if (folder.error().kind == EEXIST) {
      refuse(outcome, folder.error().message);
    } else {
      outcome.note = folder.error().message + ": this copy runs without a lock";
    }
    return outcome;
  }
  const std::string base = *folder + "/" + std::string(identifier);
  const std::string lock_path = base + "-sim";
  const std::string socket_path = base + "-siw";
  const HandoverRecord record =
      encode_handover_record(message.working_directory, message.arguments, kMaxMessageBytes);

  // A copy that holds the lock may not listen yet (it has just taken the lock) or not any more
  // (it is ending and will let go of the lock): for a short while both are asked again.
  auto give_up = Clock::now() + kListenGrace;
  int dropped = 0;
  UniqueFd lock;
  for (;;) {
    lock = open_lock(lock_path, outcome);
    if (!lock) {
      if (outcome.role != StartRole::kRefused) outcome.note += ": this copy runs without a lock";
      return outcome;
    }
    int locked;
    do {
      locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) break;
    if (errno != EWOULDBLOCK) {
      outcome.note = errno_text("cannot lock " + lock_path) + ": this copy runs without a lock";
      return outcome;
    }
    lock.reset();
    if (record.bytes.empty()) {
      refuse(outcome, "the working directory and the program path are longer than the " +
                          std::to_string(kMaxMessageBytes) +
                          " bytes a start may hand to the running copy");
      return outcome;
    }
    switch (try_hand_over(socket_path, record.bytes, &outcome.note)) {
      case Attempt::kHandedOver:
        outcome.role = StartRole::kHandedOver;
        outcome.note.clear();
        if (record.arguments_kept < message.arguments.size()) {
          outcome.note = "the command line is too long to hand over whole: the first " +
                         std::to_string(record.arguments_kept) + " of " +
                         std::to_string(message.arguments.size()) +
                         " arguments (program path included) were handed to the running copy";
        }
        return outcome;
      case Attempt::kRefused:
        outcome.role = StartRole::kRefused;
        return outcome;
      case Attempt::kFailed:
        outcome.note += ": this copy runs on its own";
        return outcome;
      case Attempt::kDropped:
        if (++dropped >= kMaxDroppedAttempts) {
          refuse(outcome, "the running copy at " + socket_path + " closed the connection " +
                              std::to_string(dropped) + " times without an answer");
          return outcome;
        }
        give_up = Clock::now() + kListenGrace;
        break;
      case Attempt::kNoAnswer:
        if (Clock::now() >= give_up) {
          outcome.note = "another copy holds " + lock_path + " but does not answer at " +
                         socket_path + ": this copy runs on its own";
          return outcome;
        }
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // The first copy: listen at once, so that a start right after this one finds the socket.
  UniqueFd listener = listen_at(socket_path, outcome);
  if (outcome.role == StartRole::kRefused) return outcome;
  int wake[2] = {-1, -1};
  if (listener && ::pipe2(wake, O_CLOEXEC) != 0) {
    outcome.note = errno_text("later starts cannot reach this copy: pipe");
    listener.reset();
    ::unlink(socket_path.c_str());
  }
  outcome.role = StartRole::kFirst;
  outcome.hold = std::make_unique<LinuxFirstCopy>(
      std::make_shared<Channel>(std::move(lock), socket_path, std::move(listener),
                                UniqueFd(wake[0]), UniqueFd(wake[1]), std::move(receiver)));
  return outcome;
}

}  // namespace tarp::single_instance
