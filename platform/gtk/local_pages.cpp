/*
 * Turns local-scheme addresses into asset keys and keys into MIME types, holding no state.
 * asset_key_for_uri parses the address, checks the scheme, the lower-cased host and the path form,
 * then percent-decodes the path once. mime_type_for_key looks only at the last path segment and
 * matches its lower-cased extension against a fixed table.
 */
#include "local_pages.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "tarp/url.hpp"
#include "tarp/url/checkers.hpp"

namespace tarp::gtk {

namespace {

// -1 marks a non-hex character, which tells percent_decode to keep the "%" as it is.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of a URL path: "%" followed by two hex digits becomes that byte, any other
// "%" stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist: a trailing "%4" stays literal. For "a%2Fb", i=1 gives 2*16+15=47, so
    // the key holds "a/b", and i moves on to "b".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Searched in order, first match wins; entries are lower-case to match the lower-cased extension.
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

std::optional<std::string> asset_key_for_uri(std::string_view uri) {
  auto parsed = parse_url(uri);
  if (!parsed.ok()) return std::nullopt;
  const Url& url = parsed.value();
  // An address without a host, or with an opaque path such as "tarp:x", is refused.
  if (url.scheme != kLocalScheme || !url.host || url.has_opaque_path) return std::nullopt;
  // The host of a non-special scheme keeps its letter case; host names ignore it.
  std::string host = *url.host;
  std::transform(host.begin(), host.end(), host.begin(), checkers::ascii_lower);
  if (host != kLocalHost) return std::nullopt;
  std::string key = percent_decode(url.pathname());
  // "%00" decodes to NUL, which would cut the key short as a C string.
  if (key.find('\0') != std::string::npos) return std::nullopt;
  return key;
}

std::string_view mime_type_for_key(std::string_view key) {
  const auto slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const auto dot = name.rfind('.');
  // Only the last segment counts: "/a.b/c" has no extension, and "x." has an empty one.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(), checkers::ascii_lower);
  for (const auto& [ext, type] : kMimeTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

}  // namespace tarp::gtk
