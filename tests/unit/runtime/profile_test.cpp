// Where the web view's profile lies and how its folders are made.
#include "profile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using tarp::detail::make_private_folder;
using tarp::detail::web_profile_paths;

// Each case supplies its own environment through the lookup callback, so no real variable is read
// or changed. XDG_DATA_HOME and XDG_CACHE_HOME count only when absolute, and "/c/" yields "/c/..."
// with no doubled slash. Otherwise HOME's .local/share and .cache are used. Both paths come out
// empty when no base exists or the identifier is empty, "..", or holds a slash.
TEST(WebProfile, FoldersFollowTheXdgRules) {
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    const char* identifier;
    const char* data;  // Empty: an ephemeral profile.
    const char* cache;
  } cases[] = {
      {"both variables",
       {{"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c/"}, {"HOME", "/h"}},
       "vn.tolvaren.desktop",
       "/d/vn.tolvaren.desktop",
       "/c/vn.tolvaren.desktop"},
      {"unset: the home's folders",
       {{"HOME", "/h"}},
       "vn.tolvaren.desktop",
       "/h/.local/share/vn.tolvaren.desktop",
       "/h/.cache/vn.tolvaren.desktop"},
      {"empty and relative values are ignored",
       {{"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", "cache"}, {"HOME", "/h/"}},
       "vn.tolvaren.desktop",
       "/h/.local/share/vn.tolvaren.desktop",
       "/h/.cache/vn.tolvaren.desktop"},
      {"no home and no variables", {}, "vn.tolvaren.desktop", "", ""},
      {"identifier with a folder part", {{"HOME", "/h"}}, "../evil", "", ""},
      {"identifier dot-dot", {{"HOME", "/h"}}, "..", "", ""},
      {"empty identifier", {{"HOME", "/h"}}, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Maps a variable name to its value in the case's map and returns nullptr for a missing name;
    // the pointer stays valid because c.env outlives the call.
    const auto profile = web_profile_paths(c.identifier, [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(profile.data, c.data);
    EXPECT_EQ(profile.cache, c.cache);
  }
}

// Each test gets a fresh folder from mkdtemp, removed with all its contents afterwards. mode_of
// uses lstat, so a symlink's own mode is read rather than its target's.
class PrivateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tolvaren-profile-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  static unsigned mode_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits, so a private folder compares equal to 0700.
    return info.st_mode & 07777;
  }
  std::string root_;
};

TEST_F(PrivateFolder, MakesTheFolderAndItsParentsPrivate) {
  const std::string folder = root_ + "/share/vn.tolvaren.desktop";
  ASSERT_TRUE(make_private_folder(folder).ok());
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(root_ + "/share"), 0700u);
  // Again: nothing to do, still fine.
  EXPECT_TRUE(make_private_folder(folder).ok());
}

TEST_F(PrivateFolder, TightensAFolderOpenToOthers) {
  const std::string folder = root_ + "/open";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  // chmod after mkdir because the process umask can strip bits from the mode given to mkdir; the
  // folder must really be 0777 before the check.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  ASSERT_TRUE(make_private_folder(folder).ok());
  EXPECT_EQ(mode_of(folder), 0700u);
}

TEST_F(PrivateFolder, RefusesALinkOrAFileInItsPlace) {
  const std::string elsewhere = root_ + "/elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
  const std::string link = root_ + "/link";
  ASSERT_EQ(::symlink(elsewhere.c_str(), link.c_str()), 0);
  auto through_link = make_private_folder(link);
  ASSERT_FALSE(through_link.ok());
  EXPECT_NE(through_link.error().message.find(link), std::string::npos);
  EXPECT_EQ(mode_of(elsewhere), 0755u);  // The link's target is left alone.

  const std::string file = root_ + "/file";
  std::ofstream(file) << "x";
  EXPECT_FALSE(make_private_folder(file).ok());
  EXPECT_FALSE(make_private_folder("relative/folder").ok());
}

}  // namespace
