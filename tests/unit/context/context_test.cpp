// The generated application context: every value of the record as the configuration
// and the platform defaults give it.
#include "tarp/context.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "test_support.hpp"
#include "tolvaren/context.hpp"
#include "tolvaren/context_build.hpp"

namespace bad_version_fixture {
// The test at the end of the file expects this build to throw, because its version "0.2" is not a
// semantic version.
tarp::AppContext build_generated_context(const tarp::EmbeddedAssetTable& assets,
                                         tolvaren::WindowIconLoader load_icon);
}

namespace {

// Builds the context once, on first use, and every test shares that instance; initialisation of a
// function-local static is thread-safe in C++11.
const tarp::AppContext& context() {
  static const tarp::AppContext built =
      tolvaren::generated_context(tolvaren::embedded_asset_table());
  return built;
}

// Shifts six bits per character into buffer and emits a byte each time eight or more bits are
// held, stopping at the first '='; for "TWE=", T and W give 'M', and E gives 'a'.
std::string base64_decode(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const auto value = kAlphabet.find(c);
    // Any character outside the alphabet, whitespace included, returns a marker string, so the
    // checks that follow fail on it.
    if (value == std::string::npos) return "<not base64>";
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  return out;
}

TEST(GeneratedContext, ConfigurationIdentity) {
  const auto& config = context().config;
  EXPECT_EQ(config.product_name, "Tolvaren");
  EXPECT_EQ(config.version, "0.2.1");
  EXPECT_EQ(config.identifier, "vn.tolvaren.desktop");
  EXPECT_EQ(config.identifier.size(), 19u);
  EXPECT_EQ(config.build.frontend_dist, "../dist");
  EXPECT_EQ(config.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png",
                                                           "icons/icon.icns", "icons/icon.ico"}));
}

// Every setting the configuration leaves out must come out empty, absent, kPlain or false.
TEST(GeneratedContext, SettingsTheConfigurationLeavesOutAreAbsent) {
  const auto& config = context().config;
  EXPECT_TRUE(config.app.windows.empty()) << "no window may exist before the setup hook";
  EXPECT_FALSE(config.app.security.csp.has_value());
  EXPECT_TRUE(config.app.security.capabilities.empty());
  EXPECT_EQ(config.app.security.pattern, tarp::SecurityPattern::kPlain);
  EXPECT_FALSE(config.app.security.freeze_prototype);
  EXPECT_FALSE(config.app.tray_icon.has_value());
  EXPECT_FALSE(config.build.dev_url.has_value());
}

TEST(GeneratedContext, PlatformPackageDefaults) {
  const auto& bundle = context().config.bundle;
  EXPECT_EQ(bundle.deb_release, "1");
  EXPECT_EQ(bundle.macos_minimum_system_version, "10.13");
  EXPECT_EQ(bundle.dmg_window_size.width, 660u);
  EXPECT_EQ(bundle.dmg_window_size.height, 400u);
  EXPECT_EQ(bundle.dmg_app_position.x, 180u);
  EXPECT_EQ(bundle.dmg_app_position.y, 170u);
  EXPECT_EQ(bundle.dmg_application_folder_position.x, 480u);
  EXPECT_EQ(bundle.dmg_application_folder_position.y, 170u);
  EXPECT_EQ(bundle.ios_minimum_system_version, "15.0");
  EXPECT_EQ(bundle.android_min_sdk_version, 24u);
}

// Exact names are checked: a different case or a trailing space must not match, and the count of 2
// rules out any other entry.
TEST(GeneratedContext, PluginSettingsHoldExactlyDeepLinkAndUpdater) {
  const auto& plugins = context().config.plugins;
  struct {
    const char* name;
    bool present;
  } cases[] = {{"deep-link", true},  {"updater", true},  {"single-instance", false},
               {"opener", false},    {"dialog", false},  {"window-state", false},
               {"Deep-link", false}, {"updater ", false}};
  for (const auto& c : cases) EXPECT_EQ(plugins.contains(c.name), c.present) << c.name;
  EXPECT_EQ(plugins.size(), 2u);

  EXPECT_EQ(plugins.at("deep-link"),
            nlohmann::json::parse(R"({"desktop":{"schemes":["tolvaren"]}})"));
  const auto& updater = plugins.at("updater");
  // Collecting the keys through items() checks their order too; nlohmann::json keeps object keys
  // sorted by default, hence the alphabetical list.
  std::vector<std::string> keys;
  for (const auto& [key, value] : updater.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
  EXPECT_EQ(updater.at("windows"), nlohmann::json::parse(R"({"installMode":"passive"})"));
}

TEST(GeneratedContext, UpdateEndpointIsTheConfiguredOneOnly) {
  // The endpoint is configuration of its own: it is the configured address whatever
  // service address the shell is built with.
  const auto& endpoints = context().config.plugins.at("updater").at("endpoints");
  ASSERT_EQ(endpoints.size(), 1u);
  EXPECT_EQ(endpoints[0], "https://tolvaren.vn/downloads/latest.json");
  // config() returns null when TOLVAREN_CONFIG is unset or the file cannot be opened, and the test
  // then fails rather than being skipped.
  const auto cfg = context_test::config();
  ASSERT_FALSE(cfg.is_null()) << "set TOLVAREN_CONFIG";
  EXPECT_EQ(endpoints, cfg["plugins"]["updater"]["endpoints"]);
}

TEST(GeneratedContext, PluginSettingsEqualTheConfigurationFile) {
  const auto cfg = context_test::config();
  ASSERT_FALSE(cfg.is_null()) << "set TOLVAREN_CONFIG";
  // Every plugin in the file must be present with an equal value; with the count of 2 checked
  // above, the two sets match.
  for (const auto& [name, value] : cfg["plugins"].items()) {
    EXPECT_EQ(context().config.plugins.at(name), value) << name;
  }
}

// Only the shape of the key is checked: 152 Base64 characters decode to a comment line with a
// fixed prefix, then a key line of 57 bytes.
TEST(GeneratedContext, PublicKeyIsABase64MinisignPublicKeyFile) {
  const std::string pubkey = context().config.plugins.at("updater").at("pubkey");
  EXPECT_EQ(pubkey.size(), 152u);
  const std::string file = base64_decode(pubkey);
  const auto newline = file.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_EQ(file.rfind("untrusted comment: minisign public key ", 0), 0u) << file;
  // Everything after the first newline counts as the key line, so any extra line would break the
  // length check.
  const std::string key_line = file.substr(newline + 1);
  EXPECT_EQ(key_line.size(), 57u) << "56 Base64 characters and a newline";
  EXPECT_EQ(key_line.rfind("RW", 0), 0u) << "Ed25519 key marker";
  EXPECT_EQ(key_line.back(), '\n');
}

TEST(GeneratedContext, ProductInformation) {
  const auto& info = context().package_info;
  EXPECT_EQ(info.name, "Tolvaren");
  // The versions are compared once parsed, and the prerelease and build parts must both be empty.
  const auto expected = tarp::parse_semver("0.2.1");
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(info.version, *expected);
  EXPECT_TRUE(info.version.prerelease.empty());
  EXPECT_TRUE(info.version.build.empty());
  EXPECT_EQ(info.authors, "");
  EXPECT_EQ(info.description, "Tolvaren cho máy tính");
  // The accented letters take two bytes each in UTF-8, so the 21 characters come to 23 bytes.
  EXPECT_EQ(info.description.size(), 23u);
  EXPECT_EQ(info.package_name, "tolvaren-desktop");
}

TEST(GeneratedContext, RecordFieldsOutsideTheConfiguration) {
  const auto& ctx = context();
  EXPECT_FALSE(ctx.app_icon.has_value());
  EXPECT_FALSE(ctx.global_scripts.has_value());
  EXPECT_EQ(ctx.pattern, tarp::SecurityPattern::kPlain);
  ASSERT_TRUE(ctx.default_window_icon.has_value());
  EXPECT_EQ(ctx.default_window_icon->width, 32u);
  EXPECT_EQ(ctx.default_window_icon->height, 32u);
  // 32 × 32 pixels at four bytes each gives 4096 bytes of RGBA.
  EXPECT_EQ(ctx.default_window_icon->rgba.size(), 4096u);
  ASSERT_NE(ctx.assets, nullptr);
  EXPECT_TRUE(ctx.assets->read_asset("/index.html").has_value());
}

// The authority knows fifteen manifests but resolves no permission, so the command is refused from
// a remote page and from the local origin alike.
TEST(GeneratedContext, AuthorityHoldsTheFifteenManifestsAndGrantsNothing) {
  const auto& authority = context().authority;
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : authority.manifests()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image",
                                            "core:menu", "core:path", "core:resources", "core:tray",
                                            "core:webview", "core:window", "deep-link", "dialog",
                                            "opener", "updater", "window-state"}));
  const auto resolved = authority.resolved();
  EXPECT_TRUE(resolved.allowed_commands.empty());
  EXPECT_TRUE(resolved.denied_commands.empty());
  EXPECT_TRUE(resolved.command_scopes.empty());
  EXPECT_TRUE(resolved.global_scopes.empty());

  auto page = tarp::parse_url("https://tolvaren.vn/workspace");
  ASSERT_TRUE(page.ok());
  // The two checks differ in the URL and the last argument (false here, true below); neither may
  // succeed.
  EXPECT_FALSE(authority.check("plugin:window|start_dragging", "main", *page, false).ok());
  auto local = tarp::parse_url("tarp://tarp.localhost/index.html");
  ASSERT_TRUE(local.ok());
  EXPECT_FALSE(authority.check("plugin:window|start_dragging", "main", *local, true).ok());
}

// The icon loader given here always returns kNoIconData; the build must still succeed, and only
// default_window_icon may be missing.
TEST(GeneratedContext, FailedIconLoadLeavesOnlyTheIconAbsent) {
  const auto no_icon = []() -> tarp::Result<tarp::IconImage, tolvaren::IconError> {
    return tolvaren::IconError{tolvaren::IconErrorKind::kNoIconData, "no icon"};
  };
  const tarp::AppContext ctx =
      tolvaren::build_generated_context(tolvaren::embedded_asset_table(), no_icon);
  EXPECT_FALSE(ctx.default_window_icon.has_value());
  EXPECT_EQ(ctx.config.identifier, "vn.tolvaren.desktop");
  EXPECT_EQ(ctx.config.plugins.size(), 2u);
  EXPECT_EQ(ctx.authority.manifests().size(), 15u);
  ASSERT_NE(ctx.assets, nullptr);
  EXPECT_TRUE(ctx.assets->read_asset("/icon.png").has_value());
}

// "0.2" has two parts where a semantic version has three, so building throws runtime_error, and
// its message must quote the version.
TEST(GeneratedContext, VersionThatIsNotSemanticIsFatal) {
  try {
    (void)bad_version_fixture::build_generated_context(tolvaren::embedded_asset_table(), nullptr);
    FAIL() << "a context with the version \"0.2\" was built";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("\"0.2\""), std::string::npos) << e.what();
  }
}

}  // namespace
