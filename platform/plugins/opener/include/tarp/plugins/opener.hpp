// The opener plugin: hands addresses to the system's default handler for their scheme (the
// default browser for web addresses) and shows files selected in their folder.
#pragma once

#include <memory>
#include <string_view>

#include "tarp/app.hpp"
#include "tarp/plugin.hpp"
#include "tarp/result.hpp"

namespace tarp {

enum class OpenerErrorKind {
  kLaunchFailed,      // The system has no handler for the address or refused to start it.
  kSchemeNotAllowed,  // Not an http, https, mailto or tel address: it is never handed over.
  kInvalidPath,       // The path is empty or cannot be made absolute.
  kFileNotFound,      // The file to reveal does not exist (any more).
  kRevealFailed,      // Neither the file manager nor the folder's handler could show it.
  kUnavailable,       // The application has no desktop backend loaded.
};
using OpenerError = Error<OpenerErrorKind>;

// The plugin named "opener". Its page script takes over clicks on links that would open a new
// tab; it has no set-up or exit work of its own.
std::unique_ptr<Plugin> init_opener_plugin();

// Hands the full text of `url` to the system's default handler for its scheme, for the schemes
// "http", "https", "mailto" and "tel" only; any other address is refused. Synchronous: the
// handler has been started (or refused) when this returns. A hand-off that a page caused may
// be dropped by the platform: one per user gesture, and without one at most one a second and
// a few in a row per window.
[[nodiscard]] Result<Unit, OpenerError> open_url_in_browser(const ApplicationHandle& app,
                                                            std::string_view url);

// Opens the folder of the file at `path` in the file manager with the file selected. The path
// is made absolute against the working directory first; a file that is gone is an error. While
// a window's download handler runs, the platform refuses all but one reveal a second for that
// window (kRevealFailed).
[[nodiscard]] Result<Unit, OpenerError> reveal_in_folder(const ApplicationHandle& app,
                                                         std::string_view path);

}  // namespace tarp
