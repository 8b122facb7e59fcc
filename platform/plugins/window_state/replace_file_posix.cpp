/*
 * Reads and replaces small files on POSIX systems. read_small_file opens the name without
 * following a link and without blocking, checks with fstat that it is a regular file within the
 * bound, and only then reads. replace_file writes a sibling made by mkostemp, flushes and closes
 * it, renames it over the target, flushes the folder, and only after a successful rename sweeps
 * old leftovers. The sweep recognises leftovers by the "<name>.XXXXXX" pattern that replace_file
 * creates, so the two must change together.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "replace_file.hpp"
#include "tarp/os_linux.hpp"

namespace tarp::saved_state {
namespace {

using os::UniqueFd;

// `error` must be an errno value captured before anything else could overwrite errno.
FileError failure(const std::string& what, int error) {
  return FileError{FileErrorKind::kFailed, what + ": " + std::strerror(error)};
}

// The temporary files of earlier replacements of `path` ("<name>.XXXXXX") that a kill or a
// crash left behind.
void remove_stale_temporaries(const std::filesystem::path& path) {
  const std::string prefix = path.filename().string() + ".";
  const auto stale_before = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    // Only names exactly six characters longer than the prefix match, as mkostemp fills six
    // places: for "state.json" that is "state.json." plus six characters, 17 in all.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::error_code file_ec;
    if (!entry.is_regular_file(file_ec)) continue;
    const auto written = entry.last_write_time(file_ec);
    // A file whose time cannot be read is kept, and a failed removal is ignored, since the
    // replacement has already succeeded.
    if (!file_ec && written < stale_before) std::filesystem::remove(entry.path(), file_ec);
  }
}

}  // namespace

Result<std::string, FileError> read_small_file(const std::filesystem::path& path,
                                               std::size_t max_size) {
  // A link at the name is refused, and a pipe or device there opens without waiting for a
  // writer; what was opened is then checked before a byte is read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    // errno is copied at once, because building the message strings may change it.
    const int error = errno;
    if (error == ENOENT)
      return FileError{FileErrorKind::kNotFound, path.string() + " does not exist"};
    // With O_NOFOLLOW, open fails with ELOOP when the last part of the name is a symbolic link.
    if (error == ELOOP) return FileError{FileErrorKind::kNotAFile, path.string() + " is a link"};
    return failure("cannot open " + path.string(), error);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failure("cannot read " + path.string(), errno);
  if (!S_ISREG(info.st_mode)) {
    // Anything that is not a folder, pipe or socket is reported as a device.
    const char* what = S_ISDIR(info.st_mode)    ? "a folder"
                       : S_ISFIFO(info.st_mode) ? "a pipe"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                                                : "a device";
    return FileError{FileErrorKind::kNotAFile, path.string() + " is " + what + ", not a file"};
  }
  const auto too_large = [&] {
    return FileError{FileErrorKind::kTooLarge,
                     path.string() + " is larger than " + std::to_string(max_size) + " bytes"};
  };
  // The size is checked before any read, so an oversized file costs no reading.
  if (static_cast<std::uintmax_t>(info.st_size) > max_size) return too_large();

  // The file may grow while it is read: one byte past the bound tells.
  std::string contents;
  contents.reserve(static_cast<std::size_t>(info.st_size));
  const os::ReadAll read = os::read_all(fd.get(), contents, max_size);
  switch (read.end) {
    case os::ReadEnd::kEnd:
      return contents;
    case os::ReadEnd::kTooLarge:
      return too_large();
    // With O_NONBLOCK, a read that has no data yet ends here and is reported as a failure with
    // EAGAIN's text.
    case os::ReadEnd::kWouldBlock:
      return failure("cannot read " + path.string(), EAGAIN);
    case os::ReadEnd::kFailed:
      break;
  }
  return failure("cannot read " + path.string(), read.error);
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
  // mkostemp replaces the six X's inside `temporary` itself and creates the file exclusively, so
  // `temporary` then holds the real name used below.
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return failure("cannot create a file in " + folder.string(), errno);
  // Every failure after the file exists goes through here, so the handle is closed and the
  // temporary removed before the error is returned.
  const auto give_up = [&](const std::string& what, int error) {
    fd.reset();
    ::unlink(temporary.c_str());
    return failure(what, error);
  };

  if (const int error = os::write_all(fd.get(), contents); error != 0) {
    return give_up("cannot write " + temporary, error);
  }
  // Flushing before the rename keeps a crash from leaving the name on a file whose data never
  // reached the disk.
  if (::fsync(fd.get()) != 0) return give_up("cannot flush " + temporary, errno);
  // A nonzero result from closing is treated as a failed write, and the temporary is dropped.
  if (fd.reset() != 0) return give_up("cannot write " + temporary, errno);
  // On failure the temporary is removed and the old file at `path` stays as it was.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return failure("cannot rename " + temporary + " to " + path.string(), error);
  }
  // The rename itself lasts once the folder is flushed too.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A failed folder flush is ignored, because the new contents are already in place under the
  // name.
  if (dir) (void)::fsync(dir.get());
  remove_stale_temporaries(path);
  return Unit{};
}

}  // namespace tarp::saved_state
