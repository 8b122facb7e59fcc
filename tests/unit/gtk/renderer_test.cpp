/*
 * Tests two parts of renderer selection. renderer_setting takes a predicate that says whether an
 * environment variable is set, plus whether a render node exists, and returns an optional
 * name/value setting. has_render_node looks for a render node entry in a given folder. The
 * RenderNodeTest fixture builds fake device folders for it under a per-process temporary
 * directory.
 */
#include "renderer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarp::gtk::has_render_node;
using tarp::gtk::renderer_setting;

// A setting is expected only when there is no render node and none of the listed WebKit rendering
// variables is set, so a choice the user made in the environment is left alone. An unrelated
// WEBKIT_ variable does not count. The one setting produced is WEBKIT_DISABLE_DMABUF_RENDERER=1.
TEST(RendererSetting, SharedMemoryOnlyWithoutRenderNodeAndWithoutUserChoice) {
  struct Row {
    const char* name;
    bool render_node;
    std::set<std::string> set_variables;
    bool expect_setting;
  } rows[] = {
      {"no render node, nothing chosen", false, {}, true},
      {"unrelated WebKit variable", false, {"WEBKIT_INSPECTOR_SERVER"}, true},
      {"render node keeps the default", true, {}, false},
      {"user disabled the DMA-BUF renderer himself",
       false,
       {"WEBKIT_DISABLE_DMABUF_RENDERER"},
       false},
      {"user forces the DMA-BUF renderer", false, {"WEBKIT_FORCE_DMABUF_RENDERER"}, false},
      {"user forces shared memory buffers", false, {"WEBKIT_DMABUF_RENDERER_FORCE_SHM"}, false},
      {"user forces compositing", false, {"WEBKIT_FORCE_COMPOSITING_MODE"}, false},
      {"user names a render device", false, {"WEBKIT_WEB_RENDER_DEVICE_FILE"}, false},
  };
  for (const Row& row : rows) {
    // The lambda stands in for the environment lookup and answers from the row's set of variable
    // names.
    const auto setting = renderer_setting(
        [&](std::string_view name) { return row.set_variables.count(std::string(name)) > 0; },
        row.render_node);
    ASSERT_EQ(setting.has_value(), row.expect_setting) << row.name;
    if (setting) {
      EXPECT_EQ(setting->name, "WEBKIT_DISABLE_DMABUF_RENDERER") << row.name;
      EXPECT_EQ(setting->value, "1") << row.name;
    }
  }
}

class RenderNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps concurrent runs of the test program apart, and remove_all
    // clears anything a previous run left behind.
    root_ = fs::temp_directory_path() / ("tolvaren-dri-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path folder_with(const std::string& name, const std::vector<std::string>& entries) {
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    // Each entry becomes a one-byte regular file, because has_render_node is only shown names, not
    // real devices.
    for (const auto& entry : entries) std::ofstream(folder / entry).put('\0');
    return folder;
  }

  fs::path root_;
};

// A render node needs the "renderD" prefix followed by more characters, so "renderD" alone does
// not count. A card node does not count either, and a missing folder gives false rather than an
// error.
TEST_F(RenderNodeTest, FindsOnlyRenderNodes) {
  EXPECT_TRUE(has_render_node(folder_with("gpu", {"card0", "renderD128"})));
  EXPECT_FALSE(has_render_node(folder_with("card-only", {"card0", "by-path"})));
  EXPECT_FALSE(has_render_node(folder_with("bare-prefix", {"renderD"})));
  EXPECT_FALSE(has_render_node(folder_with("empty", {})));
  EXPECT_FALSE(has_render_node(root_ / "missing"));
}

}  // namespace
