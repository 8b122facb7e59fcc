// The update manifest and the updater settings readers on any text. Whatever they accept,
// written back as JSON (the manifest both with and without "platforms"), reads again to the
// same values; and a manifest that reads has a semantic version within the version bound and
// names one of the targets.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "tarp/plugins/updater.hpp"

using tolvaren::fuzz::require;

namespace {

// The two targets passed to the reader. A read manifest must carry one of these as its target, or
// an empty target, which check_manifest writes back as a manifest with no "platforms" object.
const std::vector<std::string> kTargets = {"windows-x86_64-nsis", "windows-x86_64"};

// Compares every field the round trip must keep, including both the version text and the parsed
// version, so a reader that kept the text but parsed it differently also fails.
bool same_manifest(const tarp::ReleaseManifest& a, const tarp::ReleaseManifest& b) {
  return a.version_text == b.version_text && a.version == b.version && a.notes == b.notes &&
         a.pub_date == b.pub_date && a.url == b.url && a.signature == b.signature &&
         a.target == b.target;
}

// Writes compact JSON (indent -1) without escaping non-ASCII. The strict error handler makes a
// string that is not valid UTF-8 throw instead of having its bytes replaced, so the reread sees
// the same bytes that were read.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

void check_manifest(std::string_view text) {
  auto read = tarp::parse_update_manifest(text, kTargets);
  // Refusing any input is fine, but only as kInvalidManifest; a refusal of any other kind fails
  // the run.
  if (!read) {
    require(read.error().kind == tarp::UpdaterErrorKind::kInvalidManifest,
            "a refused manifest is reported as invalid");
    return;
  }
  const tarp::ReleaseManifest& manifest = read.value();
  require(tarp::parse_semver(manifest.version_text).ok(), "the version text is a version");
  require(manifest.version_text.size() <= tarp::kMaxVersionBytes, "the version is within bound");
  require(
      manifest.target.empty() || manifest.target == kTargets[0] || manifest.target == kTargets[1],
      "the entry is one of the targets asked for", manifest.target);

  // Rebuilds the JSON from the read fields, with notes and pub_date only when present. An empty
  // target puts url and signature at the top level; otherwise they sit under "platforms", keyed by
  // the target. For example, target "windows-x86_64" gives
  // {"version":…,"platforms":{"windows-x86_64":{"url":…,"signature":…}}}.
  nlohmann::json entry = {{"url", manifest.url}, {"signature", manifest.signature}};
  nlohmann::json written = {{"version", manifest.version_text}};
  if (manifest.notes) written["notes"] = *manifest.notes;
  if (manifest.pub_date) written["pub_date"] = *manifest.pub_date;
  if (manifest.target.empty()) {
    written.update(entry);
  } else {
    written["platforms"] = {{manifest.target, entry}};
  }
  // Rereads with the same targets, so the nested entry is found under the same key.
  auto again = tarp::parse_update_manifest(dump(written), kTargets);
  require(again.ok() && same_manifest(again.value(), manifest),
          "a manifest written back reads the same", dump(written));
}

// Maps the settings back to the key names the reader takes. The install mode becomes one of three
// strings, and "passive" is kept if the enum holds none of the listed values.
nlohmann::json settings_json(const tarp::UpdaterSettings& settings) {
  static constexpr const char* kModes[] = {"passive", "basicUi", "quiet"};
  const char* mode = "passive";
  switch (settings.windows.install_mode) {
    case tarp::WindowsInstallMode::kPassive:
      mode = kModes[0];
      break;
    case tarp::WindowsInstallMode::kBasicUi:
      mode = kModes[1];
      break;
    case tarp::WindowsInstallMode::kQuiet:
      mode = kModes[2];
      break;
  }
  return {
      {"pubkey", settings.pubkey},
      {"endpoints", settings.endpoints},
      {"dangerousInsecureTransportProtocol", settings.dangerous_insecure_transport_protocol},
      {"allowDowngrades", settings.allow_downgrades},
      {"requireSignedVersion", settings.require_signed_version},
      {"dangerousAcceptInvalidHostnames", settings.dangerous_accept_invalid_hostnames},
      {"dangerousAcceptInvalidCerts", settings.dangerous_accept_invalid_certs},
      {"windows", {{"installerArgs", settings.windows.installer_args}, {"installMode", mode}}},
  };
}

void check_settings(std::string_view text) {
  // Parsing without exceptions lets text that is not JSON be skipped, since the settings reader
  // takes a JSON value rather than text.
  const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return;
  auto read = tarp::parse_updater_settings(value);
  if (!read) {
    require(read.error().kind == tarp::UpdaterErrorKind::kInvalidSettings,
            "refused settings are reported as invalid");
    return;
  }
  // The two reads are compared through their JSON, so the check covers exactly the fields
  // settings_json writes.
  const nlohmann::json written = settings_json(read.value());
  auto again = tarp::parse_updater_settings(written);
  require(again.ok() && settings_json(again.value()) == written,
          "settings written back read the same", dump(written));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tolvaren::fuzz::as_text(data, size);
  check_manifest(text);
  check_settings(text);
  return 0;
}
