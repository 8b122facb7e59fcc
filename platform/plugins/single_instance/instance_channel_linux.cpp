// The single-instance channel on Linux: an exclusive flock on "<identifier>-sim" and a Unix
// domain socket "<identifier>-siw", both in the per-user runtime folder. The first copy
// accepts on its own thread, checks that the peer runs as the same user, reads one message
// within a size and time bound and passes it on; the sender waits for one acknowledgement.
#include "instance_channel_linux.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "instance_channel.hpp"

namespace tarp::single_instance {
namespace linux_channel {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

std::string errno_text(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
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

// Waits until `fd` has `events` or `wake` becomes readable. 1: ready; 0: time up or woken.
int wait_for(int fd, short events, int wake, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    const int n = ::poll(fds, wake >= 0 ? 2 : 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    if (wake >= 0 && fds[1].revents != 0) return 0;
    return 1;
  }
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one message: up to and including the first NUL, or up to the peer's end. Nothing
// when the peer sends nothing, too much or too slowly, or when `wake` fires.
std::optional<std::string> read_message(int fd, int wake) {
  const auto deadline = Clock::now() + kMessageDeadline;
  std::string bytes;
  char chunk[4096];
  for (;;) {
    if (wait_for(fd, POLLIN, wake, deadline) != 1) return std::nullopt;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::nullopt;
    }
    if (n == 0) break;  // The peer has finished without a NUL; the decoder reads to the end.
    const std::string_view got(chunk, static_cast<std::size_t>(n));
    const auto nul = got.find('\0');
    const std::size_t keep = nul == std::string_view::npos ? got.size() : nul + 1;
    if (bytes.size() + keep > kMaxMessageBytes) return std::nullopt;
    bytes.append(got.substr(0, keep));
    if (nul != std::string_view::npos) break;
  }
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

class LinuxFirstCopy final : public FirstCopyHold {
 public:
  LinuxFirstCopy(UniqueFd lock, std::string socket_path, UniqueFd listener, UniqueFd wake_read,
                 UniqueFd wake_write, HandoverReceiver receiver)
      : lock_(std::move(lock)),
        socket_path_(std::move(socket_path)),
        listener_(std::move(listener)),
        wake_read_(std::move(wake_read)),
        wake_write_(std::move(wake_write)) {
    if (listener_) {
      thread_ = std::thread([this, receiver = std::move(receiver)] { accept_loop(receiver); });
    }
  }

  ~LinuxFirstCopy() override {
    if (thread_.joinable()) {
      const char stop = 1;
      while (::write(wake_write_.get(), &stop, 1) < 0 && errno == EINTR) {
      }
      thread_.join();
    }
    // The socket goes before the lock: once the lock is free, the path belongs to the next
    // first copy.
    if (listener_) {
      listener_.reset();
      ::unlink(socket_path_.c_str());
    }
    lock_.reset();
  }

  bool listening() const override { return static_cast<bool>(listener_); }

 private:
  void accept_loop(const HandoverReceiver& receiver) {
    for (;;) {
      pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      const int n = ::poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer) continue;
      // Only a start of the same user may hand over; anyone else is dropped unread.
      if (!peer_is_same_user(peer.get())) continue;
      auto bytes = read_message(peer.get(), wake_read_.get());
      if (!bytes) continue;
      auto connection = std::make_shared<UniqueFd>(std::move(peer));
      auto answered = std::make_shared<std::atomic<bool>>(false);
      receiver(decode_handover_message(*bytes), [connection, answered] {
        if (answered->exchange(true)) return;
        const char ack = kAcknowledgeByte;
        (void)send_all(connection->get(), std::string_view(&ack, 1));
      });
    }
  }

  UniqueFd lock_;
  std::string socket_path_;
  UniqueFd listener_;
  UniqueFd wake_read_, wake_write_;
  std::thread thread_;
};

// Opens the first copy's socket: a socket left by a copy that died is removed first; the
// caller holds the lock, so no living copy owns that path.
UniqueFd listen_at(const std::string& path) {
  sockaddr_un address;
  if (!make_address(path, address)) return UniqueFd();
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  ::unlink(path.c_str());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return UniqueFd();
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) {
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
  kFailed,      // Nothing to retry: another user's copy, or a system error.
};

Attempt try_hand_over(const std::string& path, std::string_view message, std::string* note) {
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
  int connected;
  do {
    connected = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) {
    *note = errno_text(("connect " + path).c_str());
    return errno == ENOENT || errno == ECONNREFUSED ? Attempt::kNoAnswer : Attempt::kFailed;
  }
  // The running copy must be this user's too: the message is not handed to anyone else.
  if (!peer_is_same_user(fd.get())) {
    *note = "the copy at " + path + " runs as another user";
    return Attempt::kFailed;
  }
  if (!send_all(fd.get(), message)) {
    *note = errno_text("send");
    return Attempt::kDropped;
  }
  ::shutdown(fd.get(), SHUT_WR);
  // A copy that has the message but is slow to answer is trusted to handle it.
  if (wait_for(fd.get(), POLLIN, -1, Clock::now() + kAcknowledgeDeadline) != 1) {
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
    return Error<>{error, errno_text(("cannot create " + folder).c_str())};
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    const int error = errno;
    return Error<>{error, errno_text(("cannot read " + folder).c_str())};
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & 077) != 0) {
    return Error<>{EACCES, folder + " is not a private folder of this user"};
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

StartOutcome claim_or_hand_over(std::string_view identifier, std::string_view message,
                                HandoverReceiver receiver) {
  using namespace linux_channel;
  StartOutcome outcome;
  auto folder = per_user_runtime_folder();
  if (!folder) {
    outcome.note = folder.error().message;
    return outcome;
  }
  const std::string base = *folder + "/" + std::string(identifier);
  const std::string lock_path = base + "-sim";
  const std::string socket_path = base + "-siw";

  // A copy that holds the lock may not listen yet (it has just taken the lock) or not any more
  // (it is ending and will let go of the lock): for a short while both are asked again.
  auto give_up = Clock::now() + kListenGrace;
  int dropped = 0;
  UniqueFd lock;
  for (;;) {
    lock.reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) {
      outcome.note = errno_text(("cannot open " + lock_path).c_str());
      return outcome;
    }
    int locked;
    do {
      locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) break;
    if (errno != EWOULDBLOCK) {
      outcome.note = errno_text(("cannot lock " + lock_path).c_str());
      return outcome;
    }
    lock.reset();
    switch (try_hand_over(socket_path, message, &outcome.note)) {
      case Attempt::kHandedOver:
        outcome.role = StartRole::kHandedOver;
        outcome.note.clear();
        return outcome;
      case Attempt::kFailed:
        return outcome;
      case Attempt::kDropped:
        if (++dropped >= kMaxDroppedAttempts) return outcome;
        give_up = Clock::now() + kListenGrace;
        break;
      case Attempt::kNoAnswer:
        if (Clock::now() >= give_up) return outcome;
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // The first copy: listen at once, so that a start right after this one finds the socket.
  UniqueFd listener = listen_at(socket_path);
  int wake[2] = {-1, -1};
  if (listener && ::pipe2(wake, O_CLOEXEC) != 0) {
    listener.reset();
    ::unlink(socket_path.c_str());
  }
  outcome.role = StartRole::kFirst;
  outcome.hold =
      std::make_unique<LinuxFirstCopy>(std::move(lock), socket_path, std::move(listener),
                                       UniqueFd(wake[0]), UniqueFd(wake[1]), std::move(receiver));
  return outcome;
}

}  // namespace tarp::single_instance
