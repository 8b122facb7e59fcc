// Linux: the backend shows the folder (the file manager's D-Bus interface).
#include "show_in_folder.hpp"

namespace tarp::opener_system {

Result<Unit, OpenerError> show_in_folder(const ApplicationHandle& app,
                                         const std::filesystem::path& file) {
  auto revealed = reveal_file_in_folder(app, file.string());
  if (!revealed) {
    const OpenerErrorKind kind = revealed.error().kind == AppErrorKind::kNotRunning
                                     ? OpenerErrorKind::kUnavailable
                                     : OpenerErrorKind::kRevealFailed;
    return OpenerError{kind, revealed.error().message};
  }
  return Unit{};
}

}  // namespace tarp::opener_system
