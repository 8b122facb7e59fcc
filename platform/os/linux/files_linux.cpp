// File descriptors, whole reads and writes, private folders and XDG base folders on Linux.
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "tarp/os_linux.hpp"

namespace tarp::os {
namespace {

// A null pointer counts as not absolute, so an unset variable and a relative path such as "config"
// are both passed over.
bool is_absolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

// `put` returns how many bytes it took, or a negative count with errno set. Each pass drops what
// was taken, so for 10 bytes taken as 4 and then 6 the loop ends after two calls. An interrupted
// call is simply made again; any other failure returns its errno, and success returns 0.
template <typename Put>
int put_all(std::string_view bytes, Put put) {
  while (!bytes.empty()) {
    const ssize_t n = put(bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write that takes nothing would loop for ever; no descriptor of ours does that.
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// When sysconf reports no limit (a negative result), a 16384-byte buffer is used. A failed lookup,
// a missing entry or a home folder that is not absolute all give the empty string.
std::string user_database_home() {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      is_absolute(found->pw_dir)) {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

// The new descriptor is taken even when closing the old one fails.
int UniqueFd::reset(int fd) {
  int result = 0;
  if (fd_ >= 0) result = ::close(fd_);
  fd_ = fd;
  return result;
}

int write_all(int fd, std::string_view bytes) {
  return put_all(bytes,
                 [fd](std::string_view rest) { return ::write(fd, rest.data(), rest.size()); });
}

int send_all(int fd, std::string_view bytes) {
  return put_all(bytes, [fd](std::string_view rest) {
    return ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
  });
}

// Bytes already in `bytes` count toward the bound. Each read asks for at most one byte past it:
// with max_bytes 100 and 90 bytes held, it asks for 11. Reaching 101 bytes ends the loop with
// kTooLarge. On kWouldBlock the bytes read so far stay in `bytes`, so a caller can call again with
// the same string.
ReadAll read_all(int fd, std::string& bytes, std::size_t max_bytes) {
  char chunk[64 * 1024];
  while (bytes.size() <= max_bytes) {
    const std::size_t want = std::min(sizeof chunk, max_bytes + 1 - bytes.size());
    const ssize_t n = ::read(fd, chunk, want);
    if (n > 0) {
      bytes.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return {ReadEnd::kEnd, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReadEnd::kWouldBlock, 0};
    return {ReadEnd::kFailed, errno};
  }
  return {ReadEnd::kTooLarge, 0};
}

PrivateFolder open_private_folder(const std::string& path, SharedFolder shared) {
  PrivateFolder folder;
  // O_PATH reaches a folder of another user's too, so that it is told apart from a failure;
  // tightening needs a descriptor that fchmod takes.
  const int access = shared == SharedFolder::kRefuse ? O_PATH : O_RDONLY;
  // O_NOFOLLOW makes a link fail with ELOOP, and O_DIRECTORY makes a file fail with ENOTDIR.
  UniqueFd fd(::open(path.c_str(), access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    folder.error = errno;
    folder.check = folder.error == ELOOP || folder.error == ENOTDIR ? FolderCheck::kNotAFolder
                                                                    : FolderCheck::kFailed;
    // The tightening caller reads any failure to open as "not a folder of its own".
    if (shared == SharedFolder::kTighten) folder.check = FolderCheck::kNotAFolder;
    return folder;
  }
  struct stat info {};
  // A failed fstat leaves `check` at its default, kFailed.
  if (::fstat(fd.get(), &info) != 0) {
    folder.error = errno;
    return folder;
  }
  if (!S_ISDIR(info.st_mode)) {
    folder.check = FolderCheck::kNotAFolder;
    return folder;
  }
  // Ownership is compared with the effective user, the one whose rights the process uses.
  if (info.st_uid != ::geteuid()) {
    folder.check = FolderCheck::kOtherOwner;
    return folder;
  }
  // 077 covers the group and other bits: mode 0755 gives 055, so the folder counts as shared.
  if ((info.st_mode & 077) != 0) {
    if (shared == SharedFolder::kRefuse) {
      folder.check = FolderCheck::kShared;
      return folder;
    }
    if (::fchmod(fd.get(), 0700) != 0) {
      folder.error = errno;
      folder.check = FolderCheck::kNotTightened;
      return folder;
    }
  }
  folder.check = FolderCheck::kPrivate;
  // The descriptor is kept only for kPrivate; every earlier return closes it when `fd` goes out of
  // scope.
  folder.fd = std::move(fd);
  return folder;
}

const char* process_environment(const char* name) {
  return std::getenv(name);
}

// With the variable unset and HOME "/home/u", ".config" gives "/home/u/.config". A HOME of "/"
// gives "/.config", because no second slash is added.
std::string xdg_base_folder(const Environment& env, const char* variable,
                            std::string_view under_home, HomeFallback fallback) {
  if (const char* value = env(variable); is_absolute(value)) return value;
  std::string home;
  if (const char* from_env = env("HOME"); is_absolute(from_env)) {
    home = from_env;
  } else if (fallback == HomeFallback::kUserDatabase) {
    home = user_database_home();
  }
  if (home.empty()) return {};
  if (home.back() != '/') home += '/';
  return home.append(under_home);
}

}  // namespace tarp::os
