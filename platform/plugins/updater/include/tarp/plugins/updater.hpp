// The updater plugin: asks the configured endpoint for the update manifest, offers a version
// newer than the running one, downloads it, verifies its minisign signature against the
// configured public key and starts the installer.
//
// Settings come from the "updater" entry of the plugin settings. The plugin reads them when it
// is set up; settings it cannot use (an unknown member, say) are reported on standard error in
// one line and leave the application without an updater: `updater_build` then fails with the
// reason, as it does when a check lacks what it needs (a public key, an endpoint, https unless
// insecure transport is allowed).
//
// What a server sends is bounded: the manifest (1 MiB), its version (256 bytes) and the
// package (2 GiB, or the length it announces when smaller), which goes to its private file as
// it arrives and is made runnable only after its signature has been verified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarp/app.hpp"
#include "tarp/http.hpp"
#include "tarp/plugin.hpp"
#include "tarp/result.hpp"
#include "tarp/semver.hpp"
#include "tarp/tasks.hpp"

namespace tarp {

enum class UpdaterErrorKind {
  kInvalidSettings,   // The settings are not what the updater accepts (the message says why).
  kInsecureEndpoint,  // An endpoint is not https and insecure transport is not allowed.
  kUnavailable,       // No updater plugin, or no running application to reach the network.
  kRequestFailed,     // The request could not be made or its answer not received.
  kBadStatus,         // The endpoint or the download answered outside 200 to 299.
  kInvalidManifest,   // Not JSON, a missing field, a bad version, no entry for this target.
  kIncompleteBody,    // The body is shorter than the length the response announced.
  kTooLarge,          // The manifest, its version or the package is longer than its bound.
  kSignature,         // The signature does not verify against the public key.
  kInstallFailed,     // The installer could not be written or started, or it failed.
};
using UpdaterError = Error<UpdaterErrorKind>;

// The longest manifest, offered version text and package the updater takes, in bytes.
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{1} << 20;
inline constexpr std::size_t kMaxVersionBytes = 256;
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{2} << 30;

// How the Windows installer is started: with a progress bar and no questions (passive), with
// its basic interface, or without any interface.
enum class WindowsInstallMode { kPassive, kBasicUi, kQuiet };

struct UpdaterSettings {
  std::string pubkey;  // Base64 of a minisign public-key file.
  std::vector<std::string> endpoints;
  bool dangerous_insecure_transport_protocol = false;
  bool allow_downgrades = false;
  bool require_signed_version = false;  // The trusted comment must name the offered version.
  bool dangerous_accept_invalid_hostnames = false;
  bool dangerous_accept_invalid_certs = false;
  struct Windows {
    std::vector<std::string> installer_args;
    WindowsInstallMode install_mode = WindowsInstallMode::kPassive;
  } windows;
};

// Reads the "updater" plugin settings: an object of the eight members "pubkey" (required),
// "endpoints", "dangerousInsecureTransportProtocol", "allowDowngrades", "windows",
// "requireSignedVersion", "dangerousAcceptInvalidHostnames", "dangerousAcceptInvalidCerts";
// "windows" holds "installerArgs" and "installMode". Any other member is refused by name.
[[nodiscard]] Result<UpdaterSettings, UpdaterError> parse_updater_settings(
    const nlohmann::json& value);

// What the update manifest offers for one target.
struct ReleaseManifest {
  std::string version_text;  // As written, without a leading "v".
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // Base64 of a minisign signature file.
  std::string target;     // The "platforms" key it was taken from; empty for the top level.
};

// Reads the manifest JSON: "version" (or "name"), optional "notes" and "pub_date", and either
// "platforms" (entries with "url" and "signature" keyed by target, tried in the order of
// `targets`) or top-level "url" and "signature". A text longer than kMaxManifestBytes, or a
// version longer than kMaxVersionBytes, is no manifest.
[[nodiscard]] Result<ReleaseManifest, UpdaterError> parse_update_manifest(
    std::string_view json_text, std::span<const std::string> targets);

// Whether `offered` is to be offered to a program running `current`: newer by precedence, or
// merely different when downgrades are allowed.
bool is_update_wanted(const SemVer& offered, const SemVer& current, bool allow_downgrades);

// An offered update, as `check_for_update` reports it.
struct AvailableUpdate {
  std::string version;          // The offered version text.
  std::string current_version;  // The running version text.
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string target;
  std::string download_url;
  std::string signature;
  // Request headers for the download; an "Accept" among them replaces the updater's own.
  std::vector<std::pair<std::string, std::string>> headers;
};

// Sends one request and gives the response; blocking. The default is the platform's HTTP
// client (`send_http_request`).
using HttpTransport = std::function<Result<HttpResponse, AppError>(const HttpRequest&)>;

// Runs a downloaded and verified installer (its path, its arguments). Returns when the
// installer has finished its work; an error when it could not be started or failed. On
// Windows it ends the process once the installer has started.
using InstallerLauncher = std::function<Result<Unit, UpdaterError>(
    const std::string& path, const std::vector<std::string>& args)>;

// The updater of one check: settings, running version and the ways it reaches out.
struct Updater {
  UpdaterSettings settings;
  SemVer current_version;
  std::vector<std::string> targets;  // This system's manifest keys, most specific first.
  std::string user_agent;            // Names the updater component and its version.
  HttpTransport transport;
  InstallerLauncher launch_installer;
  // The bounds of what the server may send.
  std::uint64_t max_manifest_bytes = kMaxManifestBytes;
  std::uint64_t max_package_bytes = kMaxPackageBytes;
};

// The plugin named "updater".
std::unique_ptr<Plugin> init_updater_plugin();

// The updater of the application: its plugin's settings and the running version.
[[nodiscard]] Result<Updater, UpdaterError> updater_build(const ApplicationHandle& app);

// The same from given parts (tests, tools): checks the settings as `updater_build` does.
[[nodiscard]] Result<Updater, UpdaterError> updater_build_with(UpdaterSettings settings,
                                                               SemVer current_version,
                                                               HttpTransport transport,
                                                               InstallerLauncher launcher);

// Asks the endpoints in turn for the manifest ("Accept: application/json"); 204 means no
// update. Gives the update when its version is wanted, none when not, or the last error.
// The requests run on the pool for blocking work.
Task<Result<std::optional<AvailableUpdate>, UpdaterError>> check_for_update(Updater updater);

using UpdateChunk = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
using UpdateDownloaded = std::function<void()>;

// A downloaded package: a file that nothing runs, alone in a new folder of this user's own in
// the system's temporary folder. The folder goes, with everything in it, when this does.
class DownloadedPackage {
 public:
  DownloadedPackage(std::filesystem::path folder, std::filesystem::path file, std::uint64_t size);
  DownloadedPackage(DownloadedPackage&& other) noexcept;
  DownloadedPackage& operator=(DownloadedPackage&&) = delete;
  DownloadedPackage(const DownloadedPackage&) = delete;
  DownloadedPackage& operator=(const DownloadedPackage&) = delete;
  ~DownloadedPackage();

  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& file() const { return file_; }
  std::uint64_t size() const { return size_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
  std::uint64_t size_ = 0;
};

// Fetches the package into its file as it arrives ("Accept: application/octet-stream" unless
// the update brings its own "Accept"). A status outside 200 to 299 is an error, and so is a
// body shorter than the length the response announced or longer than the package bound.
Task<Result<DownloadedPackage, UpdaterError>> download_update(Updater updater,
                                                              AvailableUpdate update,
                                                              UpdateChunk on_chunk,
                                                              UpdateDownloaded on_done);

// Verifies the package's bytes against the update's signature with the configured public key.
[[nodiscard]] Result<Unit, UpdaterError> verify_update_signature(
    const Updater& updater, const AvailableUpdate& update, std::span<const std::uint8_t> bytes);
[[nodiscard]] Result<Unit, UpdaterError> verify_update_signature(const Updater& updater,
                                                                 const AvailableUpdate& update,
                                                                 const DownloadedPackage& package);

// Makes the verified package the installer, starts it in the configured mode and removes its
// folder afterwards.
Task<Result<Unit, UpdaterError>> install_update(Updater updater, DownloadedPackage package);

// Download, verification and installation, in that order; the first error ends it. Returns
// without an error when the install step returned.
Task<Result<Unit, UpdaterError>> fetch_and_install_update(Updater updater, AvailableUpdate update,
                                                          UpdateChunk on_chunk,
                                                          UpdateDownloaded on_done);

}  // namespace tarp
