/*
 * Reads and replaces small files on Windows. Handle owns a HANDLE and uses INVALID_HANDLE_VALUE as
 * empty, which is also what CreateFileW returns on failure. open_without_links first opens a
 * reparse point itself and reopens it through to its target only when it is not a link.
 * read_small_file then checks the kind and size of what was opened. replace_file writes a uniquely
 * named "<name>.<process>.<n>.tmp" sibling, flushes and closes it, moves it over the target, and
 * sweeps old leftovers of that pattern.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <system_error>

#include "replace_file.hpp"

namespace tarp::saved_state {
namespace {

// The Windows error code is turned into its message text through std::system_category.
FileError failure(const std::string& what, DWORD error) {
  return FileError{FileErrorKind::kFailed,
                   what + ": " + std::system_category().message(static_cast<int>(error))};
}

// Closes the handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  // Takes `handle` over after closing the one held.
  void adopt(HANDLE handle) {
    // Closing first means each reopen in open_without_links releases the handle of the pass
    // before.
    reset();
    handle_ = handle;
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Returns true when nothing was held; otherwise it returns whether CloseHandle succeeded, which
  // replace_file checks as the final write result.
  bool reset() {
    if (!valid()) return true;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

// The temporary files of earlier replacements of `path` ("<name>.<process>.<n>.tmp") that a
// kill or a crash left behind.
void remove_stale_temporaries(const std::filesystem::path& path) {
  const std::wstring prefix = path.filename().wstring() + L".";
  const std::wstring suffix = L".tmp";
  const auto stale_before = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
    const std::wstring name = entry.path().filename().wstring();
    // There must be at least one character between prefix and suffix, as in
    // "state.json.1234.0.tmp".
    if (name.size() <= prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    std::error_code file_ec;
    if (!entry.is_regular_file(file_ec)) continue;
    const auto written = entry.last_write_time(file_ec);
    if (!file_ec && written < stale_before) std::filesystem::remove(entry.path(), file_ec);
  }
}

// Opens `path` for reading without following a link at its name: a link (a reparse point that
// stands for another name) is refused; any other reparse point (a file kept elsewhere by the
// system, such as a deduplicated one) is opened as the file it is.
Result<Unit, FileError> open_without_links(const std::filesystem::path& path, Handle& file) {
  // The first pass opens a reparse point itself so that its tag can be read; the second pass, with
  // no flag, opens through it to its target.
  for (const DWORD flags : {static_cast<DWORD>(FILE_FLAG_OPEN_REPARSE_POINT), DWORD{0}}) {
    // Sharing delete access lets another replacement move a new file over the name while this read
    // is open.
    file.adopt(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | flags, nullptr));
    if (!file.valid()) {
      const DWORD error = GetLastError();
      // Both codes count as missing: the file itself, or a folder on its path.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return FileError{FileErrorKind::kNotFound, path.string() + " does not exist"};
      }
      return failure("cannot open " + path.string(), error);
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // Success comes at once on the second pass, when the tag cannot be read, or when the name is
    // not a reparse point at all.
    if (flags == 0 ||
        !GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      return Unit{};
    }
    // Name surrogates, such as symbolic links and junctions, are refused; any other tag goes to
    // the second pass.
    if (IsReparseTagNameSurrogate(tag.ReparseTag)) {
      return FileError{FileErrorKind::kNotAFile, path.string() + " is a link"};
    }
  }
  return Unit{};
}

}  // namespace

Result<std::string, FileError> read_small_file(const std::filesystem::path& path,
                                               std::size_t max_size) {
  Handle file(INVALID_HANDLE_VALUE);
  if (auto opened = open_without_links(path, file); !opened) return opened.error();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) {
    return failure("cannot read " + path.string(), GetLastError());
  }
  // A type other than disk means a pipe or a character device.
  if (GetFileType(file.get()) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FileError{FileErrorKind::kNotAFile, path.string() + " is not a file"};
  }
  const auto too_large = [&] {
    return FileError{FileErrorKind::kTooLarge,
                     path.string() + " is larger than " + std::to_string(max_size) + " bytes"};
  };
  // The size comes from two 32-bit halves: a high part of 1 and a low part of 0 give 4294967296.
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > max_size) return too_large();

  // The file may grow while it is read: one byte past the bound tells.
  std::string contents;
  contents.reserve(static_cast<std::size_t>(size));
  char buffer[8192];
  // Each read asks for at most max_size + 1 minus what is held. For example, with max_size 10 and
  // a file grown to 12 bytes, the first read asks for 11, gets 11, the loop ends and the file is
  // too large.
  while (contents.size() <= max_size) {
    const DWORD want =
        static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, max_size + 1 - contents.size()));
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, want, &got, nullptr)) {
      return failure("cannot read " + path.string(), GetLastError());
    }
    // Zero bytes read means the end of the file.
    if (got == 0) return contents;
    contents.append(buffer, got);
  }
  return too_large();
}

Result<Unit, FileError> replace_file(const std::filesystem::path& path, std::string_view contents) {
  const std::filesystem::path folder = path.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return FileError{FileErrorKind::kFailed,
                     "cannot create " + folder.string() + ": " + ec.message()};
  }

  // In the same folder, so that the move never crosses volumes; a name no other write uses.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary;
  Handle file(INVALID_HANDLE_VALUE);
  // Up to 16 names are tried. Only ERROR_FILE_EXISTS, a name already taken, leads to another try;
  // any other error stops at once.
  for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
    temporary = path;
    temporary += L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                 std::to_wstring(counter.fetch_add(1)) + L".tmp";
    // CREATE_NEW never overwrites, and a share mode of 0 keeps others from opening the file while
    // it is written.
    file.adopt(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file.valid()) return failure("cannot create a file in " + folder.string(), GetLastError());
  const auto give_up = [&](const std::string& what, DWORD error) {
    file.reset();
    DeleteFileW(temporary.c_str());
    return failure(what, error);
  };

  std::size_t written = 0;
  // Each call writes at most 1 MiB so that the length fits a DWORD, and a short write continues
  // from where it stopped.
  while (written < contents.size()) {
    const DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(contents.size() - written, 1 << 20));
    DWORD put = 0;
    if (!WriteFile(file.get(), contents.data() + written, chunk, &put, nullptr)) {
      return give_up("cannot write " + temporary.string(), GetLastError());
    }
    written += put;
  }
  // The data reaches the disk before the name is moved onto it.
  if (!FlushFileBuffers(file.get())) {
    return give_up("cannot flush " + temporary.string(), GetLastError());
  }
  if (!file.reset()) return give_up("cannot write " + temporary.string(), GetLastError());
  // MOVEFILE_WRITE_THROUGH returns only once the move is on the disk. On failure the temporary is
  // deleted and the target is left untouched.
  if (!MoveFileExW(temporary.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    return failure("cannot rename " + temporary.string() + " to " + path.string(), error);
  }
  // Leftovers are swept only after a successful replacement.
  remove_stale_temporaries(path);
  return Unit{};
}

}  // namespace tarp::saved_state
