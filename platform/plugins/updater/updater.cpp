// The updater plugin and the update road: check, download, verification and installation.
#include "tarp/plugins/updater.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "installer.hpp"
#include "minisign.hpp"
#include "tarp/context.hpp"
#include "tarp/url.hpp"

#ifndef TARP_UPDATER_VERSION
#error "TARP_UPDATER_VERSION must name the updater's version"
#endif

namespace tarp {
namespace {

// This is both the key read from the configuration's plugins and the name updater_build passes to
// find_plugin.
constexpr std::string_view kPluginName = "updater";
// The adjacent literals join at compile time, so TARP_UPDATER_VERSION must expand to a string
// literal.
constexpr std::string_view kUserAgent = "tarp-updater/" TARP_UPDATER_VERSION;

class UpdaterPlugin final : public Plugin {
 public:
  std::string_view name() const override { return kPluginName; }

  // Settings the updater cannot use end no more than the updates: the application runs on,
  // and every check fails to build with the reason given here.
  Result<Unit, BoxedError> setup(Application& app) override {
    // The plugin's settings are the JSON stored under its own name in the application's
    // configuration.
    const auto& plugins = app_context(app).config.plugins;
    auto entry = plugins.find(kPluginName);
    if (entry == plugins.end()) {
      // A missing entry is stored as an error instead of failing setup, so the application still
      // starts.
      settings_ = UpdaterError{UpdaterErrorKind::kInvalidSettings, "the updater has no settings"};
      return Unit{};
    }
    settings_ = parse_updater_settings(entry->second);
    if (!settings_) {
      std::fprintf(stderr, "updater: %s; no update is looked for\n",
                   settings_.error().message.c_str());
    }
    return Unit{};
  }

  const Result<UpdaterSettings, UpdaterError>& settings() const { return settings_; }

 private:
  // This stays until setup runs, so updater_build called before setup reports kUnavailable.
  Result<UpdaterSettings, UpdaterError> settings_ =
      UpdaterError{UpdaterErrorKind::kUnavailable, "the updater is not set up"};
};

// ASCII-only folding. The four-iterator std::equal returns false when the lengths differ, so a
// prefix never matches.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Only the URL and the two TLS relaxation flags are set here; callers add headers and the body
// bound.
HttpRequest make_request(const Updater& updater, std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  request.accept_invalid_certs = updater.settings.dangerous_accept_invalid_certs;
  request.accept_invalid_hostnames = updater.settings.dangerous_accept_invalid_hostnames;
  return request;
}

// Example: status 404 with reason "Not Found" gives "404 Not Found"; with an empty reason, just
// "404".
std::string status_text(const HttpResponse& response) {
  std::string text = std::to_string(response.status);
  if (!response.reason.empty()) text += " " + response.reason;
  return text;
}

// Sends the request on the pool for blocking work, so that no worker thread waits for it.
Task<Result<HttpResponse, UpdaterError>> send(const Updater& updater, HttpRequest request) {
  // The transport is captured by value and the request is moved in, so the job owns everything it
  // needs and does not depend on the caller's frame.
  auto job = run_blocking_job(
      [transport = updater.transport, request = std::move(request)] { return transport(request); });
  // There are two layers of failure: the job not completing, and the transport reporting an error.
  // Both map to kRequestFailed.
  auto joined = co_await await_task_result(job);
  if (!joined) {
    co_return UpdaterError{UpdaterErrorKind::kRequestFailed,
                           "the request did not finish: " + joined.error().message};
  }
  auto response = std::move(joined).value();
  if (!response) {
    co_return UpdaterError{UpdaterErrorKind::kRequestFailed, response.error().message};
  }
  co_return std::move(response).value();
}

Task<Result<std::optional<AvailableUpdate>, UpdaterError>> check_endpoint(const Updater& updater,
                                                                          std::string endpoint) {
  HttpRequest request = make_request(updater, endpoint);
  request.headers = {{"Accept", "application/json"}, {"User-Agent", updater.user_agent}};
  // The bound goes to the transport, and the body size is checked again below, so the limit holds
  // whatever the transport does with it.
  request.max_body_bytes = updater.max_manifest_bytes;
  auto response = co_await send(updater, std::move(request));
  if (!response) co_return response.error();
  // 204 is tested before the 2xx range, since it lies inside that range but means no update and
  // carries no manifest.
  if (response->status == 204) co_return std::optional<AvailableUpdate>{};
  if (response->status < 200 || response->status > 299) {
    co_return UpdaterError{UpdaterErrorKind::kBadStatus,
                           "the update endpoint answered with status: " + status_text(*response)};
  }
  if (response->body.size() > updater.max_manifest_bytes) {
    co_return UpdaterError{UpdaterErrorKind::kTooLarge,
                           "the update manifest is longer than " +
                               std::to_string(updater.max_manifest_bytes) + " bytes"};
  }
  // A view over the response body without copying; it stays valid while `response` lives, which
  // covers the parse.
  const std::string_view body(reinterpret_cast<const char*>(response->body.data()),
                              response->body.size());
  auto manifest = parse_update_manifest(body, updater.targets);
  if (!manifest) co_return manifest.error();
  // An unwanted version gives the same empty answer as a 204.
  if (!is_update_wanted(manifest->version, updater.current_version,
                        updater.settings.allow_downgrades)) {
    co_return std::optional<AvailableUpdate>{};
  }
  AvailableUpdate update;
  update.version = manifest->version_text;
  // The current version is re-rendered from the SemVer, while `version` is the manifest's text
  // with its leading 'v' removed.
  update.current_version = updater.current_version.to_string();
  update.notes = std::move(manifest->notes);
  update.pub_date = std::move(manifest->pub_date);
  update.target = std::move(manifest->target);
  update.download_url = std::move(manifest->url);
  update.signature = std::move(manifest->signature);
  co_return std::optional<AvailableUpdate>(std::move(update));
}

// A new private folder for the package (see updater_system::create_installer_folder),
// removed with everything in it unless it is handed on.
class PrivateFolder {
 public:
  static Result<PrivateFolder, UpdaterError> create() {
    auto path = updater_system::create_installer_folder();
    if (!path) return path.error();
    return PrivateFolder(std::move(path).value());
  }
  // The moved-from object is left with an empty path, so its destructor removes nothing.
  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  // Removes the folder and everything in it unless release() has emptied the path first.
  ~PrivateFolder() { remove_folder(path_); }
  const std::filesystem::path& path() const { return path_; }
  // Hands the folder to the caller (here a DownloadedPackage), which then owns its removal.
  std::filesystem::path release() { return std::exchange(path_, {}); }

  // An empty path is a no-op. Errors go into the error_code and are ignored, so a destructor never
  // throws.
  static void remove_folder(const std::filesystem::path& path) {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Where the body of the download goes as it arrives: the package's file, within the bound.
struct PackageReceiver {
  updater_system::PackageWriter writer;
  std::uint64_t limit = 0;
  std::uint64_t received = 0;
  std::optional<UpdaterError> error;

  // received never exceeds limit, so `limit - received` cannot underflow, and comparing with the
  // remainder avoids overflowing `received + size`. Example: limit 100, received 90, piece 20
  // gives 20 > 10, so it fails with kTooLarge. On failure the reason is kept in `error` and false
  // is returned.
  bool take(std::span<const std::uint8_t> piece) {
    if (piece.size() > limit - received) {
      error = UpdaterError{UpdaterErrorKind::kTooLarge,
                           "the package is longer than " + std::to_string(limit) + " bytes"};
      return false;
    }
    if (auto written = writer.write(piece); !written) {
      error = written.error();
      return false;
    }
    // Counts only pieces actually written, so `received` equals the file's length.
    received += piece.size();
    return true;
  }
};

// The size of the pieces in which a package is read back for its check.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// Whether the trusted comment names `version` in a "version:" field of its own.
bool comment_names_version(std::string_view comment, std::string_view version) {
  // Fields are split on tabs, and each one must be exactly "version:" followed by the version.
  // With version 1.2.3, "file:x\tversion:1.2.3" matches, but "version: 1.2.3" (space) and
  // "version:1.2.3-rc" do not.
  while (!comment.empty()) {
    auto end = comment.find('\t');
    std::string_view field = comment.substr(0, end);
    if (field.starts_with("version:") && field.substr(8) == version) return true;
    // After the last field there is no tab, so the loop stops here instead of removing a prefix.
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

std::unique_ptr<Plugin> init_updater_plugin() {
  return std::make_unique<UpdaterPlugin>();
}

Result<Updater, UpdaterError> updater_build(const ApplicationHandle& app) {
  if (!app.valid()) return UpdaterError{UpdaterErrorKind::kUnavailable, "no running application"};
  // dynamic_cast gives nullptr if the plugin under this name is missing or is not an
  // UpdaterPlugin.
  auto* plugin = dynamic_cast<UpdaterPlugin*>(find_plugin(app, kPluginName));
  if (plugin == nullptr) {
    return UpdaterError{UpdaterErrorKind::kUnavailable, "the updater plugin is not registered"};
  }
  // A settings error recorded during setup is returned as is, so the reason printed at startup
  // reappears here.
  if (!plugin->settings()) return plugin->settings().error();
  // The transport lambda holds its own copy of the application handle.
  return updater_build_with(
      plugin->settings().value(), app_context(app).package_info.version,
      [app](const HttpRequest& request) { return send_http_request(app, request); },
      &updater_system::launch_installer);
}

Result<Updater, UpdaterError> updater_build_with(UpdaterSettings settings, SemVer current_version,
                                                 HttpTransport transport,
                                                 InstallerLauncher launcher) {
  // An empty pubkey passes parse_updater_settings, so it is refused here.
  if (settings.pubkey.empty()) {
    return UpdaterError{UpdaterErrorKind::kInvalidSettings, "no public key configured"};
  }
  if (settings.endpoints.empty()) {
    return UpdaterError{UpdaterErrorKind::kInvalidSettings, "no update endpoint configured"};
  }
  // Every endpoint is validated before any is used, and the first bad one refuses the whole build.
  for (const auto& endpoint : settings.endpoints) {
    auto url = parse_url(endpoint);
    if (!url) {
      return UpdaterError{UpdaterErrorKind::kInvalidSettings,
                          "the endpoint \"" + endpoint + "\" is not a valid address"};
    }
    if (url->scheme != "https" && !settings.dangerous_insecure_transport_protocol) {
      return UpdaterError{UpdaterErrorKind::kInsecureEndpoint,
                          "the endpoint \"" + endpoint +
                              "\" is not https, and dangerousInsecureTransportProtocol is off"};
    }
  }
  Updater updater;
  updater.settings = std::move(settings);
  updater.current_version = std::move(current_version);
  updater.targets = updater_system::update_targets();
  updater.user_agent = std::string(kUserAgent);
  updater.transport = std::move(transport);
  updater.launch_installer = std::move(launcher);
  return updater;
}

Task<Result<std::optional<AvailableUpdate>, UpdaterError>> check_for_update(Updater updater) {
  // Endpoints are tried in order, and the first non-error answer wins, including "no update". An
  // error is returned only when every endpoint failed, and it is the last one's.
  std::optional<UpdaterError> last_error;
  for (const auto& endpoint : updater.settings.endpoints) {
    auto answer = co_await check_endpoint(updater, endpoint);
    if (answer) co_return std::move(answer).value();
    last_error = answer.error();
  }
  co_return *last_error;  // updater_build refuses an updater without endpoints.
}

DownloadedPackage::DownloadedPackage(std::filesystem::path folder, std::filesystem::path file,
                                     std::uint64_t size)
    : folder_(std::move(folder)), file_(std::move(file)), size_(size) {}

// The other's folder and file are emptied so that its destructor removes nothing; the size is just
// copied.
DownloadedPackage::DownloadedPackage(DownloadedPackage&& other) noexcept
    : folder_(std::exchange(other.folder_, {})),
      file_(std::exchange(other.file_, {})),
      size_(other.size_) {}

// Removing the folder also deletes the package file inside it.
DownloadedPackage::~DownloadedPackage() {
  PrivateFolder::remove_folder(folder_);
}

Task<Result<DownloadedPackage, UpdaterError>> download_update(Updater updater,
                                                              AvailableUpdate update,
                                                              UpdateChunk on_chunk,
                                                              UpdateDownloaded on_done) {
  HttpRequest request = make_request(updater, update.download_url);
  // The caller's headers are kept. Accept is added only if no header matches "Accept" in any case,
  // but User-Agent is always appended, even after one the caller gave.
  request.headers = update.headers;
  const bool has_accept =
      std::any_of(request.headers.begin(), request.headers.end(),
                  [](const auto& h) { return equals_ignoring_case(h.first, "Accept"); });
  if (!has_accept) request.headers.emplace_back("Accept", "application/octet-stream");
  request.headers.emplace_back("User-Agent", updater.user_agent);

  // The folder is created first, so if the writer fails, the folder's destructor removes it when
  // the coroutine returns.
  auto folder = PrivateFolder::create();
  if (!folder) co_return folder.error();
  const std::filesystem::path file = folder->path() / updater_system::package_file_name();
  auto writer = updater_system::PackageWriter::create(file);
  if (!writer) co_return writer.error();
  // The transport hands the body over on the thread that sends the request.
  auto receiver = std::make_shared<PackageReceiver>(
      PackageReceiver{std::move(writer).value(), updater.max_package_bytes, 0, std::nullopt});
  request.max_body_bytes = updater.max_package_bytes;
  request.receive_body = [receiver](std::span<const std::uint8_t> piece) {
    return receiver->take(piece);
  };

  auto response = co_await send(updater, std::move(request));
  // Closed on every road, so that the folder can go at once when the download failed.
  auto finished = receiver->writer.finish();
  // The order matters: the receiver's own error comes first, so a body refused for size reports
  // kTooLarge rather than the transport failure that follows it. Then come the transport error,
  // the status, and finally the close.
  if (receiver->error) co_return *receiver->error;
  if (!response) co_return response.error();
  if (response->status < 200 || response->status > 299) {
    co_return UpdaterError{UpdaterErrorKind::kBadStatus,
                           "Download request failed with status: " + status_text(*response)};
  }
  if (!finished) co_return finished.error();
  const std::uint64_t received = receiver->received;
  // Completeness can only be checked when the server sent a length; otherwise any received size is
  // accepted.
  if (response->content_length && received != *response->content_length) {
    co_return UpdaterError{UpdaterErrorKind::kIncompleteBody,
                           "the download ended after " + std::to_string(received) + " of " +
                               std::to_string(*response->content_length) + " bytes"};
  }
  // on_chunk is called once, after the whole body, with the total; on_done follows it.
  if (on_chunk) on_chunk(static_cast<std::size_t>(received), response->content_length);
  if (on_done) on_done();
  // Reached only on success; every earlier return leaves the folder to be removed.
  co_return DownloadedPackage(folder->release(), file, received);
}

namespace {

UpdaterError signature_error(const std::string& why) {
  return UpdaterError{UpdaterErrorKind::kSignature, "the update's signature: " + why};
}

// Both the configured key and the manifest's signature hold Base64 of the whole minisign file
// text, so they are decoded before prepare parses those files.
Result<minisign::SignatureCheck, UpdaterError> prepare_check(const Updater& updater,
                                                             const AvailableUpdate& update) {
  auto public_key = minisign::base64_decode(updater.settings.pubkey);
  if (!public_key) return signature_error("the configured public key is not Base64");
  auto signature = minisign::base64_decode(update.signature);
  if (!signature) return signature_error("the signature is not Base64");
  auto check = minisign::prepare(*signature, *public_key);
  if (!check) return signature_error(check.error().message);
  return std::move(check).value();
}

// A signature error from minisign is wrapped with the "the update's signature: " prefix. The
// trusted comment is checked only when requireSignedVersion is on.
Result<Unit, UpdaterError> accept_verified(
    const Updater& updater, const AvailableUpdate& update,
    Result<minisign::Verified, minisign::VerifyError> verified) {
  if (!verified) return signature_error(verified.error().message);
  if (updater.settings.require_signed_version &&
      !comment_names_version(verified->trusted_comment, update.version)) {
    return signature_error("the trusted comment does not name the version " + update.version);
  }
  return Unit{};
}

// A prehashed signature's data is read in pieces, so memory stays flat whatever the size; a
// legacy one covers the data itself, which is mapped from the file rather than copied.
Result<minisign::Verified, minisign::VerifyError> verify_file(minisign::SignatureCheck& check,
                                                              const std::filesystem::path& file,
                                                              std::uint64_t size) {
  // A package that cannot be read is reported as a signature mismatch, so verification fails
  // rather than passing unchecked.
  auto unreadable = [&](const std::string& why) {
    return minisign::VerifyError{minisign::ErrorKind::kSignatureMismatch,
                                 "cannot read the package " + file.string() + ": " + why};
  };
  // Legacy mode maps the file, and the size must still equal what was downloaded.
  if (!check.prehashed()) {
    auto mapped = updater_system::MappedFile::map(file);
    if (!mapped) return unreadable(mapped.error().message);
    if (mapped->bytes().size() != size) return unreadable("its size changed");
    return check.verify(mapped->bytes());
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return unreadable("it cannot be opened");
  std::vector<std::uint8_t> piece(kReadPiece);
  std::uint64_t total = 0;
  // Reads until the stream fails; the last read is short and sets eof. Example: a 2.5 MiB file
  // gives pieces of 1 MiB, 1 MiB and 0.5 MiB.
  while (in) {
    in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    check.update({piece.data(), got});
    total += got;
  }
  // Without eof, the loop stopped for a reason other than the end of the file.
  if (!in.eof() || total != size) return unreadable("it was not read whole");
  return check.finish();
}

}  // namespace

// For data already in memory, which is checked in one call.
Result<Unit, UpdaterError> verify_update_signature(const Updater& updater,
                                                   const AvailableUpdate& update,
                                                   std::span<const std::uint8_t> bytes) {
  auto check = prepare_check(updater, update);
  if (!check) return check.error();
  return accept_verified(updater, update, check->verify(bytes));
}

Result<Unit, UpdaterError> verify_update_signature(const Updater& updater,
                                                   const AvailableUpdate& update,
                                                   const DownloadedPackage& package) {
  auto check = prepare_check(updater, update);
  if (!check) return check.error();
  return accept_verified(updater, update, verify_file(*check, package.file(), package.size()));
}

Task<Result<Unit, UpdaterError>> install_update(Updater updater, DownloadedPackage package) {
  // The package is a parameter of this coroutine, so it lives in the frame until the installer has
  // returned, and only then is its folder removed.
  auto installer = updater_system::make_installer(package.file());
  if (!installer) co_return installer.error();
  // The installer runs (and is waited for) on the pool for blocking work.
  auto job =
      run_blocking_job([launch = updater.launch_installer, path = installer->string(),
                        args = updater_system::installer_arguments(updater.settings.windows)] {
        return launch(path, args);
      });
  auto joined = co_await await_task_result(job);
  if (!joined) {
    co_return UpdaterError{UpdaterErrorKind::kInstallFailed,
                           "the installer did not finish: " + joined.error().message};
  }
  // The launcher's own result is passed through unchanged.
  co_return std::move(joined).value();
}

// Download, verification, then installation, in that order: nothing is installed without a
// verified signature, and a package that fails verification is destroyed on return, which removes
// its folder.
Task<Result<Unit, UpdaterError>> fetch_and_install_update(Updater updater, AvailableUpdate update,
                                                          UpdateChunk on_chunk,
                                                          UpdateDownloaded on_done) {
  auto package = co_await download_update(updater, update, std::move(on_chunk), std::move(on_done));
  if (!package) co_return package.error();
  if (auto verified = verify_update_signature(updater, update, *package); !verified) {
    co_return verified.error();
  }
  co_return co_await install_update(std::move(updater), std::move(package).value());
}

}  // namespace tarp
