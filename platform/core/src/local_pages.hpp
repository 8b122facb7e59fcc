// The local pages' origin: the platform's own scheme and host, under which the embedded assets
// are served. The one home of that rule, for the access check and for every backend (which
// hands the engine's address text to `Host::local_page`).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tarp/url.hpp"

namespace tarp {

// The asset key that a local page address asks for: its percent-decoded path
// ("tarp://tarp.localhost/my%20file.png" -> "/my file.png"). Absent when `url` is not a local
// page or its path decodes to a NUL byte.
std::optional<std::string> local_asset_key(const Url& url);

// The MIME type to serve an asset with, from the extension of its key (letter case ignored);
// "application/octet-stream" when the extension is unknown or missing.
std::string_view mime_type_for_key(std::string_view key);

}  // namespace tarp
