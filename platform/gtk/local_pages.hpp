// The local page origin: the platform's own URI scheme and host that serve the embedded assets.
// Pure logic, without GTK, so that it can be tested on its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarp::gtk {

inline constexpr std::string_view kLocalScheme = "tarp";
inline constexpr std::string_view kLocalHost = "tarp.localhost";

// The asset key that a local page address asks for: the percent-decoded path of an address of
// the local scheme and host ("tarp://tarp.localhost/index.html" -> "/index.html"). Absent for
// another scheme or host, an unparsable address, or a path that decodes to a NUL byte.
std::optional<std::string> asset_key_for_uri(std::string_view uri);

// The MIME type to serve an asset with, from the extension of its key (letter case ignored);
// "application/octet-stream" when the extension is unknown or missing.
std::string_view mime_type_for_key(std::string_view key);

}  // namespace tarp::gtk
