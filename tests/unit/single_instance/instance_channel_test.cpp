// The Linux single-instance channel with real processes: a first copy in this process, later
// starts as child processes of the sender program, and hostile peers speaking to the socket.
#include "instance_channel.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "instance_channel_linux.hpp"

extern char** environ;

namespace {

using namespace tarp::single_instance;
using namespace std::chrono_literals;

constexpr const char* kIdentifier = "vn.tolvaren.test";

// What a first copy received, with a choice of acknowledging at once or later.
class Inbox {
 public:
  bool acknowledge_at_once = true;

  HandoverReceiver receiver() {
    return [this](HandoverMessage message, Acknowledge acknowledge) {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
      if (acknowledge_at_once) {
        acknowledge();
      } else {
        held_.push_back(std::move(acknowledge));
      }
      changed_.notify_all();
    };
  }

  // Waits until `count` messages have arrived (or 20 s have passed) and returns them all.
  std::vector<HandoverMessage> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 20s, [&] { return messages_.size() >= count; });
    return messages_;
  }

  std::vector<HandoverMessage> now() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  // Drops the held answers unsent, as a copy that ends before handling them does.
  void drop_held() {
    std::lock_guard lock(mutex_);
    held_.clear();
  }

  void acknowledge_held() {
    std::vector<Acknowledge> held;
    {
      std::lock_guard lock(mutex_);
      held.swap(held_);
    }
    for (auto& a : held) a();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<HandoverMessage> messages_;
  std::vector<Acknowledge> held_;
};

class InstanceChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarp-channel-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(folder_);
  }

  std::string socket_path() const { return folder_ + "/" + kIdentifier + "-siw"; }
  std::string lock_path() const { return folder_ + "/" + kIdentifier + "-sim"; }

  // Starts the sender program, with the working directory "/sender" unless told otherwise and
  // `arguments` after it; returns its pid. Its standard error goes to `error_file` when given.
  static pid_t spawn_sender(const std::vector<std::string>& arguments,
                            const std::string& working_directory = "/sender",
                            const std::string& error_file = {}) {
    std::vector<std::string> all = {HANDOVER_SENDER, kIdentifier, working_directory};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!error_file.empty()) {
      ::posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, HANDOVER_SENDER, &actions, nullptr, argv.data(), environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  static int exit_code_of(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static int run_sender(const std::vector<std::string>& arguments) {
    return exit_code_of(spawn_sender(arguments));
  }

  // A raw connection to the first copy's socket, as a peer that follows no rule would make.
  int connect_raw() const { return connect_to(socket_address()); }

  sockaddr_un socket_address() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
    return address;
  }

  // Plain system calls only: also used in a child forked from this threaded process.
  static int connect_to(const sockaddr_un& address) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  std::string folder_;
};

StartOutcome claim(Inbox& inbox) {
  return claim_or_hand_over(kIdentifier, HandoverMessage{"/first", {"/bin/first"}},
                            inbox.receiver());
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(InstanceChannel, FirstStartListensAndLaterStartsHandOverInOrder) {
  Inbox inbox;
  auto first = claim(inbox);
  ASSERT_EQ(first.role, StartRole::kFirst) << first.note;
  ASSERT_TRUE(first.hold->listening());

  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(run_sender({"/bin/second", "tolvaren://dang-nhap?ve=t" + std::to_string(i)}), 0);
  }
  const auto got = inbox.wait_for(20);
  ASSERT_EQ(got.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(got[i].working_directory, "/sender");
    EXPECT_EQ(
        got[i].arguments,
        (std::vector<std::string>{"/bin/second", "tolvaren://dang-nhap?ve=t" + std::to_string(i)}));
  }
}

TEST_F(InstanceChannel, TwentyStartsAtOnceAllHandOverAndAllArrive) {
  Inbox inbox;
  auto first = claim(inbox);
  ASSERT_EQ(first.role, StartRole::kFirst) << first.note;
  std::vector<pid_t> senders;
  for (int i = 0; i < 20; ++i) senders.push_back(spawn_sender({"/bin/second", std::to_string(i)}));
  for (pid_t pid : senders) EXPECT_EQ(exit_code_of(pid), 0);

  std::vector<std::string> seen;
  for (const auto& m : inbox.wait_for(20)) seen.push_back(m.arguments.at(1));
  std::sort(seen.begin(), seen.end());
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
}

TEST_F(InstanceChannel, SenderEndsOnlyOnceItsMessageWasHandled) {
  Inbox inbox;
  inbox.acknowledge_at_once = false;
  auto first = claim(inbox);
  ASSERT_EQ(first.role, StartRole::kFirst);
  const pid_t sender = spawn_sender({"/bin/second"});
  ASSERT_EQ(inbox.wait_for(1).size(), 1u);
  std::this_thread::sleep_for(200ms);  // Room for a sender that would not wait.
  int status = 0;
  EXPECT_EQ(::waitpid(sender, &status, WNOHANG), 0) << "the sender ended before the answer";
  inbox.acknowledge_held();
  EXPECT_EQ(exit_code_of(sender), 0);
}

TEST_F(InstanceChannel, StartWaitingOnACopyThatEndsWithoutAnsweringBecomesTheFirstCopy) {
  Inbox inbox;
  inbox.acknowledge_at_once = false;
  auto first = claim(inbox);
  ASSERT_EQ(first.role, StartRole::kFirst);
  const pid_t sender = spawn_sender({"/bin/second", "tolvaren://dang-nhap?ve=kept"});
  ASSERT_EQ(inbox.wait_for(1).size(), 1u);
  first.hold.reset();
  inbox.drop_held();
  // Its message is not lost with the ending copy: the start goes on as the first copy itself.
  EXPECT_EQ(exit_code_of(sender), 10);
}

TEST_F(InstanceChannel, ReleasedHoldRemovesTheSocketAndFreesTheLock) {
  Inbox inbox;
  auto first = claim(inbox);
  ASSERT_EQ(first.role, StartRole::kFirst);
  ASSERT_TRUE(std::filesystem::exists(socket_path()));
  first.hold.reset();
  EXPECT_FALSE(std::filesystem::exists(socket_path()));
  // The sender becomes the first copy now.
  EXPECT_EQ(run_sender({"/bin/second"}), 10);
}

// The receiver may drop the last reference to what owns the hold (the application), and so
// destroy the hold on the channel's own thread: the channel still ends, unanswered peers see
// it close, and the socket and the lock are let go.
TEST_F(InstanceChannel, HoldDestroyedByTheReceiverOnTheChannelsThreadStillLetsGo) {
  std::mutex mutex;
  std::condition_variable changed;
  std::unique_ptr<FirstCopyHold> hold;
  bool released = false;
  auto first = claim_or_hand_over(kIdentifier, HandoverMessage{"/first", {"/bin/first"}},
                                  [&](HandoverMessage, Acknowledge) {
                                    std::unique_ptr<FirstCopyHold> last;
                                    {
                                      std::lock_guard lock(mutex);
                                      last = std::move(hold);
                                    }
                                    last.reset();
                                    std::lock_guard lock(mutex);
                                    released = true;
                                    changed.notify_all();
                                  });
  ASSERT_EQ(first.role, StartRole::kFirst);
  {
    std::lock_guard lock(mutex);
    hold = std::move(first.hold);
  }

  const int peer = connect_raw();
  ASSERT_GE(peer, 0);
  const auto record = encode_handover_record("/peer", {"/bin/peer"}, 4096);
  ASSERT_EQ(::send(peer, record.bytes.data(), record.bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(record.bytes.size()));
  ::shutdown(peer, SHUT_WR);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; }));
  }
  // No answer: the connection closes.
  char answer = 0;
  EXPECT_EQ(::recv(peer, &answer, 1, 0), 0);
  ::close(peer);

  // The channel's thread ends on its own, then removes the socket and frees the lock.
  const int lock = ::open(lock_path().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  bool locked = false;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !locked && std::chrono::steady_clock::now() < deadline;) {
    locked = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
    if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(locked);
  // The socket goes before the lock.
  EXPECT_FALSE(std::filesystem::exists(socket_path()));
  ::close(lock);
}

TEST_F(InstanceChannel, LockAndSocketDoNotLeakIntoAnExecutedProgram) {
  Inbox inbox;
  auto first = claim(inbox);
  ASSERT_EQ(first.role, StartRole::kFirst);
  // A program started from this process (as a restart would be) sees no inherited lock: it
  // would hand over to us, not block on a lock it holds itself.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (target == lock_path() || target.rfind("socket:", 0) == 0) {
      EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << target;
    }
  }
}

TEST_F(InstanceChannel, SocketLeftByADeadCopyIsReplaced) {
  {
    // A listener that went away without removing its socket file.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  Inbox inbox;
  auto first = claim(inbox);
  ASSERT_EQ(first.role, StartRole::kFirst);
  ASSERT_TRUE(first.hold->listening());
  EXPECT_EQ(run_sender({"/bin/second"}), 0);
  EXPECT_EQ(inbox.wait_for(1).size(), 1u);
}

TEST_F(InstanceChannel, LockHeldWithoutASocketMeansGoingOnAlone) {
  int lock = ::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(run_sender({"/bin/second"}), 11);
  Inbox inbox;
  auto again = claim(inbox);
  EXPECT_EQ(again.role, StartRole::kOrdinary);
  EXPECT_FALSE(again.hold);
  ::close(lock);
}

TEST_F(InstanceChannel, SilentOrOversizedPeersAreDroppedAndOthersStillArrive) {
  Inbox inbox;
  auto first = claim(inbox);
  ASSERT_EQ(first.role, StartRole::kFirst);

  const int silent = connect_raw();
  ASSERT_GE(silent, 0);
  const int flooding = connect_raw();
  ASSERT_GE(flooding, 0);
  std::thread flood([flooding] {
    const std::string chunk(64 * 1024, 'x');
    for (std::size_t sent = 0; sent <= linux_channel::kMaxMessageBytes;) {
      const ssize_t n = ::send(flooding, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  });

  EXPECT_EQ(run_sender({"/bin/second", "after"}), 0);
  flood.join();
  const auto got = inbox.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].arguments, (std::vector<std::string>{"/bin/second", "after"}));

  // Both bad peers were closed without an answer.
  char byte = 0;
  for (int fd : {silent, flooding}) {
    ::shutdown(fd, SHUT_WR);
    EXPECT_LE(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
  }
  EXPECT_EQ(inbox.now().size(), 1u);
}

TEST_F(InstanceChannel, FolderNamesAndArgumentsArriveByteForByte) {
  Inbox inbox;
  auto first = claim(inbox);
  ASSERT_EQ(first.role, StartRole::kFirst) << first.note;
  const std::string folder = "/home/an/a|b\nc";
  const std::vector<std::string> arguments = {"/opt/Tolvaren|x/tolvaren",
                                              "tolvaren://dang-nhap?ve=abc",
                                              "",
                                              "two|bars|",
                                              "\xFF\xFE",
                                              "dòng\nmới"};
  ASSERT_EQ(exit_code_of(spawn_sender(arguments, folder)), 0);
  const auto got = inbox.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].working_directory, folder);
  EXPECT_EQ(got[0].arguments, arguments);
}

TEST_F(InstanceChannel, OversizedCommandLineIsCutToTheBoundAndStillHandedOver) {
  Inbox inbox;
  auto first = claim(inbox);
  ASSERT_EQ(first.role, StartRole::kFirst) << first.note;
  // 10,000 arguments of 110 bytes: about a megabyte more than the bound.
  std::vector<std::string> arguments = {"/usr/bin/tolvaren"};
  for (int i = 0; i < 10000; ++i) {
    std::string argument = std::to_string(i) + ":";
    argument.resize(110, 'a');
    arguments.push_back(argument);
  }
  const std::string errors = folder_ + "/sender.stderr";
  ASSERT_EQ(exit_code_of(spawn_sender(arguments, "/sender", errors)), 0) << read_file(errors);
  const auto got = inbox.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  const auto& kept = got[0].arguments;
  ASSERT_GT(kept.size(), 1u);
  ASSERT_LT(kept.size(), arguments.size());
  EXPECT_EQ(got[0].working_directory, "/sender");
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), arguments.begin()));
  EXPECT_LE(encode_handover_record("/sender", kept, SIZE_MAX).bytes.size(),
            linux_channel::kMaxMessageBytes);
  EXPECT_NE(read_file(errors).find("the first " + std::to_string(kept.size()) + " of 10001"),
            std::string::npos)
      << read_file(errors);
}

TEST_F(InstanceChannel, TwoHundredSilentPeersDoNotHoldUpALaterStart) {
  Inbox inbox;
  auto first = claim(inbox);
  ASSERT_EQ(first.role, StartRole::kFirst) << first.note;
  std::vector<int> silent;
  for (int i = 0; i < 200; ++i) {
    const int fd = connect_raw();
    ASSERT_GE(fd, 0) << i;
    silent.push_back(fd);
  }
  // Served one after the other, each silent peer would hold the start for its whole deadline:
  // the start would give up waiting and its message would come minutes later.
  const pid_t sender = spawn_sender({"/bin/second", "tolvaren://dang-nhap?ve=through"});
  const auto got = inbox.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].arguments.at(1), "tolvaren://dang-nhap?ve=through");
  EXPECT_EQ(exit_code_of(sender), 0);
  for (int fd : silent) ::close(fd);
}

// A start that meets something other than this program's lock file or socket at their paths
// runs no copy beside the running one, removes nothing and says why.
TEST_F(InstanceChannel, PathsTakenByWhatIsNotOursRefuseTheStart) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    bool needs_root;
    std::function<void()> make;
    std::string taken;  // The path whose thing must remain.
  };
  const std::string lock = lock_path(), sock = socket_path(), other = folder_ + "/elsewhere";
  const auto own_socket = [](const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  };
  const Case cases[] = {
      {"link at the lock path", false,
       [&] {
         std::ofstream(other) << "kept";
         std::filesystem::create_symlink(other, lock);
       },
       lock},
      {"dangling link at the lock path", false,
       [&] { std::filesystem::create_symlink(other, lock); }, lock},
      {"folder at the lock path", false, [&] { std::filesystem::create_directory(lock); }, lock},
      {"named pipe at the lock path", false, [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
       lock},
      {"lock file of another user", true,
       [&] {
         std::ofstream(lock) << "";
         ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
       },
       lock},
      {"folder at the socket path", false, [&] { std::filesystem::create_directory(sock); }, sock},
      {"link at the socket path", false,
       [&] {
         own_socket(other);
         std::filesystem::create_symlink(other, sock);
       },
       sock},
      {"file at the socket path", false, [&] { std::ofstream(sock) << "kept"; }, sock},
      {"socket of another user", true,
       [&] {
         own_socket(sock);
         ASSERT_EQ(::lchown(sock.c_str(), 65534, 65534), 0);
       },
       sock},
  };
  for (const auto& c : cases) {
    if (c.needs_root && !root) continue;
    SCOPED_TRACE(c.name);
    c.make();
    struct stat before {};
    ASSERT_EQ(::lstat(c.taken.c_str(), &before), 0);
    const bool other_existed = std::filesystem::exists(other);

    Inbox inbox;
    auto start = claim(inbox);
    EXPECT_EQ(start.role, StartRole::kRefused);
    EXPECT_FALSE(start.hold);
    EXPECT_NE(start.note.find(c.taken), std::string::npos) << start.note;
    // A later start is refused as well, rather than run beside it.
    const std::string errors = folder_ + "/sender.stderr";
    EXPECT_EQ(exit_code_of(spawn_sender({"/bin/second"}, "/sender", errors)), 12);
    EXPECT_NE(read_file(errors).find(c.taken), std::string::npos) << read_file(errors);

    struct stat after {};
    ASSERT_EQ(::lstat(c.taken.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // Nothing was made or written through a link.
    EXPECT_EQ(std::filesystem::exists(other), other_existed);
    if (std::filesystem::is_regular_file(other)) {
      EXPECT_EQ(read_file(other), "kept");
    }
    for (const auto& path : {lock_path(), socket_path(), other}) std::filesystem::remove_all(path);
  }
}

TEST_F(InstanceChannel, FolderPutAtTheSocketPathOfARunningCopyRefusesLaterStarts) {
  Inbox inbox;
  auto first = claim(inbox);
  ASSERT_EQ(first.role, StartRole::kFirst);
  ASSERT_EQ(::unlink(socket_path().c_str()), 0);
  ASSERT_EQ(::mkdir(socket_path().c_str(), 0700), 0);
  const std::string errors = folder_ + "/sender.stderr";
  EXPECT_EQ(exit_code_of(spawn_sender({"/bin/second"}, "/sender", errors)), 12);
  EXPECT_NE(read_file(errors).find(socket_path() + " is a folder"), std::string::npos)
      << read_file(errors);
  EXPECT_TRUE(inbox.now().empty());
  ::rmdir(socket_path().c_str());
}

TEST_F(InstanceChannel, CopyThatKeepsClosingWithoutAnAnswerRefusesTheStart) {
  // A lock holder that takes every connection and closes it unanswered.
  const int lock = ::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = socket_address();
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 16), 0);
  std::atomic<bool> stop = false;
  std::thread closer([&] {
    while (!stop) {
      pollfd one = {listener, POLLIN, 0};
      if (::poll(&one, 1, 50) > 0) ::close(::accept(listener, nullptr, nullptr));
    }
  });
  const std::string errors = folder_ + "/sender.stderr";
  EXPECT_EQ(exit_code_of(spawn_sender({"/bin/second"}, "/sender", errors)), 12);
  EXPECT_NE(read_file(errors).find("without an answer"), std::string::npos) << read_file(errors);
  stop = true;
  closer.join();
  ::close(listener);
  ::close(lock);
}

TEST_F(InstanceChannel, PeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  Inbox inbox;
  auto first = claim(inbox);
  ASSERT_EQ(first.role, StartRole::kFirst);
  // Let the other user reach the socket at all, so that only the credential check stands.
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(socket_path().c_str(), 0777), 0);

  const std::string message =
      encode_handover_record("/", {"/bin/other", "tolvaren://dang-nhap?ve=stolen"}, 4096).bytes;
  const sockaddr_un address = socket_address();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(20);
    const int fd = connect_to(address);
    if (fd < 0) ::_exit(21);
    if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(message.size())) {
      ::_exit(0);  // Cut off while sending: refused.
    }
    char byte = 0;
    ::_exit(::recv(fd, &byte, 1, 0) == 1 ? 1 : 0);
  }
  EXPECT_EQ(exit_code_of(child), 0) << "1: answered; 20: no user switch; 21: no connection";
  // A start of our own user still arrives, and it is the only message.
  EXPECT_EQ(run_sender({"/bin/second"}), 0);
  const auto got = inbox.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].arguments.at(0), "/bin/second");
}

TEST(PerUserRuntimeFolder, TakesXdgRuntimeDirOrMakesAPrivateFolder) {
  char pattern[] = "/tmp/tarp-folder-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string parent = pattern;
  const std::string own = parent + "/tarp-runtime-" + std::to_string(::geteuid());

  EXPECT_EQ(linux_channel::per_user_runtime_folder("/run/user/7", parent).value(), "/run/user/7");
  for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    auto made = linux_channel::per_user_runtime_folder(unusable, parent);
    ASSERT_TRUE(made.ok()) << made.error().message;
    EXPECT_EQ(made.value(), own);
    struct stat info {};
    ASSERT_EQ(::lstat(own.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
  }

  // A folder that others may enter is refused, and so are a link in its place and a folder of
  // another user: each as a path taken by something that is not ours.
  const auto refused = [&](const char* name) {
    auto got = linux_channel::per_user_runtime_folder(nullptr, parent);
    ASSERT_FALSE(got.ok()) << name;
    EXPECT_EQ(got.error().kind, EEXIST) << name;
    EXPECT_NE(got.error().message.find(own), std::string::npos) << name;
  };
  ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
  refused("open to others");
  std::filesystem::remove(own);
  std::filesystem::create_directory(parent + "/elsewhere");
  ::chmod((parent + "/elsewhere").c_str(), 0700);
  std::filesystem::create_directory_symlink(parent + "/elsewhere", own);
  refused("a link");
  if (::geteuid() == 0) {
    std::filesystem::remove(own);
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    refused("another user's");
  }
  std::filesystem::remove_all(parent);
}

}  // namespace

namespace {

TEST(WorkingDirectoryText, TheFolderAsTextOrEmptyWhenNotUnicode) {
  char pattern[] = "/tmp/tarp-cwd-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string parent = pattern;
  const auto here = std::filesystem::current_path();
  struct Case {
    const char* name;
    std::string folder;
    bool readable;
  } cases[] = {
      {"plain", parent + "/plain", true},
      {"Vietnamese", parent + "/Bài học", true},
      {"a bar in the name", parent + "/a|b", true},
      {"not UTF-8", parent + "/bad\xFF", false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::mkdir(c.folder.c_str(), 0700), 0) << c.name;
    ASSERT_EQ(::chdir(c.folder.c_str()), 0) << c.name;
    EXPECT_EQ(tarp::single_instance::working_directory_text(), c.readable ? c.folder : "")
        << c.name;
  }
  std::filesystem::current_path(here);
  std::filesystem::remove_all(parent);
}

}  // namespace
