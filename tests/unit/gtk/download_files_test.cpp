// The file of each download: its name, a file of its own, and whether it is complete.
#include "download_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using tarp::gtk::body_complete;
using tarp::gtk::candidate_file_name;
using tarp::gtk::download_file_name;
using tarp::gtk::reserve_download_file;

// Checks byte structure only. The lead byte sets the length: 0xE1 >> 4 is 14, so three bytes. Each
// following byte must have the form 10xxxxxx, and a sequence that runs past the end fails.
bool valid_utf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Only the last path component is kept. A name that reduces to nothing, "." or ".." becomes
// "download", so "a/.." gives "download".
TEST(DownloadFileName, KeepsOnlyAPlainName) {
  const struct {
    const char* suggested;
    const char* name;
  } rows[] = {
      {"bai-tap.pdf", "bai-tap.pdf"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"folder/", "folder"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"a/..", "download"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(download_file_name(row.suggested), row.name) << row.suggested;
  }
}

// The number goes before the last extension as " (n)". A leading dot, or an extension too long to
// count as one, leaves the whole name as the stem. When max is small the stem is cut and the
// extension and number are kept. For "abcdefghij.pdf" with n=12 and max 12, ".pdf" and " (12)"
// take 9 bytes, leaving "abc".
TEST(DownloadFileName, CandidatesAreNumberedAndFitTheirLimit) {
  const std::string vietnamese = "Bài tập tiếng Việt ";  // Multi-byte letters.
  std::string long_name;
  for (int i = 0; i < 30; ++i) long_name += vietnamese;
  long_name += ".pdf";
  const struct {
    const char* name;
    std::string input;
    unsigned n;
    std::size_t max;
    std::string expected;  // Empty: only the properties below are checked.
  } rows[] = {
      {"first candidate", "bai-tap.pdf", 0, 244, "bai-tap.pdf"},
      {"numbered", "bai-tap.pdf", 3, 244, "bai-tap (3).pdf"},
      {"no extension", "README", 1, 244, "README (1)"},
      {"dot file has no extension", ".profile", 2, 244, ".profile (2)"},
      {"double extension keeps the last", "data.tar.gz", 1, 244, "data.tar (1).gz"},
      {"overlong extension is part of the stem", "x.abcdefghijklmnopqrstuvwxyz", 1, 244,
       "x.abcdefghijklmnopqrstuvwxyz (1)"},
      {"shortened, extension kept", "abcdefghij.pdf", 0, 8, "abcd.pdf"},
      {"shortened with its number", "abcdefghij.pdf", 12, 12, "abc (12).pdf"},
      {"long UTF-8 name", long_name, 0, 244, ""},
      {"long UTF-8 name, numbered", long_name, 9999, 244, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string got = candidate_file_name(row.input, row.n, row.max);
    if (!row.expected.empty()) {
      EXPECT_EQ(got, row.expected);
    }
    EXPECT_LE(got.size(), row.max);
    EXPECT_TRUE(valid_utf8(got)) << got;
    // For the long name, the suffix must survive and the result must stay within 8 bytes of the
    // limit.
    if (row.input == long_name) {
      EXPECT_TRUE(got.ends_with(row.n ? " (" + std::to_string(row.n) + ").pdf" : ".pdf")) << got;
      EXPECT_GT(got.size(), row.max - 8);  // Cut only as far as needed.
    }
  }
}

// With no coding, or identity matched regardless of case, the body is complete when received
// equals announced or when no length (0) was announced. With any other coding it counts as
// complete whatever the lengths.
TEST(DownloadComplete, JudgesTheLengthOnlyWithoutAContentCoding) {
  const struct {
    const char* name;
    const char* encoding;
    std::uint64_t announced, received;
    bool complete;
  } rows[] = {
      {"whole", "", 1000, 1000, true},
      {"cut short", "", 1000, 999, false},
      {"no length announced", "", 0, 5, true},
      {"identity coding counts as none", "Identity", 1000, 10, false},
      // An encoded length says nothing of the decoded bytes: more or fewer are both fine.
      {"gzip, decoded longer", "gzip", 1000, 5000, true},
      {"gzip, decoded shorter", "gzip", 1000, 990, true},
      {"br", "br", 10, 1, true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(body_complete(row.encoding, row.announced, row.received), row.complete) << row.name;
  }
}

// Each test gets a fresh temporary folder, which is removed with everything in it afterwards.
class DownloadFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tolvaren-downloads-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder_;
};

// Concurrent reservations of one name must each create a distinct file, giving the plain name and
// (1) through (4).
TEST_F(DownloadFolder, EachReservationIsAFileOfItsOwn) {
  // Five downloads of one name choosing their files at the same time.
  std::vector<std::string> paths;
  std::mutex mutex;
  std::vector<std::thread> threads;
  for (int i = 0; i < 5; ++i) {
    threads.emplace_back([&] {
      auto reserved = reserve_download_file(folder_, "bai-tap.pdf");
      std::lock_guard lock(mutex);
      paths.push_back(reserved.ok() ? reserved.value() : "error: " + reserved.error().message);
    });
  }
  for (auto& thread : threads) thread.join();
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths,
            (std::vector<std::string>{folder_ + "/bai-tap (1).pdf", folder_ + "/bai-tap (2).pdf",
                                      folder_ + "/bai-tap (3).pdf", folder_ + "/bai-tap (4).pdf",
                                      folder_ + "/bai-tap.pdf"}));
  for (const auto& path : paths) EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
}

// Existing links, dangling or not, hold their names and are left untouched. The reservation moves
// on to (3), does not create the dangling target, and does not write through to the outside file.
// A link with the engine's temporary name also blocks its candidate.
TEST_F(DownloadFolder, LinksInTheFolderAreSkippedNotFollowed) {
  const std::string outside = folder_ + "-outside";
  std::ofstream(outside) << "giu nguyen";
  ASSERT_EQ(::symlink(outside.c_str(), (folder_ + "/bai-tap.pdf").c_str()), 0);
  ASSERT_EQ(::symlink((folder_ + "/nowhere").c_str(), (folder_ + "/bai-tap (1).pdf").c_str()), 0);
  // A link where the engine would put its temporary file.
  ASSERT_EQ(::symlink(outside.c_str(), (folder_ + "/bai-tap (2).pdf.wkdownload").c_str()), 0);
  auto reserved = reserve_download_file(folder_, "bai-tap.pdf");
  ASSERT_TRUE(reserved.ok()) << reserved.error().message;
  EXPECT_EQ(reserved.value(), folder_ + "/bai-tap (3).pdf");
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/nowhere"));
  std::ifstream in(outside);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "giu nguyen");
  std::filesystem::remove(outside);
}

// The reserved name leaves room for the engine's suffix, so the temporary file beside it can still
// be created.
TEST_F(DownloadFolder, LongNamesFitWithTheEngineSuffix) {
  std::string name;
  for (int i = 0; i < 40; ++i) name += "Bài tập ";
  name += ".pdf";
  auto reserved = reserve_download_file(folder_, name);
  ASSERT_TRUE(reserved.ok()) << reserved.error().message;
  const std::string file = std::filesystem::path(reserved.value()).filename().string();
  EXPECT_TRUE(file.ends_with(".pdf"));
  EXPECT_TRUE(valid_utf8(file));
  // The engine's temporary file beside it can be made too.
  std::ofstream temporary(reserved.value() + std::string(tarp::gtk::kEngineTemporarySuffix));
  EXPECT_TRUE(temporary.good());
}

// The error's kind carries the errno; a missing folder gives ENOENT.
TEST_F(DownloadFolder, AFolderThatCannotBeWrittenIsAnError) {
  auto reserved = reserve_download_file(folder_ + "/missing", "bai-tap.pdf");
  ASSERT_FALSE(reserved.ok());
  EXPECT_EQ(reserved.error().kind, ENOENT);
}

}  // namespace
