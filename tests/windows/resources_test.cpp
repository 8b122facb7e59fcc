// The resources of a program file: the application manifest asks for version 6 of the common
// controls, which task dialogs need on Windows. (Wine has task dialogs in every version of
// its common controls, so only the request itself can be checked here.)
#include <windows.h>
//
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WindowsProgramResources, ManifestAsksForCommonControlsSix) {
  HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  ASSERT_NE(loaded, nullptr);
  const std::string manifest(static_cast<const char*>(::LockResource(loaded)),
                             ::SizeofResource(nullptr, found));
  const auto dependency = manifest.find("name=\"Microsoft.Windows.Common-Controls\"");
  ASSERT_NE(dependency, std::string::npos);
  EXPECT_NE(manifest.find("version=\"6.0.0.0\"", dependency), std::string::npos);
}

}  // namespace
