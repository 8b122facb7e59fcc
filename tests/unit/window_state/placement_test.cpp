/*
 * Tests the placement rules for restoring and capturing saved window state, with no window system
 * involved. restore_placement turns a SavedWindow, a set of flags, the monitors' work areas, the
 * window's built-in size and a minimum size into a placement whose fields are optional, each left
 * unset when its kind is not to be restored. The table tests and a random test check one rule: a
 * position is kept only where the window overlaps a monitor at the size it will really have, and a
 * size is clamped to a monitor but never below the minimum. capture_state goes the other way, from
 * a window's live state and an optional earlier entry to the entry that gets saved.
 */
#include "placement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace tarp::saved_state {
namespace {

// Every call gets this minimum. It wins even over a monitor smaller than itself, as kTiny is.
constexpr LogicalSize kMinimum{960, 640};

// Sets the current place and the normal place to the same point, as for a window that is neither
// maximised nor full screen. Tests of maximised windows overwrite one of the two afterwards.
SavedWindow at(double x, double y, double width, double height) {
  SavedWindow w;
  w.width = width;
  w.height = height;
  w.x = w.prev_x = x;
  w.y = w.prev_y = y;
  return w;
}

// Work areas: a 1920 × 1080 screen less a 40-pixel panel, with others beside it.
const MonitorArea kPrimary{{0, 0}, {1920, 1040}};
// Begins at x = 1920, where the primary ends, so the two share an edge.
const MonitorArea kRightOfPrimary{{1920, 0}, {2560, 1400}};
// Spans x from -1280 up to 0, the primary's left edge.
const MonitorArea kLeftOfPrimary{{-1280, 0}, {1280, 1024}};
const MonitorArea kLaptop{{0, 0}, {1366, 728}};
// Smaller than kMinimum on both sides.
const MonitorArea kTiny{{0, 0}, {800, 600}};

TEST(RestorePlacement, PositionOnlyWhereAMonitorIsAndSizeClampedToIt) {
  // Its x and y are where it sits maximised; prev_x and prev_y below are its normal place, and
  // that is the position expected back.
  SavedWindow maximised_on_the_right = at(1920, 0, 1600, 1000);
  maximised_on_the_right.maximized = true;
  maximised_on_the_right.prev_x = 2100;
  maximised_on_the_right.prev_y = 200;
  // Its normal place reaches onto the screen only at the saved width.
  SavedWindow maximised_left_of_the_screen = at(0, 0, 3000, 1000);
  maximised_left_of_the_screen.maximized = true;
  maximised_left_of_the_screen.prev_x = -2400;
  maximised_left_of_the_screen.prev_y = 0;

  const struct {
    const char* name;
    SavedWindow saved;
    // An empty list means the monitors are unknown, and then the saved size is kept unclamped.
    std::vector<MonitorArea> monitors;
    // std::nullopt means the window manager places the window. The unplugged case, for one, lies
    // only on the missing right monitor, so its 2400 × 1300 is clamped to the primary's 1920 ×
    // 1040 and given no position.
    std::optional<LogicalPosition> position;
    // Clamped to the monitor, then raised to kMinimum: 1320 × 860 on kLaptop becomes 1320 × 728,
    // while on kTiny the minimum wins and gives 960 × 640.
    LogicalSize size;
  } cases[] = {
      {"on the only monitor",
       at(100, 80, 1000, 700),
       {kPrimary},
       LogicalPosition{100, 80},
       {1000, 700}},
      {"on a second monitor that is still there",
       at(2000, 50, 2400, 1300),
       {kPrimary, kRightOfPrimary},
       LogicalPosition{2000, 50},
       {2400, 1300}},
      {"on a second monitor that was unplugged: placed by the window manager, clamped to the "
       "primary",
       at(2000, 50, 2400, 1300),
       {kPrimary},
       std::nullopt,
       {1920, 1040}},
      {"on a monitor left of the primary",
       at(-1200, 100, 1000, 700),
       {kPrimary, kLeftOfPrimary},
       LogicalPosition{-1200, 100},
       {1000, 700}},
      {"partly past the edge, still on the monitor",
       at(1500, 500, 1000, 700),
       {kPrimary},
       LogicalPosition{1500, 500},
       {1000, 700}},
      {"above every monitor",
       at(100, -2000, 1000, 700),
       {kPrimary, kRightOfPrimary},
       std::nullopt,
       {1000, 700}},
      {"just touching the edge is not on it",
       at(1920, 0, 1000, 700),
       {kPrimary},
       std::nullopt,
       {1000, 700}},
      {"larger than a small screen",
       at(0, 0, 1320, 860),
       {kLaptop},
       LogicalPosition{0, 0},
       {1320, 728}},
      {"a screen smaller than the minimum",
       at(0, 0, 1320, 860),
       {kTiny},
       LogicalPosition{0, 0},
       {960, 640}},
      {"smaller than the minimum",
       at(10, 10, 500, 300),
       {kPrimary},
       LogicalPosition{10, 10},
       {960, 640}},
      {"monitors unknown: no position, no clamp",
       at(100, 80, 3000, 2000),
       {},
       std::nullopt,
       {3000, 2000}},
      {"maximised: its normal place, where it goes back to",
       maximised_on_the_right,
       {kPrimary, kRightOfPrimary},
       LogicalPosition{2100, 200},
       {1600, 1000}},
      // The overlap counts at the size the window will have, not at the saved one.
      {"wider than the screen, reaching onto it only at the saved width",
       at(-3000, 100, 4000, 500),
       {kPrimary},
       std::nullopt,
       {1920, 640}},
      {"taller than the screen, reaching onto it only at the saved height",
       at(100, -2500, 1000, 3000),
       {kPrimary},
       std::nullopt,
       {1000, 1040}},
      {"maximised, its normal place reaching onto the screen only at the saved width",
       maximised_left_of_the_screen,
       {kPrimary},
       std::nullopt,
       {1920, 1000}},
      {"wider than the screen and still on it once narrowed",
       at(-1000, 100, 4000, 500),
       {kPrimary},
       LogicalPosition{-1000, 100},
       {1920, 640}},
      {"raised to the minimum, which reaches onto the screen",
       at(-900, 10, 500, 300),
       {kPrimary},
       LogicalPosition{-900, 10},
       {960, 640}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With kAll the saved size is used. The built-in {1320, 860} counts only when the size is not
    // restored.
    auto placement =
        restore_placement(c.saved, WindowStateFlags::kAll, c.monitors, {1320, 860}, kMinimum);
    EXPECT_EQ(placement.position, c.position);
    // kAll includes the size, so inner_size must be set before it is dereferenced.
    ASSERT_TRUE(placement.inner_size);
    EXPECT_EQ(*placement.inner_size, c.size);
  }
}

// The area that a window of `size` at `at` has on `monitor`.
double overlap(const MonitorArea& monitor, LogicalPosition at, LogicalSize size) {
  const double width = std::min(at.x + size.width, monitor.position.x + monitor.size.width) -
                       std::max(at.x, monitor.position.x);
  const double height = std::min(at.y + size.height, monitor.position.y + monitor.size.height) -
                        std::max(at.y, monitor.position.y);
  // Zero or less on either axis means no overlap. Returning 0 keeps two negative spans from
  // multiplying into a positive area.
  return width > 0 && height > 0 ? width * height : 0;
}

// Any saved window on any layout of one to three monitors: a window given a position lies on a
// monitor, with the size it is given, and fits that monitor; one placed by the window manager
// fits the primary; no window is below the minimum.
TEST(RestorePlacement, EveryRestoredWindowOverlapsAMonitorAtItsOwnSize) {
  // A fresh seed each run, traced so that a failure can be replayed by fixing it.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Rounds to whole pixels.
  const auto uniform = [&](double low, double high) {
    return std::round(std::uniform_real_distribution<double>(low, high)(random));
  };
  for (int round = 0; round < 20000; ++round) {
    // One to three monitors, which may overlap one another. Some are smaller than the minimum,
    // since widths start at 640 and heights at 480.
    std::vector<MonitorArea> monitors(std::uniform_int_distribution<int>(1, 3)(random));
    for (auto& monitor : monitors) {
      monitor = {{uniform(-4000, 4000), uniform(-3000, 3000)},
                 {uniform(640, 4000), uniform(480, 2400)}};
    }
    // Sizes start at 1, far below the minimum, so raising to the minimum is exercised.
    SavedWindow saved =
        at(uniform(-6000, 6000), uniform(-5000, 5000), uniform(1, 8000), uniform(1, 6000));
    // Round 0 is both maximised and full screen.
    saved.maximized = round % 3 == 0;
    saved.fullscreen = round % 7 == 0;
    // For these windows the current place is drawn apart from the normal place that at() set, so
    // the two can differ.
    if (saved.maximized || saved.fullscreen) {
      saved.x = uniform(-6000, 6000);
      saved.y = uniform(-5000, 5000);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const auto placement =
        restore_placement(saved, WindowStateFlags::kAll, monitors, {1320, 860}, kMinimum);
    ASSERT_TRUE(placement.inner_size);
    const LogicalSize size = *placement.inner_size;
    // The size lies between the minimum and the larger of the saved size and the minimum:
    // restoring never enlarges a window except up to the minimum.
    ASSERT_GE(size.width, kMinimum.width);
    ASSERT_GE(size.height, kMinimum.height);
    ASSERT_LE(size.width, std::max(saved.width, kMinimum.width));
    ASSERT_LE(size.height, std::max(saved.height, kMinimum.height));
    // A monitor smaller than the minimum still fits a window of minimum size.
    const auto fits = [&](const MonitorArea& m) {
      return size.width <= std::max(m.size.width, kMinimum.width) &&
             size.height <= std::max(m.size.height, kMinimum.height);
    };
    // A window left to the window manager must fit the first monitor, which is taken as the
    // primary.
    if (!placement.position) {
      ASSERT_TRUE(fits(monitors.front()));
      continue;
    }
    // A window given a position must overlap a monitor at its restored size and fit that same
    // monitor, which need not be the primary.
    const auto on = std::find_if(monitors.begin(), monitors.end(), [&](const MonitorArea& m) {
      return overlap(m, *placement.position, size) > 0 && fits(m);
    });
    ASSERT_NE(on, monitors.end()) << "placed at " << placement.position->x << ","
                                  << placement.position->y << " with " << size.width << " × "
                                  << size.height << ", off every monitor it fits";
  }
}

TEST(RestorePlacement, OnlyTheKindsInTheFlagsApply) {
  // Every kind is set away from its default, so each one that comes through can be seen.
  SavedWindow saved = at(100, 80, 1000, 700);
  saved.maximized = true;
  saved.fullscreen = true;
  saved.decorated = false;
  saved.visible = false;

  // Whether each optional field of the placement is set.
  struct Expected {
    bool size, position, maximized, fullscreen, decorated;
  };
  const struct {
    const char* name;
    WindowStateFlags flags;
    Expected expected;
  } cases[] = {
      {"all", WindowStateFlags::kAll, {true, true, true, true, true}},
      {"none", WindowStateFlags::kNone, {false, false, false, false, false}},
      {"size", WindowStateFlags::kSize, {true, false, false, false, false}},
      {"position", WindowStateFlags::kPosition, {false, true, false, false, false}},
      {"maximised", WindowStateFlags::kMaximized, {false, false, true, false, false}},
      {"full screen", WindowStateFlags::kFullscreen, {false, false, false, true, false}},
      {"decorations", WindowStateFlags::kDecorations, {false, false, false, false, true}},
      // A window never comes back hidden: visibility is saved but not restored.
      {"visible", WindowStateFlags::kVisible, {false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A single primary on which the saved 1000 × 700 at 100, 80 lies, so kPosition alone does give
    // a position.
    const std::vector<MonitorArea> monitors{kPrimary};
    auto placement = restore_placement(saved, c.flags, monitors, {1320, 860}, kMinimum);
    EXPECT_EQ(placement.inner_size.has_value(), c.expected.size);
    EXPECT_EQ(placement.position.has_value(), c.expected.position);
    EXPECT_EQ(placement.maximized.has_value(), c.expected.maximized);
    EXPECT_EQ(placement.fullscreen.has_value(), c.expected.fullscreen);
    EXPECT_EQ(placement.decorated.has_value(), c.expected.decorated);
    if (c.expected.maximized) {
      // The value comes from the saved entry, not only the presence of the field.
      EXPECT_TRUE(*placement.maximized);
    }
    if (c.expected.decorated) {
      EXPECT_FALSE(*placement.decorated);
    }
  }
}

TEST(RestorePlacement, WithoutTheSizeTheWindowsOwnSizeDecidesWhereItLies) {
  // The saved 400 × 300 at x = -1000 would lie off the screen; the window keeps its own
  // 1320 × 860, which reaches onto it from there.
  const std::vector<MonitorArea> monitors{kPrimary};
  // Only the position is restored. At the built-in width the window runs from -1000 to 320, onto
  // the primary, where the saved 400 would end at -600.
  auto placement = restore_placement(at(-1000, 10, 400, 300), WindowStateFlags::kPosition, monitors,
                                     {1320, 860}, kMinimum);
  EXPECT_EQ(placement.position, (LogicalPosition{-1000, 10}));
  EXPECT_FALSE(placement.inner_size);
}

// A live window state, 1000 × 700, at `position`, with `normal` as the place that unmaximising
// goes back to.
WindowState shown(LogicalPosition position, LogicalPosition normal) {
  WindowState s;
  s.inner_size = {1000, 700};
  s.position = position;
  s.normal_position = normal;
  return s;
}

TEST(CaptureState, PositionsOfNormalMaximisedAndMinimisedWindows) {
  WindowState normal = shown({10, 20}, {10, 20});
  WindowState maximised = shown({0, 0}, {300, 200});
  maximised.maximized = true;
  WindowState full_screen = shown({1920, 0}, {2100, 50});
  full_screen.fullscreen = true;
  // Some systems park a minimised window far away; its place is still its normal one.
  WindowState minimised = shown({-32000, -32000}, {300, 200});
  minimised.minimized = true;

  const struct {
    const char* name;
    WindowState state;
    // x and y come from the current position, except for a minimised window, which takes its
    // normal place; prev_x and prev_y always come from the normal position.
    double x, y, prev_x, prev_y;
  } cases[] = {
      {"normal", normal, 10, 20, 10, 20},
      {"maximised", maximised, 0, 0, 300, 200},
      {"full screen", full_screen, 1920, 0, 2100, 50},
      {"minimised", minimised, 300, 200, 300, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No earlier entry, and every kind is captured.
    auto saved = capture_state(c.state, std::nullopt, WindowStateFlags::kAll);
    EXPECT_EQ(saved.width, 1000);
    EXPECT_EQ(saved.height, 700);
    EXPECT_EQ(saved.x, c.x);
    EXPECT_EQ(saved.y, c.y);
    EXPECT_EQ(saved.prev_x, c.prev_x);
    EXPECT_EQ(saved.prev_y, c.prev_y);
    EXPECT_EQ(saved.maximized, c.state.maximized);
    EXPECT_EQ(saved.fullscreen, c.state.fullscreen);
  }
}

TEST(CaptureState, KindsOutsideTheFlagsKeepTheEarlierEntry) {
  // Differs from `now` in size, position, maximised and decorations, so it shows which side each
  // field came from.
  SavedWindow before = at(500, 400, 1111, 777);
  before.maximized = true;
  before.decorated = false;
  WindowState now = shown({10, 20}, {10, 20});

  // Only the size comes from the window; position, maximised and decorations stay as in `before`.
  auto sized = capture_state(now, before, WindowStateFlags::kSize);
  EXPECT_EQ(sized.width, 1000);
  EXPECT_EQ(sized.x, 500);
  EXPECT_EQ(sized.prev_y, 400);
  EXPECT_TRUE(sized.maximized);
  EXPECT_FALSE(sized.decorated);

  // Only the position comes from the window; the size stays 1111 from `before`.
  auto placed = capture_state(now, before, WindowStateFlags::kPosition);
  EXPECT_EQ(placed.width, 1111);
  EXPECT_EQ(placed.x, 10);

  // Without an earlier entry the window's own values fill every field.
  auto first = capture_state(now, std::nullopt, WindowStateFlags::kNone);
  EXPECT_EQ(first.width, 1000);
  EXPECT_EQ(first.x, 10);
  // These are the defaults of a WindowState from shown(), which sets neither field.
  EXPECT_FALSE(first.maximized);
  EXPECT_TRUE(first.decorated);
}

}  // namespace
}  // namespace tarp::saved_state
