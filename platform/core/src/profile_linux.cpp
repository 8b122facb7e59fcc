#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "profile.hpp"
#include "tarp/os_linux.hpp"

namespace tarp::detail {
namespace {

// "$variable", else "$HOME/fallback"; empty when neither is an absolute path.
std::string base_folder(const EnvLookup& env, const char* variable, const char* fallback) {
  return os::xdg_base_folder(env, variable, fallback, os::HomeFallback::kNone);
}

Error<> failure(const std::string& what, const std::string& path, int error) {
  return Error<>{error, what + " " + path + ": " + std::strerror(error)};
}

}  // namespace

backend::WebProfile web_profile_paths(std::string_view identifier, const EnvLookup& env) {
  if (identifier.empty() || identifier == "." || identifier == ".." ||
      identifier.find('/') != std::string_view::npos ||
      identifier.find('\0') != std::string_view::npos) {
    return {};
  }
  const std::string data = base_folder(env, "XDG_DATA_HOME", ".local/share");
  const std::string cache = base_folder(env, "XDG_CACHE_HOME", ".cache");
  if (data.empty() || cache.empty()) return {};
  const auto join = [&](const std::string& base) {
    return (base.back() == '/' ? base : base + '/') + std::string(identifier);
  };
  return {join(data), join(cache)};
}

Result<Unit, Error<>> make_private_folder(const std::string& path) {
  if (path.empty() || path[0] != '/') return Error<>{EINVAL, "not an absolute folder: " + path};
  // The parents are ordinary folders of the user's (mode 0700 for those made here too, as
  // the XDG rules ask of the base folders).
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string parent = path.substr(0, slash);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
      return failure("cannot make the folder", parent, errno);
    }
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return failure("cannot make the folder", path, errno);
  }
  // Checked and tightened through a descriptor of the folder itself, so a link put in its
  // place between the steps is never followed.
  auto folder = os::open_private_folder(path, os::SharedFolder::kTighten);
  switch (folder.check) {
    case os::FolderCheck::kPrivate:
      return Unit{};
    case os::FolderCheck::kOtherOwner:
      return Error<>{EPERM, "the folder " + path + " belongs to another user"};
    case os::FolderCheck::kNotTightened:
      return failure("cannot make private", path, folder.error);
    case os::FolderCheck::kNotAFolder:
    case os::FolderCheck::kShared:
      return failure("not a folder of its own (a link?):", path, folder.error);
    case os::FolderCheck::kFailed:
      break;
  }
  return failure("cannot read", path, folder.error);
}

}  // namespace tarp::detail
