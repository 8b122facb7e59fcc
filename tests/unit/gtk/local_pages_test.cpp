/*
 * Checks the two lookups behind the local pages: asset_key_for_uri turns an address into a path
 * key, or into nothing when the address is not a local page, and mime_type_for_key picks a content
 * type from a key's extension. Each test walks a table of rows and names the failing row in its
 * message.
 */
#include "local_pages.hpp"

#include <gtest/gtest.h>

namespace {

using tarp::gtk::asset_key_for_uri;
using tarp::gtk::mime_type_for_key;

// A kept key is the percent-decoded path with dot segments resolved, and without query or
// fragment. The path keeps its letter case, while scheme and host match in any case. An empty key
// means refusal: another host, another scheme, no host, an escape that decodes to NUL, or text
// that does not parse.
TEST(AssetKeyForUri, MapsLocalAddressesToKeys) {
  struct Row {
    const char* name;
    const char* uri;
    std::optional<std::string> key;
  } rows[] = {
      {"start page", "tarp://tarp.localhost/index.html", "/index.html"},
      {"relative icon resolved", "tarp://tarp.localhost/icon.png", "/icon.png"},
      {"query and fragment are not part of the key", "tarp://tarp.localhost/index.html?x=1#y",
       "/index.html"},
      {"nested path", "tarp://tarp.localhost/a/b/c.js", "/a/b/c.js"},
      {"root path stays root", "tarp://tarp.localhost/", "/"},
      {"percent escapes are decoded", "tarp://tarp.localhost/my%20file.png", "/my file.png"},
      {"dot segments are resolved first", "tarp://tarp.localhost/a/../index.html", "/index.html"},
      {"letter case of the path is kept", "tarp://tarp.localhost/Index.HTML", "/Index.HTML"},
      {"host letter case is normalised", "TARP://TARP.LOCALHOST/index.html", "/index.html"},
      {"other host", "tarp://other.localhost/index.html", std::nullopt},
      {"other scheme", "https://tarp.localhost/index.html", std::nullopt},
      {"no host", "tarp:/index.html", std::nullopt},
      {"encoded NUL", "tarp://tarp.localhost/a%00b", std::nullopt},
      {"not a URL", "::", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(asset_key_for_uri(row.uri), row.key) << row.name;
  }
}

// The extension is matched without regard to letter case (".JS"). It must be non-empty and in the
// last path segment, so "/trailing." and "/dir.d/file" fall back to application/octet-stream, as
// does any unknown extension.
TEST(MimeTypeForKey, ChoosesByExtension) {
  struct Row {
    const char* key;
    const char* type;
  } rows[] = {
      {"/index.html", "text/html"},
      {"/icon.png", "image/png"},
      {"/app.JS", "text/javascript"},
      {"/style.css", "text/css"},
      {"/data.json", "application/json"},
      {"/font.woff2", "font/woff2"},
      {"/photo.jpeg", "image/jpeg"},
      {"/logo.svg", "image/svg+xml"},
      {"/no-extension", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/archive.unknownext", "application/octet-stream"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(mime_type_for_key(row.key), row.type) << row.key;
  }
}

}  // namespace
