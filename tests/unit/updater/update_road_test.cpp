// The update road with a stand-in HTTP transport and installer: what is sent, how answers are
// read, what verification lets through, and what the install step writes and starts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>

#include "installer.hpp"
#include "minisign.hpp"
#include "tarp/plugins/updater.hpp"

namespace tarp {
namespace {

// Parses a version literal with parse_semver and unwraps it directly, so it is only for texts the
// tests know to be valid.
SemVer v(const char* text) {
  return parse_semver(text).value();
}

namespace fs = std::filesystem;

// Reads a file from the minisign subfolder of the conformance data. The folder comes from
// TOLVAREN_CONFORMANCE_DIR, or from "../shared/conformance" relative to the working directory when
// that is unset. A missing file records a non-fatal failure naming it and yields an empty string.
std::string conformance(const std::string& name) {
  const char* root = std::getenv("TOLVAREN_CONFORMANCE_DIR");
  // Binary mode, so key and signature bytes come through unchanged.
  std::ifstream in(std::string(root ? root : "../shared/conformance") + "/minisign/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Standard base64 with '=' padding, which turns raw key and signature files into the text that
// settings and updates carry. Each full three-byte group becomes four characters. For example, the
// 12 bytes "hello world\n" make four groups and 16 characters with no padding.
std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The condition i + 2 < size stops before a partial group, which is left for the tail below.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    // Emits the 24-bit group as four 6-bit indices, highest first.
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(n >> s) & 63];
  }
  // Tail: one leftover byte gives two characters then "==", and two leftover bytes give three
  // characters then "=".
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    // A third character exists only when a second leftover byte was folded into n.
    out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::vector<std::uint8_t> bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// content_length is set to the real body size. Cases that need a mismatched or missing
// announcement overwrite it afterwards, as announced does in DownloadFailuresLeaveNothingBehind.
HttpResponse answer(unsigned status, std::string reason, std::string body = "") {
  HttpResponse response;
  response.status = status;
  response.reason = std::move(reason);
  response.body = bytes(body);
  response.content_length = response.body.size();
  return response;
}

// Returns the first header whose name matches exactly, or nullptr. The comparison is
// case-sensitive, so "Accept" and "accept" are told apart.
const std::string* header(const HttpRequest& request, const std::string& name) {
  for (const auto& [n, v] : request.headers) {
    if (n == name) return &v;
  }
  return nullptr;
}

// Answers from a table by address and keeps every request. Like the platform's client, it
// hands the body of a successful answer to the request's receiver, in small pieces, and reads
// no body of any other answer; unlike it, it keeps no bound, so the updater's own show.
struct StandInSite {
  // Guards requests and answers. The lock is dropped before any body is handed over, so the
  // receiver and while_receiving run without holding it.
  std::mutex mutex;
  std::vector<HttpRequest> requests;
  // Keyed by full URL. A stored error is returned as is, and a URL with no entry behaves as a
  // refused connection.
  std::map<std::string, Result<HttpResponse, AppError>> answers;
  std::function<void()> while_receiving;  // Runs after the first piece has been handed over.

  // The returned callable captures this, so the site must outlive every updater built from it,
  // which holds because it is a fixture member.
  HttpTransport transport() {
    return [this](const HttpRequest& request) -> Result<HttpResponse, AppError> {
      std::unique_lock lock(mutex);
      requests.push_back(request);
      auto it = answers.find(request.url);
      if (it == answers.end()) return AppError{AppErrorKind::kFailed, "connection refused"};
      // The answer is copied, so the entry stays in the table for later requests in a loop.
      auto answer = it->second;
      lock.unlock();
      // Failed answers, and requests that set no receiver, get the stored answer with its body
      // still inside.
      if (!answer || !request.receive_body) return answer;
      HttpResponse response = std::move(answer).value();
      // The body is taken out of the response, so a request with a receiver only ever sees the
      // body through the receiver. A non-2xx answer is returned with an empty body, and its body
      // never reaches the receiver.
      std::vector<std::uint8_t> body = std::exchange(response.body, {});
      if (response.status < 200 || response.status > 299) return response;
      // With five-byte pieces, the 12-byte body arrives as 5, 5 and 2 (at = 0, 5, 10), so the
      // receiver is always called more than once for it.
      constexpr std::size_t kPiece = 5;
      for (std::size_t at = 0; at < body.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, body.size() - at);
        // A false from the receiver stops the transfer at once and turns the whole request into a
        // kFailed error.
        if (!request.receive_body({body.data() + at, n})) {
          return AppError{AppErrorKind::kFailed, "the receiver refused the body"};
        }
        // Runs once, after the first piece, while the download is still in progress, so a test can
        // look at the partly written file.
        if (at == 0 && while_receiving) while_receiving();
      }
      return response;
    };
  }
};

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Permission bits, including setuid, setgid and sticky, or 0 when stat fails, for example after
// the file is removed.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct Launch {
  std::string path;
  std::vector<std::string> args;
  std::string content;
  unsigned file_mode = 0;
  unsigned folder_mode = 0;
};

// Each test gets a fresh folder under the system temp directory, named by process id, and TMPDIR
// is pointed at it. The updater's temporary files then land there, and temp_is_empty can prove
// they were cleaned up.
class UpdateRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // Computed before TMPDIR is changed, so it lies under the previous temp directory.
    temp_ = fs::temp_directory_path() / ("updater-test-" + std::to_string(::getpid()));
    fs::create_directories(temp_);
    // An empty saved value makes TearDown unset TMPDIR rather than restore it.
    previous_tmpdir_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", temp_.c_str(), 1);
  }
  void TearDown() override {
    if (previous_tmpdir_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", previous_tmpdir_.c_str(), 1);
    }
    // Removes whatever the test left, after TMPDIR is restored.
    fs::remove_all(temp_);
  }

  Updater build(UpdaterSettings settings, InstallerLauncher launcher = {}) {
    if (!launcher) {
      launcher = [this](const std::string& path,
                        const std::vector<std::string>& args) -> Result<Unit, UpdaterError> {
        Launch launch{path, args, {}, 0, 0};
        std::ifstream in(path, std::ios::binary);
        launch.content.assign(std::istreambuf_iterator<char>(in), {});
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) launch.file_mode = st.st_mode & 07777;
        // Records the mode of the folder that holds the installer as well as the file's own mode.
        if (::stat(fs::path(path).parent_path().c_str(), &st) == 0) {
          launch.folder_mode = st.st_mode & 07777;
        }
        launches.push_back(launch);
        // A test can set install_result to an error to make the install step fail.
        return install_result;
      };
    }
    auto updater =
        updater_build_with(std::move(settings), v("0.2.1"), site.transport(), std::move(launcher));
    // A non-fatal check, so a failed build still reaches value().
    EXPECT_TRUE(updater.ok());
    return std::move(updater).value();
  }

  static UpdaterSettings settings() {
    UpdaterSettings s;
    // The key is the base64 of the raw conformance public key file.
    s.pubkey = base64(conformance("keys/signer.pub"));
    s.endpoints = {"https://tolvaren.vn/downloads/latest.json"};
    return s;
  }

  // An update of hello.txt, signed by the conformance vectors' key.
  static AvailableUpdate hello_update() {
    AvailableUpdate update;
    update.version = "0.3.0";
    update.download_url = "https://tolvaren.vn/downloads/hello.txt";
    // The signature is the base64 of the whole minisig file.
    update.signature = base64(conformance("signatures/hello.txt.minisig"));
    return update;
  }

  // True only when nothing remains, not even empty subfolders.
  bool temp_is_empty() const { return fs::is_empty(temp_); }

  // The modes of the files in the temporary folder's folders, as they are now.
  std::vector<unsigned> file_modes() const {
    std::vector<unsigned> modes;
    // Recursive, and only regular files are counted, so folders' own modes are left out.
    for (const auto& entry : fs::recursive_directory_iterator(temp_)) {
      if (entry.is_regular_file()) modes.push_back(mode_of(entry.path()));
    }
    return modes;
  }

  StandInSite site;
  std::vector<Launch> launches;
  // Defaults to success, so the launcher accepts unless a test says otherwise.
  Result<Unit, UpdaterError> install_result = Unit{};

 private:
  fs::path temp_;
  std::string previous_tmpdir_;
};

// Nested form: a version with a leading "v", plus a per-platform entry. The tests expect "0.3.0"
// and the linux-x86_64 URL and signature from it, while other tests use the flat
// version/url/signature form.
const char* kManifest = R"({"version": "v0.3.0", "notes": "n", "pub_date": "2026-12-01T00:00:00Z",
  "platforms": {"linux-x86_64": {"url": "https://tolvaren.vn/downloads/p", "signature": "SIG"}}})";

TEST_F(UpdateRoad, CheckAsksWithJsonAndItsOwnUserAgent) {
  site.answers.emplace("https://tolvaren.vn/downloads/latest.json", answer(200, "OK", kManifest));
  // The outer result is block_on's, and the inner one is the check's own outcome.
  auto result = block_on(check_for_update(build(settings())));
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->ok()) << result->error().message;
  const auto& update = result->value();
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(update->version, "0.3.0");
  EXPECT_EQ(update->current_version, "0.2.1");
  EXPECT_EQ(update->download_url, "https://tolvaren.vn/downloads/p");
  EXPECT_EQ(update->signature, "SIG");

  // Exactly one request is made, so the first endpoint's answer ends the check.
  ASSERT_EQ(site.requests.size(), 1u);
  const auto& request = site.requests[0];
  EXPECT_EQ(request.method, "GET");
  ASSERT_TRUE(header(request, "Accept"));
  EXPECT_EQ(*header(request, "Accept"), "application/json");
  ASSERT_TRUE(header(request, "User-Agent"));
  // The user agent is built from the updater's current version.
  EXPECT_EQ(*header(request, "User-Agent"), "tarp-updater/0.2.1");
}

TEST_F(UpdateRoad, CheckOutcomes) {
  struct Case {
    const char* name;
    std::optional<HttpResponse> response;  // None: the connection fails.
    bool ok;
    bool offered;
  };
  // The ok field means the check returned no error. offered is read only for successful checks:
  // 204, an equal version or an older version succeed with nothing offered, while 5xx, unparsable
  // bodies and connection failures are errors.
  const Case cases[] = {
      {"204 means no update", answer(204, "No Content"), true, false},
      {"same version", answer(200, "OK", R"({"version": "0.2.1", "url": "u", "signature": "s"})"),
       true, false},
      {"older version", answer(200, "OK", R"({"version": "0.1.9", "url": "u", "signature": "s"})"),
       true, false},
      {"newer version", answer(200, "OK", kManifest), true, true},
      {"server error", answer(503, "Service Unavailable", kManifest), false, false},
      {"garbage", answer(200, "OK", "<html>"), false, false},
      {"unreachable", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    site.answers.clear();
    // The unreachable case leaves the table empty, so the transport refuses the connection.
    if (c.response) site.answers.emplace("https://tolvaren.vn/downloads/latest.json", *c.response);
    auto result = block_on(check_for_update(build(settings())));
    ASSERT_TRUE(result.ok()) << c.name;
    EXPECT_EQ(result->ok(), c.ok) << c.name;
    if (result->ok()) {
      EXPECT_EQ(result->value().has_value(), c.offered) << c.name;
    }
  }
}

TEST_F(UpdateRoad, DowngradeOfferedOnlyWhenAllowed) {
  site.answers.emplace("https://tolvaren.vn/downloads/latest.json",
                       answer(200, "OK", R"({"version": "0.2.0", "url": "u", "signature": "s"})"));
  auto s = settings();
  // 0.2.0 is below the current 0.2.1, so it is not offered by default. The chained value() calls
  // assume both checks succeed.
  EXPECT_FALSE(block_on(check_for_update(build(s))).value().value().has_value());
  s.allow_downgrades = true;
  EXPECT_TRUE(block_on(check_for_update(build(s))).value().value().has_value());
}

TEST_F(UpdateRoad, LaterEndpointIsAskedWhenTheFirstFails) {
  auto s = settings();
  // a.example has no answer and so is refused. b.example is asked next, which makes two requests
  // in all.
  s.endpoints = {"https://a.example/latest.json", "https://b.example/latest.json"};
  site.answers.emplace("https://b.example/latest.json", answer(200, "OK", kManifest));
  auto result = block_on(check_for_update(build(s))).value();
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->has_value());
  EXPECT_EQ(site.requests.size(), 2u);
}

TEST_F(UpdateRoad, DownloadAsksForOctetStreamUnlessTheUpdateBringsItsOwnAccept) {
  site.answers.emplace("https://tolvaren.vn/downloads/hello.txt",
                       answer(200, "OK", "hello world\n"));
  auto update = hello_update();
  {
    auto package = block_on(download_update(build(settings()), update, {}, {})).value();
    ASSERT_TRUE(package.ok()) << package.error().message;
    EXPECT_EQ(read_file(package->file()), "hello world\n");
    // 12 is the byte count of "hello world\n".
    EXPECT_EQ(package->size(), 12u);
    EXPECT_EQ(mode_of(package->file()), 0600u);
    EXPECT_EQ(mode_of(package->folder()), 0700u);
  }
  EXPECT_TRUE(temp_is_empty()) << "the package's folder outlives the package";
  EXPECT_EQ(*header(site.requests.back(), "Accept"), "application/octet-stream");
  EXPECT_EQ(*header(site.requests.back(), "User-Agent"), "tarp-updater/0.2.1");
  // The package download carries kMaxPackageBytes as its bound, and the check's request carries
  // kMaxManifestBytes.
  EXPECT_EQ(site.requests.back().max_body_bytes, kMaxPackageBytes);

  // The update's own lowercase "accept" replaces the default. Because header() is case-sensitive,
  // the nullptr below shows that no default "Accept" is sent alongside it.
  update.headers = {{"accept", "application/x-installer"}};
  ASSERT_TRUE(block_on(download_update(build(settings()), update, {}, {})).value().ok());
  EXPECT_EQ(header(site.requests.back(), "Accept"), nullptr);
  EXPECT_EQ(*header(site.requests.back(), "accept"), "application/x-installer");
}

TEST_F(UpdateRoad, DownloadFailuresLeaveNothingBehind) {
  struct Case {
    const char* name;
    HttpResponse response;
    std::uint64_t bound;
    UpdaterErrorKind kind;
  };
  // Overrides the announced length; nullopt means the answer announces none.
  auto announced = [](const char* body, std::optional<std::uint64_t> length) {
    auto response = answer(200, "OK", body);
    response.content_length = length;
    return response;
  };
  // Every case fails with a kind: 5 bytes against 12 announced, 12 against 5, and 12 against a
  // bound of 11, with or without an announced length.
  const Case cases[] = {
      {"404", answer(404, "Not Found", "nope"), kMaxPackageBytes, UpdaterErrorKind::kBadStatus},
      {"shorter than announced", announced("hello", 12), kMaxPackageBytes,
       UpdaterErrorKind::kIncompleteBody},
      {"longer than announced", announced("hello world\n", 5), kMaxPackageBytes,
       UpdaterErrorKind::kIncompleteBody},
      {"longer than the bound", answer(200, "OK", "hello world\n"), 11,
       UpdaterErrorKind::kTooLarge},
      {"longer than the bound, nothing announced", announced("hello world\n", std::nullopt), 11,
       UpdaterErrorKind::kTooLarge},
  };
  for (const auto& c : cases) {
    auto update = hello_update();
    site.answers.clear();
    site.answers.emplace(update.download_url, c.response);
    auto updater = build(settings());
    // A bound of 11 is one byte below the 12-byte body.
    updater.max_package_bytes = c.bound;
    auto failed = block_on(download_update(updater, update, {}, {})).value();
    ASSERT_FALSE(failed.ok()) << c.name;
    EXPECT_EQ(failed.error().kind, c.kind) << c.name << ": " << failed.error().message;
    EXPECT_TRUE(temp_is_empty()) << c.name;
  }
  site.answers.clear();
  site.answers.emplace(hello_update().download_url, answer(404, "Not Found", "nope"));
  auto not_found = block_on(download_update(build(settings()), hello_update(), {}, {})).value();
  ASSERT_FALSE(not_found.ok());
  // The message names both the status and the reason text.
  EXPECT_EQ(not_found.error().message, "Download request failed with status: 404 Not Found");
}

TEST_F(UpdateRoad, ManifestLongerThanItsBoundIsAFailedCheck) {
  // kMaxManifestBytes + 1 spaces with the manifest written over the start. This gives valid JSON
  // with trailing blanks, so only the size can make the check fail.
  std::string long_manifest(kMaxManifestBytes + 1, ' ');
  long_manifest.replace(0, std::string_view(kManifest).size(), kManifest);
  site.answers.emplace("https://tolvaren.vn/downloads/latest.json",
                       answer(200, "OK", long_manifest));
  auto result = block_on(check_for_update(build(settings()))).value();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdaterErrorKind::kTooLarge) << result.error().message;
  EXPECT_EQ(site.requests.back().max_body_bytes, kMaxManifestBytes);
}

TEST_F(UpdateRoad, VerificationAgainstTheConfiguredKey) {
  auto updater = build(settings());
  auto update = hello_update();
  // One changed byte in the content is enough to fail verification.
  EXPECT_TRUE(verify_update_signature(updater, update, bytes("hello world\n")).ok());
  EXPECT_FALSE(verify_update_signature(updater, update, bytes("hello world!\n")).ok());

  auto wrong_key = settings();
  wrong_key.pubkey = base64(conformance("keys/other.pub"));
  EXPECT_FALSE(verify_update_signature(build(wrong_key), update, bytes("hello world\n")).ok());

  update.signature = "not base64 at all";
  EXPECT_FALSE(verify_update_signature(updater, update, bytes("hello world\n")).ok());
  // A signature text with only an untrusted comment line fails.
  update.signature = base64("untrusted comment: nothing else\n");
  EXPECT_FALSE(verify_update_signature(updater, update, bytes("hello world\n")).ok());
}

TEST_F(UpdateRoad, RequiredSignedVersionMustBeInTheTrustedComment) {
  auto s = settings();
  s.require_signed_version = true;
  auto update = hello_update();  // Its trusted comment names no version.
  // With require_signed_version set, a correct signature still fails when its trusted comment
  // names no version.
  EXPECT_FALSE(verify_update_signature(build(s), update, bytes("hello world\n")).ok());
}

// Both forms of signature: over the hash of the package (read back in pieces) and, legacy, over
// the package itself (mapped whole).
TEST_F(UpdateRoad, GoodPackageIsExecutableOnlyOnceCheckedThenStartedPassiveAndCleanedUp) {
  for (const char* signature :
       {"signatures/hello.txt.minisig", "signatures/hello.txt.legacy.minisig"}) {
    launches.clear();
    std::vector<unsigned> modes_while_arriving;
    // Snapshots the modes of every temp file during the download. The assertion below expects
    // exactly one file, with mode 0600.
    site.while_receiving = [&] { modes_while_arriving = file_modes(); };
    auto update = hello_update();
    update.signature = base64(conformance(signature));
    site.answers.clear();
    site.answers.emplace(update.download_url, answer(200, "OK", "hello world\n"));
    auto result = block_on(fetch_and_install_update(build(settings()), update, {}, {})).value();
    ASSERT_TRUE(result.ok()) << signature << ": " << result.error().message;
    EXPECT_EQ(modes_while_arriving, std::vector<unsigned>{0600u}) << signature;
    ASSERT_EQ(launches.size(), 1u) << signature;
    EXPECT_EQ(launches[0].args, std::vector<std::string>{"--passive"});
    EXPECT_EQ(launches[0].content, "hello world\n");
    // After verification, the installer is 0700 in a 0700 folder, named update-installer, and
    // started with the default --passive argument.
    EXPECT_EQ(launches[0].file_mode, 0700u);
    EXPECT_EQ(launches[0].folder_mode, 0700u);
    EXPECT_EQ(fs::path(launches[0].path).filename(), "update-installer");
    EXPECT_TRUE(temp_is_empty()) << "the installer's folder is left behind";
  }
}

TEST_F(UpdateRoad, NothingIsStartedOrLeftWhenTheSignatureFails) {
  for (const char* signature :
       {"signatures/hello.txt.minisig", "signatures/hello.txt.legacy.minisig"}) {
    auto update = hello_update();
    update.signature = base64(conformance(signature));
    site.answers.clear();
    // The content differs by one byte from what both signature files sign.
    site.answers.emplace(update.download_url, answer(200, "OK", "hello world!\n"));
    auto result = block_on(fetch_and_install_update(build(settings()), update, {}, {})).value();
    ASSERT_FALSE(result.ok()) << signature;
    EXPECT_EQ(result.error().kind, UpdaterErrorKind::kSignature) << signature;
    EXPECT_TRUE(launches.empty()) << signature;
    EXPECT_TRUE(temp_is_empty()) << signature;
  }
}

TEST_F(UpdateRoad, FailedInstallerIsAnErrorAndTheFolderStillGoes) {
  auto update = hello_update();
  site.answers.emplace(update.download_url, answer(200, "OK", "hello world\n"));
  // The launcher's error is passed on as the install result, yet the assertions below show the
  // temp folder is still removed.
  install_result = UpdaterError{UpdaterErrorKind::kInstallFailed, "exit code 3"};
  auto result = block_on(fetch_and_install_update(build(settings()), update, {}, {})).value();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdaterErrorKind::kInstallFailed);
  EXPECT_EQ(launches.size(), 1u);
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(UpdateRoad, ModesGiveTheirArguments) {
  UpdaterSettings::Windows windows;
  // Default settings give only "--passive". kQuiet puts "--quiet" before the extra arguments, and
  // kBasicUi gives the extra arguments alone.
  EXPECT_EQ(updater_system::installer_arguments(windows), std::vector<std::string>{"--passive"});
  windows.install_mode = WindowsInstallMode::kQuiet;
  windows.installer_args = {"--extra"};
  EXPECT_EQ(updater_system::installer_arguments(windows),
            (std::vector<std::string>{"--quiet", "--extra"}));
  windows.install_mode = WindowsInstallMode::kBasicUi;
  EXPECT_EQ(updater_system::installer_arguments(windows), std::vector<std::string>{"--extra"});
}

// The real launcher runs the file and reads its exit code.
TEST_F(UpdateRoad, LinuxLauncherWaitsForTheInstallerAndReadsItsExitCode) {
  // TMPDIR already points at the fixture folder here, so the scripts and marker are removed in
  // TearDown.
  const fs::path dir = fs::temp_directory_path();
  auto script = [&](const char* name, const char* body) {
    const fs::path path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // owner_all gives the scripts mode 0700, so they can be run directly through their shebang.
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  };
  const std::string marker = (dir / "ran-with").string();
  auto ok = updater_system::launch_installer(
      script("good", ("printf '%s' \"$*\" > '" + marker + "'").c_str()), {"--passive"});
  EXPECT_TRUE(ok.ok()) << ok.error().message;
  std::ifstream in(marker);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "--passive");

  auto failed = updater_system::launch_installer(script("bad", "exit 3"), {"--passive"});
  ASSERT_FALSE(failed.ok());
  // A non-zero exit becomes a failure whose message contains the exit code.
  EXPECT_NE(failed.error().message.find("exit code 3"), std::string::npos);

  // A path that does not exist fails instead of succeeding.
  EXPECT_FALSE(updater_system::launch_installer((dir / "missing").string(), {}).ok());
}

}  // namespace
}  // namespace tarp
