// Loads the desktop backend module from the program's own folder, or from the folder where an
// installation puts it relative to the program.
#include <string>
#include <string_view>
#include <system_error>

#include "tarp/backend/backend.hpp"
#include "tarp/os.hpp"

namespace tarp::backend {
namespace {

constexpr const char* kVersionSymbol = "tarp_backend_interface_version";
constexpr const char* kFactorySymbol = "tarp_create_backend";
constexpr const char* kDestroySymbol = "tarp_destroy_backend";

// The module's folder relative to the program's in an installed layout (the program in bin/,
// the module in a folder of the library directory). The build sets it; without it the module
// is looked for beside the program only.
#ifndef TARP_INSTALLED_BACKEND_DIR
#define TARP_INSTALLED_BACKEND_DIR ""
#endif
constexpr std::string_view kInstalledBackendDir = TARP_INSTALLED_BACKEND_DIR;

BackendError init_failed(std::string message) {
  return BackendError{BackendErrorKind::kInitFailed, std::move(message)};
}

}  // namespace

Result<BackendPtr, BackendError> load_backend_module() {
  auto program = os::program_path();
  if (!program) return init_failed("cannot find the program's folder: " + program.error().message);
  const auto folder = program->parent_path();
  const auto name = std::filesystem::path(os::backend_module_file_name());
  // Beside the program, as in the build folder; else where the installation put it.
  auto path = folder / name;
  std::error_code error;
  if (!kInstalledBackendDir.empty() && !std::filesystem::exists(path, error)) {
    auto installed = (folder / kInstalledBackendDir / name).lexically_normal();
    if (std::filesystem::exists(installed, error)) path = std::move(installed);
  }
  return load_backend_module_from(path);
}

Result<BackendPtr, BackendError> load_backend_module_from(
    const std::filesystem::path& module_path) {
  const auto path = module_path.string();
  auto module = os::load_module(path);
  if (!module) {
    return init_failed("cannot load the desktop backend " + path + ": " + module.error().message);
  }

  using VersionFn = std::uint32_t (*)();
  using FactoryFn = Backend* (*)();
  using DestroyFn = void (*)(Backend*);
  auto version = reinterpret_cast<VersionFn>(os::find_module_symbol(*module, kVersionSymbol));
  if (!version) return init_failed("the desktop backend " + path + " has no " + kVersionSymbol);
  if (const std::uint32_t found = version(); found != kBackendInterfaceVersion) {
    return init_failed("the desktop backend " + path + " speaks interface version " +
                       std::to_string(found) + ", this program version " +
                       std::to_string(kBackendInterfaceVersion));
  }
  auto factory = reinterpret_cast<FactoryFn>(os::find_module_symbol(*module, kFactorySymbol));
  auto destroy = reinterpret_cast<DestroyFn>(os::find_module_symbol(*module, kDestroySymbol));
  if (!factory || !destroy) {
    return init_failed("the desktop backend " + path + " has no " +
                       (factory ? kDestroySymbol : kFactorySymbol));
  }
  Backend* made = factory();
  if (!made) return init_failed("the desktop backend " + path + " made no backend");
  return BackendPtr(made, BackendDeleter(destroy));
}

}  // namespace tarp::backend
