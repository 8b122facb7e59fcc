#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "replace_file.hpp"

namespace tarp::saved_state {
namespace {

FileError failure(const std::string& what, int error) {
  return FileError{FileErrorKind::kFailed, what + ": " + std::strerror(error)};
}

// Closes the descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  // Closes now, reporting the error that a close can bring (a write that failed late).
  int reset() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// The temporary files of earlier replacements of `path` ("<name>.XXXXXX") that a kill or a
// crash left behind.
void remove_stale_temporaries(const std::filesystem::path& path) {
  const std::string prefix = path.filename().string() + ".";
  const auto stale_before = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::error_code file_ec;
    if (!entry.is_regular_file(file_ec)) continue;
    const auto written = entry.last_write_time(file_ec);
    if (!file_ec && written < stale_before) std::filesystem::remove(entry.path(), file_ec);
  }
}

}  // namespace

Result<std::string, FileError> read_whole_file(const std::filesystem::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT)
      return FileError{FileErrorKind::kNotFound, path.string() + " does not exist"};
    return failure("cannot open " + path.string(), errno);
  }
  std::string contents;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return failure("cannot read " + path.string(), errno);
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  return contents;
}

Result<Unit, FileError> replace_file(const std::filesystem::path& path, std::string_view contents) {
  const std::filesystem::path folder = path.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec)
    return FileError{FileErrorKind::kFailed,
                     "cannot create " + folder.string() + ": " + ec.message()};

  // In the same folder, so that the rename never crosses file systems.
  std::string temporary = path.string() + ".XXXXXX";
  Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return failure("cannot create a file in " + folder.string(), errno);
  const auto give_up = [&](const std::string& what, int error) {
    fd.reset();
    ::unlink(temporary.c_str());
    return failure(what, error);
  };

  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t put = ::write(fd.get(), contents.data() + written, contents.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return give_up("cannot write " + temporary, errno);
    }
    written += static_cast<std::size_t>(put);
  }
  if (::fsync(fd.get()) != 0) return give_up("cannot flush " + temporary, errno);
  if (fd.reset() != 0) return give_up("cannot write " + temporary, errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return failure("cannot rename " + temporary + " to " + path.string(), error);
  }
  // The rename itself lasts once the folder is flushed too.
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)::fsync(dir.get());
  remove_stale_temporaries(path);
  return Unit{};
}

}  // namespace tarp::saved_state
