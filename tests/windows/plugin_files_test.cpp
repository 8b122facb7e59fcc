// The Windows files of the plugins: the single-instance channel, the window-state folder and
// the updater's install step, linked on their own and run under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "handover_message.hpp"
#include "installer.hpp"
#include "instance_channel.hpp"
#include "profile.hpp"
#include "replace_file.hpp"
#include "tarp/os_windows.hpp"
#include "tarp/win32/handles.hpp"
#include "tarp/win32/services.hpp"
#include "tarp/win32/single_instance.hpp"
#include "test_support.hpp"
#include "user_folder.hpp"

namespace {

namespace fs = std::filesystem;
namespace channel = tarp::single_instance;
using tarp::os::narrow;
using tarp::os::widen;

// 1 MiB is the largest size read_small_file may read in these tests, and the size cases below sit
// around it.
constexpr std::size_t kStateBound = 1 << 20;

std::string unique_identifier(const char* tag) {
  // The process id and tick count make the name differ across processes and runs, so one test's
  // channel does not meet another's leftover mutex or window.
  return std::string("com.tolvaren.channel-") + tag + "-" +
         std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64());
}

// Restores the working directory when the test ends.
class WorkingDirectory {
 public:
  // Saves the current directory before switching to folder. The destructor switches back, even
  // when an assertion returns early from the test.
  explicit WorkingDirectory(const fs::path& folder) : saved_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~WorkingDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST(WindowsInstanceChannel, FirstCopyReceivesALaterStartsMessageUntilItsHoldIsGone) {
  const std::string id = unique_identifier("claim");
  std::vector<channel::HandoverMessage> received;
  {
    // The first claim takes the channel and keeps a hold. Its callback records each handed-over
    // message.
    auto first = channel::claim_or_hand_over(
        id, {}, [&](channel::HandoverMessage message, channel::Acknowledge acknowledge) {
          received.push_back(std::move(message));
          acknowledge();  // Nothing left to tell the sender; must be harmless.
        });
    ASSERT_EQ(first.role, channel::StartRole::kFirst) << first.note;
    ASSERT_TRUE(first.hold);
    EXPECT_TRUE(first.hold->listening());

    // A later start (here on the same thread, so SendMessageW calls the window directly).
    const channel::HandoverMessage message{
        "C:\\Người dùng", {"tolvaren.exe", "tolvaren://dang-nhap?ve=abc-123_X", "two words"}};
    // A later claim with the same id delivers its message to the first copy and gets no hold of
    // its own.
    auto later = channel::claim_or_hand_over(id, message, {});
    EXPECT_EQ(later.role, channel::StartRole::kHandedOver) << later.note;
    EXPECT_FALSE(later.hold);
    ASSERT_EQ(received.size(), 1u);
    // The non-ASCII UTF-8 directory and the arguments with spaces or URL characters must arrive
    // byte for byte.
    EXPECT_EQ(received[0].working_directory, "C:\\Người dùng");
    EXPECT_EQ(received[0].arguments,
              (std::vector<std::string>{"tolvaren.exe", "tolvaren://dang-nhap?ve=abc-123_X",
                                        "two words"}));
  }
  // The hold is gone with window, class and mutex: the next start is first again.
  auto again = channel::claim_or_hand_over(id, {}, {});
  // Leaving the block above destroyed the hold, so a fresh claim succeeds.
  EXPECT_EQ(again.role, channel::StartRole::kFirst) << again.note;
}

TEST(WindowsInstanceChannel, MutexWithoutWindowRunsAsAnOrdinaryCopyAndSaysWhy) {
  const std::string id = unique_identifier("orphan");
  // Holding the channel's mutex without making its message window leaves a later start with
  // nothing to hand over to. That start then runs as an ordinary copy.
  tarp::win32::OwnedHandle orphan(
      ::CreateMutexW(nullptr, TRUE, tarp::win32::single_instance_names(id).mutex.c_str()));
  ASSERT_TRUE(orphan);
  auto start = channel::claim_or_hand_over(id, {"x", {}}, {});
  EXPECT_EQ(start.role, channel::StartRole::kOrdinary);
  EXPECT_FALSE(start.hold);
  // The note must explain that the message window is missing.
  EXPECT_NE(start.note.find("message window"), std::string::npos) << start.note;
}

TEST(WindowsInstanceChannel, WorkingDirectoryIsUtf8Text) {
  // A non-ASCII folder name checks the conversion of the UTF-16 working directory into UTF-8 text.
  const fs::path folder = tolvaren::testing::scratch_folder(widen("thư mục"));
  WorkingDirectory in(folder);
  EXPECT_EQ(channel::working_directory_text(), narrow(fs::current_path().wstring()));
  EXPECT_NE(channel::working_directory_text().find("thư mục"), std::string::npos);
}

TEST(WindowsWindowState, ConfigurationFolderIsTheRoamingApplicationDataFolder) {
  auto folder = tarp::saved_state::user_config_folder();
  auto roaming = tarp::win32::roaming_app_data_folder();
  ASSERT_TRUE(folder) << folder.error().message;
  ASSERT_TRUE(roaming);
  // Nothing is appended to the roaming folder: the configuration folder is that folder itself.
  EXPECT_EQ(*folder, *roaming);
}

TEST(WindowsWindowState, FileIsReplacedWholeAndLeavesNoTemporaryBehind) {
  const fs::path folder = tolvaren::testing::scratch_folder(widen("trạng thái"));
  const fs::path file = folder / L"new folder" / L".window-state.json";
  // Before any write, reading reports kNotFound rather than a general failure.
  auto missing = tarp::saved_state::read_small_file(file, kStateBound);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, tarp::saved_state::FileErrorKind::kNotFound);

  // Made with its folder; then replaced by shorter contents, with no old bytes left over.
  const std::string first(20000, 'a');
  // The folder "new folder" does not exist yet; replace_file creates it together with the file.
  ASSERT_TRUE(tarp::saved_state::replace_file(file, first));
  auto read = tarp::saved_state::read_small_file(file, kStateBound);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, first);
  const std::string second = "{\"main\":{}}\r\n";
  // The new contents are far shorter than 20000 bytes, so if the old length were kept, the read
  // would differ from second.
  ASSERT_TRUE(tarp::saved_state::replace_file(file, second));
  read = tarp::saved_state::read_small_file(file, kStateBound);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, second);

  // A write cut short long ago is cleared away; only the file itself stays.
  const fs::path stale = file.parent_path() / L".window-state.json.99.0.tmp";
  std::ofstream(stale) << "half";
  // Backdating by five minutes makes the leftover old enough for replace_file to remove.
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  ASSERT_TRUE(tarp::saved_state::replace_file(file, second));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) left.push_back(entry.path());
  // Only the file itself remains: both the backdated leftover and the temporary used for this
  // write are gone.
  EXPECT_EQ(left, std::vector<fs::path>{file});
}

TEST(WindowsWindowState, OnlyAFileWithinTheBoundIsRead) {
  using tarp::saved_state::FileErrorKind;
  const fs::path folder = tolvaren::testing::scratch_folder(widen("giới hạn"));
  const fs::path file = folder / L".window-state.json";
  const struct {
    const char* name;
    std::uintmax_t size;
    bool read;
  } cases[] = {
      {"a 100 MB file", 100'000'000, false},
      {"one byte past the bound", kStateBound + 1, false},
      {"a file at the bound", kStateBound, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Creates or truncates the file, after which resize_file extends it to the case's size without
    // writing any bytes.
    std::ofstream{file};
    fs::resize_file(file, c.size);
    // A file of exactly kStateBound bytes is read, and one byte more is refused as kTooLarge.
    auto read = tarp::saved_state::read_small_file(file, kStateBound);
    if (c.read) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(read->size(), c.size);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind, FileErrorKind::kTooLarge) << read.error().message;
    }
  }
  // A link at the name is not followed, where the system lets a user make one (Wine says it
  // made one and makes none).
  fs::remove(file);
  const fs::path elsewhere = folder / L"elsewhere.json";
  std::ofstream(elsewhere) << "{}";
  // The link check runs only when the link was made and a file really exists at the name.
  // Otherwise it is skipped without failing.
  if (::CreateSymbolicLinkW(file.c_str(), elsewhere.c_str(),
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      ::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
    auto linked = tarp::saved_state::read_small_file(file, kStateBound);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().kind, FileErrorKind::kNotAFile) << linked.error().message;
  }
  // A folder at the name is no file either.
  fs::remove(file);
  fs::create_directory(file);
  auto folder_read = tarp::saved_state::read_small_file(file, kStateBound);
  ASSERT_FALSE(folder_read);
  // Only kNotFound is ruled out: a folder at the name must not be taken for a missing file.
  EXPECT_NE(folder_read.error().kind, FileErrorKind::kNotFound);
}

TEST(WindowsWebProfile, LiesInTheLocalApplicationDataFolderUnderTheIdentifier) {
  // With no environment variable found, the profile path comes from the system folder alone.
  const auto no_environment = [](const char*) -> const char* { return nullptr; };
  auto local = tarp::win32::local_app_data_folder();
  ASSERT_TRUE(local);
  const auto profile = tarp::detail::web_profile_paths("com.tolvaren.desktop", no_environment);
  // The profile folder is the identifier inside the local application data folder, and the cache
  // shares it.
  EXPECT_EQ(profile.data, narrow((*local / L"com.tolvaren.desktop").wstring()));
  EXPECT_EQ(profile.cache, profile.data);
  // An identifier that is no single folder name gives no profile (an ephemeral one).
  for (const char* bad :
       {"", ".", "..", "a/b", "a\\b", "..\\up", "C:x", "a.", "a ", "a*b", "a\nb"}) {
    EXPECT_TRUE(tarp::detail::web_profile_paths(bad, no_environment).data.empty()) << bad;
  }
}

TEST(WindowsWebProfile, PrivateFolderIsMadeWithItsParentsAndNeverOverAFile) {
  const fs::path base = tolvaren::testing::scratch_folder(widen("hồ sơ"));
  const std::string nested = narrow((base / L"a" / L"b").wstring());
  // Both missing parents, a and b, are created.
  ASSERT_TRUE(tarp::detail::make_private_folder(nested));
  EXPECT_TRUE(fs::is_directory(base / L"a" / L"b"));
  EXPECT_TRUE(tarp::detail::make_private_folder(nested)) << "an existing folder is fine";

  std::ofstream(base / L"file") << "x";
  // A path taken by a file fails, and so does a relative path.
  EXPECT_FALSE(tarp::detail::make_private_folder(narrow((base / L"file").wstring())));
  EXPECT_FALSE(tarp::detail::make_private_folder("relative\\folder"));
}

TEST(WindowsUpdater, TargetsAndFileNames) {
  // The system and the architecture with the installer's kind first, then without it.
  EXPECT_EQ(tarp::updater_system::update_targets(),
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  // The shell starts a file with the "open" verb by its extension: the package is not such a
  // file until it has been checked and named as the installer.
  EXPECT_TRUE(tarp::updater_system::installer_file_name().ends_with(".exe"));
  EXPECT_FALSE(tarp::updater_system::package_file_name().ends_with(".exe"));
  // The package name still has an extension of its own.
  EXPECT_NE(tarp::updater_system::package_file_name().find('.'), std::string::npos);
}

TEST(WindowsUpdater, InstallerArgumentsFollowTheModeThenTheExtraOnes) {
  using Mode = tarp::WindowsInstallMode;
  const struct {
    Mode mode;
    std::vector<std::string> expected;
  } cases[] = {
      {Mode::kPassive, {"/P", "/R", "/D=x y"}},
      {Mode::kQuiet, {"/S", "/R", "/D=x y"}},
      {Mode::kBasicUi, {"/D=x y"}},
  };
  for (const auto& c : cases) {
    tarp::UpdaterSettings::Windows settings;
    settings.install_mode = c.mode;
    settings.installer_args = {"/D=x y"};
    // kBasicUi passes only the extra arguments; the other modes put their own switch and /R in
    // front of them.
    EXPECT_EQ(tarp::updater_system::installer_arguments(settings), c.expected)
        << static_cast<int>(c.mode);
  }
}

TEST(WindowsUpdater, PackageIsWrittenIntoANewFolderAndNamedAsTheInstallerOnceChecked) {
  // Each call makes a new folder, distinct from the other, inside the system temporary folder.
  auto first = tarp::updater_system::create_installer_folder();
  auto second = tarp::updater_system::create_installer_folder();
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_NE(*first, *second);
  auto temp = tarp::win32::temporary_folder();
  ASSERT_TRUE(temp);
  // Folder names compare without a trailing separator and without letter case.
  const auto folder_key = [](const fs::path& p) {
    std::wstring text = p.wstring();
    while (!text.empty() && text.back() == L'\\') text.pop_back();
    for (auto& c : text) c = static_cast<wchar_t>(::towlower(c));
    return text;
  };
  EXPECT_EQ(folder_key(first->parent_path()), folder_key(*temp)) << first->string();

  const fs::path file = *first / widen(tarp::updater_system::package_file_name());
  // The bytes include zero, 0xff, \n and \r, so any text-mode translation or stop at a zero byte
  // would show in the comparison.
  const std::vector<std::uint8_t> bytes = {'M', 'Z', 0, 1, 0xff, '\n', '\r'};
  {
    auto writer = tarp::updater_system::PackageWriter::create(file);
    ASSERT_TRUE(writer) << writer.error().message;
    // The bytes are written in two pieces, 3 then 4, and must join in order.
    ASSERT_TRUE(writer->write(std::span(bytes).first(3)));
    ASSERT_TRUE(writer->write(std::span(bytes).subspan(3)));
    ASSERT_TRUE(writer->finish());
    EXPECT_TRUE(writer->finish()) << "a second finish does nothing";
  }
  EXPECT_EQ(tolvaren::testing::read_file(file), std::string(bytes.begin(), bytes.end()));
  {
    // Mapped for the check of a legacy signature, and let go before the file is renamed.
    auto mapped = tarp::updater_system::MappedFile::map(file);
    ASSERT_TRUE(mapped) << mapped.error().message;
    // The mapping must show exactly the written bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(mapped->bytes().begin(), mapped->bytes().end()), bytes);
  }

  // Never over a file that exists.
  auto again = tarp::updater_system::PackageWriter::create(file);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, tarp::UpdaterErrorKind::kInstallFailed);
  EXPECT_EQ(tolvaren::testing::read_file(file), std::string(bytes.begin(), bytes.end()));

  // The checked package becomes the installer under its name, never over another file.
  auto installer = tarp::updater_system::make_installer(file);
  // make_installer renames the package within its folder to installer_file_name, so the package
  // name no longer exists.
  ASSERT_TRUE(installer) << installer.error().message;
  EXPECT_EQ(*installer, *first / widen(tarp::updater_system::installer_file_name()));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(tolvaren::testing::read_file(*installer), std::string(bytes.begin(), bytes.end()));
  // A new package file now stands beside the existing installer, and make_installer must fail
  // rather than replace it.
  std::ofstream(file) << "other";
  EXPECT_FALSE(tarp::updater_system::make_installer(file));
  EXPECT_EQ(tolvaren::testing::read_file(*installer), std::string(bytes.begin(), bytes.end()));

  {
    auto empty_path = *second / L"empty";
    std::ofstream(empty_path).close();
    // An empty file must still map, giving an empty byte range instead of an error.
    auto empty = tarp::updater_system::MappedFile::map(empty_path);
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_TRUE(empty->bytes().empty());
  }

  fs::remove_all(*first);
  fs::remove_all(*second);
}

TEST(WindowsUpdater, LaunchStartsTheInstallerWithItsArgumentsAndExitsZero) {
  // The death test's child runs this body again up to EXPECT_EXIT: fixed names only.
  const fs::path folder = tolvaren::testing::fixed_scratch_folder(L"update-launch");
  const fs::path record = folder / L"installer-arguments.txt";
  // A name with spaces and non-ASCII letters checks how launch_installer quotes and converts the
  // program path.
  const fs::path installer = folder / widen("Tolvaren cập nhật.exe");
  // fake_installer writes its arguments, one per line, to the file named by
  // TOLVAREN_INSTALLER_RECORD, which is set in this process before the launch.
  fs::copy_file(tolvaren::testing::helper_program(L"fake_installer.exe"), installer);
  ::SetEnvironmentVariableW(L"TOLVAREN_INSTALLER_RECORD", record.c_str());
  tarp::UpdaterSettings::Windows settings;
  settings.installer_args = {"two words"};
  const auto args = tarp::updater_system::installer_arguments(settings);

  // A successful launch ends the process with 0. If launch_installer returns instead, whether with
  // a value or an error, the child prints "returned" or the error message and exits with 7, which
  // fails the exit-code check.
  EXPECT_EXIT(
      {
        auto failed = tarp::updater_system::launch_installer(narrow(installer.wstring()), args);
        std::fprintf(stderr, "%s\n", failed ? "returned" : failed.error().message.c_str());
        std::exit(7);
      },
      ::testing::ExitedWithCode(0), "");
  // The installer runs on its own, so the test polls until its record appears.
  ASSERT_TRUE(tolvaren::testing::wait_until([&] { return fs::exists(record); }));
  // Settings with no mode set give /P and /R, as kPassive does above, and "two words" arrives as
  // one argument.
  EXPECT_EQ(tolvaren::testing::read_file(record), "/P\n/R\ntwo words\n");
}

TEST(WindowsUpdater, MissingInstallerIsAnInstallFailure) {
  const fs::path folder = tolvaren::testing::scratch_folder(L"update-missing");
  // A missing program is reported as an error instead of ending the process.
  auto failed =
      tarp::updater_system::launch_installer(narrow((folder / L"missing.exe").wstring()), {"/P"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, tarp::UpdaterErrorKind::kInstallFailed);
}

}  // namespace
