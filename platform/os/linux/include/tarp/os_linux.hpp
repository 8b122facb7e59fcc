// Linux pieces of the operating-system layer that the platform's Linux files share: the owner
// of a file descriptor, reading and writing whole buffers, the check of a private folder and
// the XDG base folders.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tarp::os {

// Owns one file descriptor and closes it once.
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
  // Closes the descriptor held (if any) and takes `fd`. Returns close's result, so a caller
  // that needs it sees a write that failed late (0 when nothing was held).
  int reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, again after an interruption or a short write. Returns 0, or
// the errno value of the write that failed.
int write_all(int fd, std::string_view bytes);

// The same through a connected socket: a peer that has gone away gives EPIPE, never SIGPIPE.
int send_all(int fd, std::string_view bytes);

enum class ReadEnd {
  kEnd,         // The other end finished: `bytes` holds all of it.
  kTooLarge,    // More than the bound arrived; reading stopped there.
  kWouldBlock,  // A non-blocking descriptor has nothing more yet.
  kFailed,      // A read failed; `error` says why.
};
struct ReadAll {
  ReadEnd end = ReadEnd::kEnd;
  int error = 0;  // The errno value, for kFailed.
};

// Appends to `bytes` what `fd` gives until its end, again after an interruption. Never holds
// more than `max_bytes` + 1 bytes in all: one byte past the bound tells kTooLarge.
ReadAll read_all(int fd, std::string& bytes, std::size_t max_bytes);

// Whether a folder is this user's own and shut to others.
enum class FolderCheck {
  kPrivate,       // This user's folder, no access for group or others (after tightening).
  kNotAFolder,    // A link, a file or anything else that is not a folder.
  kOtherOwner,    // Another user's folder.
  kShared,        // This user's folder, open to others (only when not tightened).
  kNotTightened,  // This user's folder, open to others, and chmod failed; `error` says why.
  kFailed,        // The system could not tell; `error` says why.
};
struct PrivateFolder {
  FolderCheck check = FolderCheck::kFailed;
  int error = 0;  // The errno value, for kFailed (and the open's, for kNotAFolder).
  UniqueFd fd;    // The folder itself, for kPrivate.
};
enum class SharedFolder {
  kRefuse,   // A folder open to others is kShared. Needs only search access to reach it.
  kTighten,  // Access for others is taken away (mode 0700). Needs read access to the folder.
};

// Opens the folder at `path` without following a link and checks it through that descriptor,
// so nothing put in its place afterwards is taken for it.
PrivateFolder open_private_folder(const std::string& path, SharedFolder shared);

// Reads a variable of the environment; null when it is not set.
using Environment = std::function<const char*(const char*)>;
// The process's own environment.
const char* process_environment(const char* name);

// Where to look when HOME is not an absolute path.
enum class HomeFallback {
  kNone,          // No folder.
  kUserDatabase,  // The home folder of the user database.
};

// An XDG base folder: `variable` when it holds an absolute path, else the home folder joined
// with `under_home` (".config", ".local/share", ...); empty when there is none.
std::string xdg_base_folder(const Environment& env, const char* variable,
                            std::string_view under_home, HomeFallback fallback);

}  // namespace tarp::os
