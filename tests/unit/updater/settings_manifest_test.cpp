// The updater's settings, the update manifest and the choice of version.
#include <gtest/gtest.h>

#include "tarp/plugins/updater.hpp"

namespace tarp {
namespace {

// Assumes the text is a valid version; value() is taken without checking the result.
SemVer v(const char* text) {
  return parse_semver(text).value();
}

// nlohmann's parse throws on malformed text, so every fixture here must be valid JSON.
nlohmann::json json(const char* text) {
  return nlohmann::json::parse(text);
}

TEST(UpdaterSettings, AcceptsAllEightMembersAndTheTwoOfWindows) {
  // Every setting has a non-default value, so each field shows that it was read from its own key.
  auto settings = parse_updater_settings(json(R"({
    "pubkey": "KEY", "endpoints": ["https://a.example/latest.json", "https://b.example/x"],
    "dangerousInsecureTransportProtocol": true, "allowDowngrades": true,
    "requireSignedVersion": true, "dangerousAcceptInvalidHostnames": true,
    "dangerousAcceptInvalidCerts": true,
    "windows": {"installMode": "quiet", "installerArgs": ["/D=C:\\x", "--y"]}})"));
  ASSERT_TRUE(settings.ok()) << settings.error().message;
  EXPECT_EQ(settings->pubkey, "KEY");
  EXPECT_EQ(settings->endpoints.size(), 2u);
  EXPECT_TRUE(settings->dangerous_insecure_transport_protocol);
  EXPECT_TRUE(settings->allow_downgrades);
  EXPECT_TRUE(settings->require_signed_version);
  EXPECT_TRUE(settings->dangerous_accept_invalid_hostnames);
  EXPECT_TRUE(settings->dangerous_accept_invalid_certs);
  EXPECT_EQ(settings->windows.install_mode, WindowsInstallMode::kQuiet);
  // In the JSON, "C:\\x" decodes to C:\x, the same text that the C++ literal "/D=C:\\x" holds.
  EXPECT_EQ(settings->windows.installer_args, (std::vector<std::string>{"/D=C:\\x", "--y"}));
}

TEST(UpdaterSettings, ProgramsOwnSettingsKeepTheDefaults) {
  auto settings =
      parse_updater_settings(json(R"({"endpoints": ["https://tolvaren.vn/downloads/latest.json"],
    "pubkey": "KEY", "windows": {"installMode": "passive"}})"));
  ASSERT_TRUE(settings.ok()) << settings.error().message;
  // Keys missing from the JSON leave the booleans false and installer_args empty.
  EXPECT_FALSE(settings->dangerous_insecure_transport_protocol);
  EXPECT_FALSE(settings->allow_downgrades);
  EXPECT_FALSE(settings->require_signed_version);
  EXPECT_EQ(settings->windows.install_mode, WindowsInstallMode::kPassive);
  EXPECT_TRUE(settings->windows.installer_args.empty());
}

TEST(UpdaterSettings, RefusalsNameWhatIsWrong) {
  struct Case {
    const char* settings;
    const char* named;
  };
  // Each case has one fault, and the second member is text that the error message must contain:
  // the misspelt "endpoint", the unknown "windows.silent", an unknown install mode, wrong types, a
  // missing pubkey and a root that is not an object.
  const Case cases[] = {
      {R"({"pubkey": "K", "endpoint": []})", "\"endpoint\""},
      {R"({"pubkey": "K", "windows": {"installMode": "passive", "silent": true}})",
       "\"windows.silent\""},
      {R"({"pubkey": "K", "windows": {"installMode": "loud"}})", "windows.installMode"},
      {R"({"pubkey": "K", "allowDowngrades": "yes"})", "\"allowDowngrades\""},
      {R"({"pubkey": "K", "endpoints": "https://a.example"})", "\"endpoints\""},
      {R"({"pubkey": 5})", "\"pubkey\""},
      {R"({"endpoints": []})", "\"pubkey\""},
      {R"(["pubkey"])", "not an object"},
  };
  for (const auto& c : cases) {
    auto settings = parse_updater_settings(json(c.settings));
    ASSERT_FALSE(settings.ok()) << c.settings;
    EXPECT_EQ(settings.error().kind, UpdaterErrorKind::kInvalidSettings);
    EXPECT_NE(settings.error().message.find(c.named), std::string::npos)
        << c.settings << " gave: " << settings.error().message;
  }
}

TEST(UpdaterBuild, EndpointsMustBeHttpsUnlessInsecureTransportIsAllowed) {
  UpdaterSettings settings;
  settings.pubkey = "KEY";
  settings.endpoints = {"http://127.0.0.1:9/downloads/latest.json"};
  // The arguments are the settings, the running version and two further arguments left empty here.
  auto refused = updater_build_with(settings, v("0.2.1"), {}, {});
  ASSERT_FALSE(refused.ok());
  // A plain http endpoint is refused with kInsecureEndpoint, and the message names the refused
  // address.
  EXPECT_EQ(refused.error().kind, UpdaterErrorKind::kInsecureEndpoint);
  EXPECT_NE(refused.error().message.find("http://127.0.0.1:9/downloads/latest.json"),
            std::string::npos);

  settings.dangerous_insecure_transport_protocol = true;
  // The same endpoint is accepted once insecure transport is allowed.
  EXPECT_TRUE(updater_build_with(settings, v("0.2.1"), {}, {}).ok());

  settings.endpoints = {"https://tolvaren.vn/downloads/latest.json"};
  settings.dangerous_insecure_transport_protocol = false;
  auto built = updater_build_with(settings, v("0.2.1"), {}, {});
  ASSERT_TRUE(built.ok());
  // With the empty arguments, the build's target list is just linux-x86_64.
  EXPECT_EQ(built->targets, std::vector<std::string>{"linux-x86_64"});

  // An empty endpoint list and a text that is no address are both refused.
  for (auto broken : {std::vector<std::string>{}, std::vector<std::string>{"not an address"}}) {
    settings.endpoints = broken;
    EXPECT_FALSE(updater_build_with(settings, v("0.2.1"), {}, {}).ok());
  }
  settings.endpoints = {"https://tolvaren.vn/downloads/latest.json"};
  settings.pubkey.clear();
  // An empty pubkey is refused even when the endpoint is valid.
  EXPECT_FALSE(updater_build_with(settings, v("0.2.1"), {}, {}).ok());
}

const std::vector<std::string> kLinux = {"linux-x86_64"};

TEST(UpdateManifest, PlatformsFormPicksThisTarget) {
  auto manifest = parse_update_manifest(R"({
    "version": "v1.4.0", "notes": "Sửa lỗi", "pub_date": "2026-12-01T10:00:00Z",
    "platforms": {
      "windows-x86_64": {"url": "https://x/win.exe", "signature": "WIN"},
      "linux-x86_64": {"url": "https://x/linux.run", "signature": "LINUX"}}})",
                                        kLinux);
  ASSERT_TRUE(manifest.ok()) << manifest.error().message;
  // A leading "v" is stripped, so "v1.4.0" gives version_text "1.4.0".
  EXPECT_EQ(manifest->version_text, "1.4.0");
  EXPECT_EQ(manifest->version, v("1.4.0"));
  EXPECT_EQ(manifest->notes, "Sửa lỗi");
  EXPECT_EQ(manifest->pub_date, "2026-12-01T10:00:00Z");
  // url and signature come from the platforms entry whose key is the target; the windows entry is
  // ignored.
  EXPECT_EQ(manifest->url, "https://x/linux.run");
  EXPECT_EQ(manifest->signature, "LINUX");
  EXPECT_EQ(manifest->target, "linux-x86_64");
}

TEST(UpdateManifest, TargetsAreTriedInOrder) {
  // Targets are tried in list order and the first one present wins: "nsis" when both entries
  // exist, and the plain key when only that one exists.
  const std::vector<std::string> windows = {"windows-x86_64-nsis", "windows-x86_64"};
  const char* both = R"({"version": "1.0.0", "platforms": {
      "windows-x86_64": {"url": "plain", "signature": "S"},
      "windows-x86_64-nsis": {"url": "nsis", "signature": "S"}}})";
  EXPECT_EQ(parse_update_manifest(both, windows)->url, "nsis");
  const char* plain = R"({"version": "1.0.0", "platforms": {
      "windows-x86_64": {"url": "plain", "signature": "S"}}})";
  EXPECT_EQ(parse_update_manifest(plain, windows)->url, "plain");
}

TEST(UpdateManifest, TopLevelFormAndNameForVersion) {
  // Without "platforms", url and signature are read from the top level, and "name" stands in for
  // "version".
  auto manifest = parse_update_manifest(
      R"({"name": "0.3.0-beta.2", "url": "https://x/p", "signature": "SIG"})", kLinux);
  ASSERT_TRUE(manifest.ok()) << manifest.error().message;
  EXPECT_EQ(manifest->version_text, "0.3.0-beta.2");
  // notes is optional and stays empty when the key is absent.
  EXPECT_FALSE(manifest->notes);
  EXPECT_EQ(manifest->url, "https://x/p");
  // The target is empty because no platforms entry was chosen.
  EXPECT_EQ(manifest->target, "");
}

TEST(UpdateManifest, BrokenManifestsAreErrors) {
  struct Case {
    const char* name;
    const char* text;
  };
  // Each case breaks one rule of the manifest, such as "1.2" lacking a patch number or "v01.2.3"
  // having a leading zero.
  const Case cases[] = {
      {"not JSON", "<html>502 Bad Gateway</html>"},
      {"empty", ""},
      {"an array", "[]"},
      {"no version", R"({"url": "u", "signature": "s"})"},
      {"version not text", R"({"version": 1, "url": "u", "signature": "s"})"},
      {"bad version", R"({"version": "1.2", "url": "u", "signature": "s"})"},
      {"leading zero", R"({"version": "v01.2.3", "url": "u", "signature": "s"})"},
      {"no url", R"({"version": "1.0.0", "signature": "s"})"},
      {"no signature", R"({"version": "1.0.0", "url": "u"})"},
      {"notes not text", R"({"version": "1.0.0", "notes": 3, "url": "u", "signature": "s"})"},
      {"no entry for the target",
       R"({"version": "1.0.0", "platforms": {"darwin-aarch64": {"url": "u", "signature": "s"}}})"},
      {"entry without signature",
       R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "u"}}})"},
      {"platforms not an object", R"({"version": "1.0.0", "platforms": []})"},
  };
  for (const auto& c : cases) {
    auto manifest = parse_update_manifest(c.text, kLinux);
    ASSERT_FALSE(manifest.ok()) << c.name;
    // Every fault is reported as kInvalidManifest, whatever its cause.
    EXPECT_EQ(manifest.error().kind, UpdaterErrorKind::kInvalidManifest) << c.name;
  }
}

// The version goes into the question shown to the user, and the manifest is read whole: both
// have a bound, and a text over it is no manifest.
TEST(UpdateManifest, VersionAndManifestBounds) {
  // Builds a manifest around the given version, with a notes field of `notes` bytes that sets the
  // total size.
  const auto with_version = [](const std::string& version, std::size_t notes = 0) {
    return R"({"version": ")" + version + R"(", "notes": ")" + std::string(notes, 'n') +
           R"(", "url": "u", "signature": "s"})";
  };
  // Subtracting six leaves room for "1.0.0-", so longest is exactly kMaxVersionBytes long, and the
  // assert pins that value at 256.
  const std::string longest = "1.0.0-" + std::string(kMaxVersionBytes - 6, 'a');
  ASSERT_EQ(longest.size(), 256u);
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // The "v" counts before it is stripped, so "v" plus 256 bytes is 257 and is refused. The notes
  // length makes the whole text exactly kMaxManifestBytes, and one byte more is refused.
  const Case cases[] = {
      {"version of 256 bytes", with_version(longest), true},
      {"version of 257 bytes", with_version(longest + "b"), false},
      {"version of 10 MB", with_version("1.0.0-" + std::string(10'000'000, 'a')), false},
      {"v and 256 bytes", with_version("v" + longest), false},
      {"manifest of 1 MiB", with_version("1.0.0", kMaxManifestBytes - with_version("1.0.0").size()),
       true},
      {"manifest of 1 MiB and a byte",
       with_version("1.0.0", kMaxManifestBytes + 1 - with_version("1.0.0").size()), false},
  };
  for (const auto& c : cases) {
    auto manifest = parse_update_manifest(c.text, kLinux);
    EXPECT_EQ(manifest.ok(), c.ok) << c.name;
    if (!manifest.ok()) {
      EXPECT_EQ(manifest.error().kind, UpdaterErrorKind::kInvalidManifest) << c.name;
      // A message under 200 bytes even for a 10 MB version shows the oversized text is not echoed
      // back.
      EXPECT_LT(manifest.error().message.size(), 200u) << c.name;
    }
  }
}

TEST(UpdateChoice, NewerByPrecedenceAndDowngradesOnlyWhenAllowed) {
  const SemVer running = parse_semver("0.2.1").value();
  struct Case {
    const char* offered;
    bool wanted;
    bool wanted_with_downgrades;
  };
  // Build metadata is ignored, so 0.2.1+build.7 equals the running version. A pre-release ranks
  // below its release, so 0.2.1-rc.1 is wanted only as a downgrade while 0.2.2-rc.1 is newer.
  // Parts compare as numbers, so 0.10.0 is newer than 0.2.1.
  const Case cases[] = {
      {"0.2.2", true, true},           {"1.0.0", true, true},  {"0.2.1", false, false},
      {"0.2.1+build.7", false, false}, {"0.2.0", false, true}, {"0.2.2-rc.1", true, true},
      {"0.2.1-rc.1", false, true},     {"0.10.0", true, true},
  };
  for (const auto& c : cases) {
    const SemVer offered = parse_semver(c.offered).value();
    // The third argument allows downgrades: when it is true, a lower version is also wanted, but
    // an equal one still is not.
    EXPECT_EQ(is_update_wanted(offered, running, false), c.wanted) << c.offered;
    EXPECT_EQ(is_update_wanted(offered, running, true), c.wanted_with_downgrades) << c.offered;
  }
}

}  // namespace
}  // namespace tarp
