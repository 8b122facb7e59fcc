/*
 * Checks the address rules for pages served from the application's own assets. A table of
 * addresses is parsed with tarp::parse_url, and each row's expected asset key is compared with
 * both local_asset_key and is_local_page. This holds the two functions to one rule: a key exists
 * exactly when the page counts as local. A separate test covers a path that decodes to a NUL byte,
 * and a last table checks mime_type_for_key against file extensions.
 */
#include "local_pages.hpp"

#include <gtest/gtest.h>

#include "tarp/window.hpp"

namespace {

using tarp::is_local_page;
using tarp::local_asset_key;
using tarp::mime_type_for_key;

// The access check (is_local_page) and the backends (local_asset_key) read an address the
// same way: a page is local exactly when it has an asset key.
TEST(LocalPages, OneRuleForTheAccessCheckAndTheBackends) {
  // One table row: name labels failures, uri is the input address and key is the expected asset
  // key. The rows show that the key is the decoded, dot-resolved path with query and fragment
  // dropped. Scheme and host match regardless of letter case, and only the exact host
  // tarp.localhost counts.
  struct Row {
    const char* name;
    const char* uri;
    std::optional<std::string> key;  // Absent: not a local page.
  } rows[] = {
      {"start page", "tarp://tarp.localhost/index.html", "/index.html"},
      {"query and fragment are not part of the key", "tarp://tarp.localhost/index.html?x=1#y",
       "/index.html"},
      {"nested path", "tarp://tarp.localhost/a/b/c.js", "/a/b/c.js"},
      {"root path stays root", "tarp://tarp.localhost/", "/"},
      {"percent escapes are decoded", "tarp://tarp.localhost/my%20file.png", "/my file.png"},
      {"a lone percent stays", "tarp://tarp.localhost/100%", "/100%"},
      {"dot segments are resolved first", "tarp://tarp.localhost/a/../index.html", "/index.html"},
      {"letter case of the path is kept", "tarp://tarp.localhost/Index.HTML", "/Index.HTML"},
      {"upper-case host", "tarp://TARP.LOCALHOST/index.html", "/index.html"},
      {"upper-case scheme and host", "TARP://Tarp.LocalHost/index.html", "/index.html"},
      {"other host", "tarp://other.localhost/index.html", std::nullopt},
      {"subdomain of the local host", "tarp://x.tarp.localhost/index.html", std::nullopt},
      {"other scheme", "https://tarp.localhost/index.html", std::nullopt},
      {"no host", "tarp:/index.html", std::nullopt},
      {"opaque path", "tarp:index.html", std::nullopt},
  };
  // ASSERT rather than EXPECT on parsing, because url.value() is read right after; a row whose
  // address fails to parse stops the whole test.
  for (const Row& row : rows) {
    auto url = tarp::parse_url(row.uri);
    ASSERT_TRUE(url.ok()) << row.name;
    EXPECT_EQ(local_asset_key(url.value()), row.key) << row.name;
    EXPECT_EQ(is_local_page(url.value()), row.key.has_value()) << row.name;
  }
}

// %00 decodes to a NUL byte and the address still parses, yet no key comes back, unlike
// "my%20file.png" above, which decodes to "/my file.png".
TEST(LocalPages, PathDecodingToNulHasNoKey) {
  auto url = tarp::parse_url("tarp://tarp.localhost/a%00b");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(local_asset_key(url.value()), std::nullopt);
}

// The rows show the rule: the extension after the dot in the last path segment picks the type, and
// its letter case is ignored ("/app.JS" gives text/javascript). A missing, empty or unknown
// extension, or a dot only in a folder name as in "/dir.d/file", gives application/octet-stream.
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
