// Linux: the package arrives as a file that nobody may run; once checked it is made executable
// and run with the mode's argument, and waited for.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "installer.hpp"

// The installer is started with this process's environment, passed to posix_spawn through environ.
extern char** environ;

namespace tarp::updater_system {

// This system has a single manifest key, so there is no less specific key to fall back on.
std::vector<std::string> update_targets() {
  return {"linux-x86_64"};
}

// If temp_directory_path fails, /tmp is used. mkdtemp replaces the six X's in place inside
// pattern's buffer, so afterwards pattern holds the folder it made; for example,
// /tmp/tarp-update-XXXXXX might become /tmp/tarp-update-k3Fq9Z.
Result<std::filesystem::path, UpdaterError> create_installer_folder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "tarp-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {  // mkdtemp makes it with mode 0700.
    return UpdaterError{
        UpdaterErrorKind::kInstallFailed,
        "cannot create a folder for the installer: " + std::string(std::strerror(errno))};
  }
  return std::filesystem::path(pattern);
}

// The package and the installer share one name, so make_installer only changes the file's mode and
// never renames it.
std::string package_file_name() {
  return "update-installer";
}

std::string installer_file_name() {
  return "update-installer";  // The same file, once it is executable.
}

namespace {

// The error number is passed in rather than read here, because callers may call close() after the
// failure, and close() can change errno.
UpdaterError file_error(const char* what, const std::filesystem::path& path, int error) {
  return UpdaterError{UpdaterErrorKind::kInstallFailed,
                      std::string(what) + " " + path.string() + ": " + std::strerror(error)};
}

}  // namespace

// Readable and writable by this user alone, executable by nobody until it has been checked.
Result<PackageWriter, UpdaterError> PackageWriter::create(const std::filesystem::path& path) {
  // O_CREAT with O_EXCL fails on any existing name, including a symbolic link. O_CLOEXEC keeps
  // this descriptor out of the installer spawned later. The mode 0600 can only lose bits to the
  // umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return file_error("cannot create", path, errno);
  return PackageWriter(path, fd);
}

PackageWriter::PackageWriter(std::filesystem::path path, std::intptr_t handle)
    : path_(std::move(path)), handle_(handle) {}

// The moved-from writer gets -1, so its destructor closes nothing.
PackageWriter::PackageWriter(PackageWriter&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

// The destructor drops any close error; finish is the place where such an error is reported.
PackageWriter::~PackageWriter() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

// write() may take fewer bytes than asked, so the loop goes on from the offset reached. For
// example, if 4 MiB of a 10 MiB span is taken, the next call sends the remaining 6 MiB. EINTR is
// retried. A zero return is reported as EIO, so the loop cannot spin forever.
Result<Unit, UpdaterError> PackageWriter::write(std::span<const std::uint8_t> bytes) {
  const int fd = static_cast<int>(handle_);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return file_error("cannot write", path_, n < 0 ? errno : EIO);
    written += static_cast<std::size_t>(n);
  }
  return Unit{};
}

Result<Unit, UpdaterError> PackageWriter::finish() {
  if (handle_ < 0) return Unit{};
  // handle_ is cleared before close runs, so even a failed close leaves nothing for a second
  // finish or for the destructor to close again.
  const int fd = static_cast<int>(std::exchange(handle_, -1));
  if (::close(fd) != 0) return file_error("cannot finish", path_, errno);
  return Unit{};
}

Result<MappedFile, UpdaterError> MappedFile::map(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return file_error("cannot open", path, errno);
  struct stat st {};
  // fstat runs on the opened descriptor, so the check applies to the file that will be mapped.
  // Anything that is not a regular file, such as a FIFO or a device, is refused with EINVAL.
  const int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (error != 0) {
    ::close(fd);
    return file_error("cannot read", path, error);
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // mmap does not accept a length of zero, so an empty file gives a null, empty span, and the
  // destructor then skips munmap.
  if (size == 0) {
    ::close(fd);
    return MappedFile(nullptr, 0);
  }
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // errno is saved before close() can overwrite it.
  const int map_error = errno;
  ::close(fd);  // The mapping keeps the file.
  if (data == MAP_FAILED) return file_error("cannot map", path, map_error);
  return MappedFile(static_cast<const std::uint8_t*>(data), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile::~MappedFile() {
  // munmap takes a non-const pointer, hence the cast.
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

// Executable by this user alone. The folder is this user's own, so the file is the one that
// was checked.
Result<std::filesystem::path, UpdaterError> make_installer(const std::filesystem::path& package) {
  // fchmod acts on the file that was opened, rather than on whatever the path names at the moment
  // of the call. 0700 lets only the owner read, write and run it.
  const int fd = ::open(package.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return file_error("cannot open", package, errno);
  const bool made = ::fchmod(fd, 0700) == 0;
  const int error = errno;
  ::close(fd);
  if (!made) return file_error("cannot make executable", package, error);
  return package;
}

// The install mode adds at most one flag, and the configured extra arguments follow it. For
// example, kQuiet with installer_args {"--x"} gives {"--quiet", "--x"}.
std::vector<std::string> installer_arguments(const UpdaterSettings::Windows& settings) {
  std::vector<std::string> args;
  switch (settings.install_mode) {
    case WindowsInstallMode::kPassive:
      args.emplace_back("--passive");
      break;
    case WindowsInstallMode::kQuiet:
      args.emplace_back("--quiet");
      break;
    case WindowsInstallMode::kBasicUi:
      break;
  }
  args.insert(args.end(), settings.installer_args.begin(), settings.installer_args.end());
  return args;
}

Result<Unit, UpdaterError> launch_installer(const std::string& path,
                                            const std::vector<std::string>& args) {
  // argv holds pointers into argv_text's strings, so argv_text must stay alive and unchanged until
  // posix_spawn returns. The list ends with the null entry that exec requires.
  std::vector<std::string> argv_text{path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // The path is our own file in our own private folder; no search of PATH.
  const int spawned = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns its error number instead of setting errno.
  if (spawned != 0) {
    return UpdaterError{UpdaterErrorKind::kInstallFailed, "the installer could not be started: " +
                                                              std::string(std::strerror(spawned))};
  }
  // This process waits for the installer to end, retrying after EINTR, and reports the result.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return UpdaterError{UpdaterErrorKind::kInstallFailed,
                          "lost the installer: " + std::string(std::strerror(errno))};
    }
  }
  // Only a normal exit with code 0 counts as success.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Unit{};
  if (WIFEXITED(status)) {
    return UpdaterError{UpdaterErrorKind::kInstallFailed, "the installer ended with exit code " +
                                                              std::to_string(WEXITSTATUS(status))};
  }
  return UpdaterError{UpdaterErrorKind::kInstallFailed, "the installer was ended by a signal"};
}

}  // namespace tarp::updater_system
