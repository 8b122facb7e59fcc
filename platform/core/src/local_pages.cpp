// The local pages' origin and the types their assets are served with.
#include "local_pages.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "tarp/url/checkers.hpp"
#include "tarp/window.hpp"

namespace tarp {

namespace {

// Extensions in lower case, searched from the top by mime_type_for_key; an extension not listed
// here is served as application/octet-stream.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kMimeTypes{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"map", "application/json"},
    {"txt", "text/plain"},
    {"xml", "application/xml"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
}};

}  // namespace

bool is_local_page(const Url& url) {
  // The scheme must match exactly, and an address without a host is never a local page.
  if (url.scheme != kLocalPageScheme || !url.host) return false;
  // The host of a non-special scheme keeps its letter case; host names ignore it.
  const std::string& host = *url.host;
  // Only the address's host is lowered, so kLocalPageHost must be written in lower case for any
  // match; the size check comes first because std::equal reads as many characters of
  // kLocalPageHost as the host has.
  return host.size() == kLocalPageHost.size() &&
         std::equal(host.begin(), host.end(), kLocalPageHost.begin(),
                    [](char a, char b) { return checkers::ascii_lower(a) == b; });
}

std::optional<std::string> local_asset_key(const Url& url) {
  if (!is_local_page(url) || url.has_opaque_path) return std::nullopt;
  std::string key = percent_decode(url.pathname());
  // A %00 in the path decodes to a NUL byte inside the key; such a key is refused rather than
  // handed on to an asset lookup.
  if (key.find('\0') != std::string::npos) return std::nullopt;
  return key;
}

std::string_view mime_type_for_key(std::string_view key) {
  const auto slash = key.rfind('/');
  // Only the last path segment is searched for a dot, so "/v1.2/logo" has no extension and
  // "/logo.PNG" has "PNG".
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const auto dot = name.rfind('.');
  // "/readme" and "/file." both fall back here; "/.png" does not, since its extension is "png".
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(), checkers::ascii_lower);
  for (const auto& [ext, type] : kMimeTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

}  // namespace tarp
