#include "tarp/plugins/opener.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "tarp/scripts.hpp"

namespace tarp {
namespace {

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }

  // Clicks on links that would open a new tab are taken over by the page script and handed
  // to the opener as a page command.
  std::vector<std::string> page_scripts() const override {
    return {std::string(scripts::kOpenerClick)};
  }
};

OpenerError from_app_error(const AppError& error, OpenerErrorKind failed) {
  const OpenerErrorKind kind =
      error.kind == AppErrorKind::kNotRunning ? OpenerErrorKind::kUnavailable : failed;
  return OpenerError{kind, error.message};
}

OpenerError no_application() {
  return OpenerError{OpenerErrorKind::kUnavailable, "no running application"};
}

}  // namespace

std::unique_ptr<Plugin> init_opener_plugin() {
  return std::make_unique<OpenerPlugin>();
}

Result<Unit, OpenerError> open_url_in_browser(const ApplicationHandle& app, std::string_view url) {
  if (!app.valid()) return no_application();
  auto opened = open_with_default_handler(app, url);
  if (!opened) return from_app_error(opened.error(), OpenerErrorKind::kLaunchFailed);
  return Unit{};
}

Result<Unit, OpenerError> reveal_in_folder(const ApplicationHandle& app, std::string_view path) {
  if (!app.valid()) return no_application();
  if (path.empty()) return OpenerError{OpenerErrorKind::kInvalidPath, "empty path"};
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) {
    return OpenerError{OpenerErrorKind::kInvalidPath,
                       "cannot make " + std::string(path) + " absolute: " + ec.message()};
  }
  if (!std::filesystem::exists(absolute, ec)) {
    return OpenerError{OpenerErrorKind::kFileNotFound, absolute.string() + " does not exist"};
  }
  auto revealed = reveal_file_in_folder(app, absolute.string());
  if (!revealed) return from_app_error(revealed.error(), OpenerErrorKind::kRevealFailed);
  return Unit{};
}

}  // namespace tarp
