// Loads the desktop backend module from the program's own folder.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tarp/backend/backend.hpp"

namespace tarp::backend {
namespace {

constexpr const char* kModuleName = "libtarp-gtk.so";
constexpr const char* kFactorySymbol = "tarp_create_backend";

}  // namespace

Result<std::unique_ptr<Backend>, BackendError> load_backend_module() {
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return BackendError{BackendErrorKind::kInitFailed,
                        "cannot find the program's folder: " + error.message()};
  }
  auto path = (program.parent_path() / kModuleName).string();
  // The module stays loaded for the rest of the process: the toolkit cannot be unloaded.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!module) {
    return BackendError{BackendErrorKind::kInitFailed,
                        "cannot load the desktop backend " + path + ": " + ::dlerror()};
  }
  using Factory = Backend* (*)();
  auto factory = reinterpret_cast<Factory>(::dlsym(module, kFactorySymbol));
  if (!factory) {
    return BackendError{BackendErrorKind::kInitFailed,
                        "the desktop backend " + path + " has no " + kFactorySymbol};
  }
  Backend* made = factory();
  if (!made) {
    return BackendError{BackendErrorKind::kInitFailed,
                        "the desktop backend " + path + " made no backend"};
  }
  return std::unique_ptr<Backend>(made);
}

}  // namespace tarp::backend
