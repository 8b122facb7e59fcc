// Windows: Explorer opens the folder with the file selected (SHOpenFolderAndSelectItems).
#include "show_in_folder.hpp"
#include "tarp/win32/services.hpp"

namespace tarp::opener_system {

Result<Unit, OpenerError> show_in_folder(const ApplicationHandle&,
                                         const std::filesystem::path& file) {
  auto shown = win32::show_file_in_folder(file);
  if (!shown) return OpenerError{OpenerErrorKind::kRevealFailed, shown.error().message};
  return Unit{};
}

}  // namespace tarp::opener_system
