/*
 * Turns a server's suggested name into a file the download can own. download_file_name reduces the
 * suggestion to one plain name, candidate_file_name builds the n-th numbered variant within a byte
 * limit, and reserve_download_file tries those variants in order until one is created exclusively.
 * body_complete then judges a finished body against its announced length.
 */
#include "download_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "tarp/url/checkers.hpp"

namespace tarp::gtk {
namespace {

// Counts the dot. A last dot further from the end than this is treated as part of the stem, not as
// an extension.
constexpr std::size_t kMaxExtension = 16;
constexpr unsigned kMaxCandidates = 10000;

bool is_utf8_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first `max_bytes` bytes of `text`, cut before a UTF-8 sequence that would not fit.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte cut off. If it is a continuation byte, its sequence began earlier,
  // so the cut moves back before the lead byte. Example: "aé" is 61 C3 A9; with max 2, text[2] is
  // A9, so end becomes 1 and the result is "a".
  std::size_t end = max_bytes;
  while (end > 0 && is_utf8_continuation(text[end])) --end;
  return text.substr(0, end);
}

std::size_t name_max(const std::string& folder) {
  const long value = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf returns -1 when there is no limit or on error.
  return value > 0 ? static_cast<std::size_t>(value) : NAME_MAX;
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  while (!suggested.empty() && suggested.back() == '/') suggested.remove_suffix(1);
  const auto slash = suggested.rfind('/');
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  if (const auto nul = suggested.find('\0'); nul != std::string_view::npos) {
    suggested = suggested.substr(0, nul);
  }
  if (suggested.empty() || suggested == "." || suggested == "..") return "download";
  return std::string(suggested);
}

std::string candidate_file_name(std::string_view name, unsigned n, std::size_t max_bytes) {
  std::string_view stem = name;
  std::string_view extension;
  const auto dot = name.rfind('.');
  // dot > 0 keeps ".bashrc" whole as a stem. Example: "report.pdf" with n=2 gives "report
  // (2).pdf".
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= kMaxExtension + 1) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  const std::string number = n == 0 ? "" : " (" + std::to_string(n) + ")";
  const std::size_t tail = number.size() + extension.size();
  // When the number and extension alone fill the limit, the whole name is cut instead and the
  // number is dropped.
  if (tail >= max_bytes) return std::string(utf8_prefix(name, max_bytes));
  std::string result(utf8_prefix(stem, max_bytes - tail));
  if (result.empty()) result = "download";
  return result + number + std::string(extension);
}

Result<std::string, Error<int>> reserve_download_file(const std::string& folder,
                                                      std::string_view name) {
  const std::size_t room = name_max(folder);
  if (room <= kEngineTemporarySuffix.size()) {
    return Error<int>{ENAMETOOLONG, "the folder " + folder + " allows no file name"};
  }
  // Example: a limit of 255 leaves 244 bytes for the name, since the suffix is 11 bytes.
  const std::size_t max_bytes = room - kEngineTemporarySuffix.size();
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + '/';
  for (unsigned n = 0; n < kMaxCandidates; ++n) {
    const std::string path = base + candidate_file_name(name, n, max_bytes);
    // The engine's temporary file goes beside it: a name whose temporary name is taken (by
    // a link, say) is passed over too.
    struct stat info {};
    if (::lstat((path + std::string(kEngineTemporarySuffix)).c_str(), &info) == 0) continue;
    // O_EXCL makes the call fail with EEXIST when the name exists, so a file that already exists
    // is never reused.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // A name that is taken, by a file or by a link, is passed over; nothing else is.
    if (errno != EEXIST && errno != ELOOP) {
      // errno is saved before the message is built, since building it may change errno.
      const int error = errno;
      return Error<int>{error, "cannot make " + path + ": " + std::strerror(error)};
    }
  }
  return Error<int>{EEXIST, "every name for " + std::string(name) + " in " + folder + " is taken"};
}

bool body_complete(std::string_view content_encoding, std::uint64_t announced,
                   std::uint64_t received) {
  const bool encoded =
      !content_encoding.empty() && !checkers::ascii_iequals(content_encoding, "identity");
  // An announced length of 0 means unknown, so the engine's verdict stands.
  if (encoded || announced == 0) return true;
  return received >= announced;
}

}  // namespace tarp::gtk
