#include "tarp/plugins/opener.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <system_error>

#include "show_in_folder.hpp"
#include "tarp/scripts.hpp"
#include "tarp/url.hpp"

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

// The schemes whose addresses the opener hands to the system. The system's handler of any other
// scheme (a file, a remote shell, a game launcher, an editor) could run what a page chose.
constexpr std::array<std::string_view, 4> kHandedSchemes = {"http", "https", "mailto", "tel"};

OpenerError no_application() {
  return OpenerError{OpenerErrorKind::kUnavailable, "no running application"};
}

}  // namespace

std::unique_ptr<Plugin> init_opener_plugin() {
  return std::make_unique<OpenerPlugin>();
}

Result<Unit, OpenerError> open_url_in_browser(const ApplicationHandle& app, std::string_view url) {
  if (!app.valid()) return no_application();
  auto parsed = parse_url(url);
  if (!parsed) {
    return OpenerError{OpenerErrorKind::kSchemeNotAllowed,
                       "not an address the opener can hand over: " + parsed.error().message};
  }
  if (std::find(kHandedSchemes.begin(), kHandedSchemes.end(), parsed->scheme) ==
      kHandedSchemes.end()) {
    return OpenerError{OpenerErrorKind::kSchemeNotAllowed,
                       "the opener hands only http, https, mailto and tel addresses to the "
                       "system, not " +
                           parsed->scheme + ":"};
  }
  auto opened = open_with_default_handler(app, parsed->href());
  if (!opened) return from_app_error(opened.error(), OpenerErrorKind::kLaunchFailed);
  return Unit{};
}

Result<Unit, OpenerError> reveal_in_folder(const ApplicationHandle& app, std::string_view path) {
  if (!app.valid()) return no_application();
  if (path.empty()) return OpenerError{OpenerErrorKind::kInvalidPath, "empty path"};
  std::error_code ec;
  // The path is UTF-8 text; a path made from a plain string would read it in the system's
  // code page on Windows and miss a file with Vietnamese letters in its name.
  const std::filesystem::path absolute =
      std::filesystem::absolute(std::filesystem::path(std::u8string(path.begin(), path.end())), ec);
  if (ec) {
    return OpenerError{OpenerErrorKind::kInvalidPath,
                       "cannot make " + std::string(path) + " absolute: " + ec.message()};
  }
  if (!std::filesystem::exists(absolute, ec)) {
    return OpenerError{OpenerErrorKind::kFileNotFound, absolute.string() + " does not exist"};
  }
  if (auto claimed = claim_file_reveal(app); !claimed) {
    return from_app_error(claimed.error(), OpenerErrorKind::kRevealFailed);
  }
  return opener_system::show_in_folder(app, absolute);
}

}  // namespace tarp
