/*
 * Checks the window-state text format in both directions. format_state_file turns a map of labels
 * to SavedWindow into JSON text, and parse_state_file turns text back into windows plus a list of
 * problem messages. The tests fix the stored shape: one object per label, ten keys and whole
 * numbers. They also fix the rounding of fractional sizes, the exact message for a file that
 * cannot be used at all, and that a bad entry costs only its own label. nlohmann::json reads the
 * written text separately from the parser under test.
 */
#include "state_file.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tarp::saved_state {
namespace {

// Sets all ten fields to distinct values, so the round trip fails if any field is dropped or
// swapped. prev_x is negative so that signed whole numbers are checked too.
SavedWindow maximised_main() {
  SavedWindow w;
  w.width = 1100;
  w.height = 700;
  w.x = 0;
  w.y = 0;
  w.prev_x = -40;
  w.prev_y = 120;
  w.maximized = true;
  w.visible = true;
  w.decorated = false;
  w.fullscreen = false;
  return w;
}

TEST(StateFile, RoundTripKeepsEveryLabelAndValue) {
  SavedWindows windows;
  windows["main"] = maximised_main();
  // Fields not set here keep SavedWindow's defaults, and the comparison below is of whole structs,
  // so those defaults must survive formatting as well.
  SavedWindow second;
  second.width = 960;
  second.height = 640;
  second.x = 2000;
  second.y = 30;
  second.prev_x = 2000;
  second.prev_y = 30;
  second.visible = false;
  second.fullscreen = true;
  windows["tolvaren-1"] = second;

  const std::string text = format_state_file(windows);
  auto parsed = parse_state_file(text);
  // problems.front() sits only in the failure message, which gtest builds only when the
  // expectation fails, so it is never read from an empty vector.
  EXPECT_TRUE(parsed.problems.empty()) << parsed.problems.front();
  EXPECT_EQ(parsed.windows, windows);

  // The stored format: an object of labels, each with exactly the ten keys, whole numbers.
  auto json = nlohmann::json::parse(text);
  ASSERT_TRUE(json.is_object());
  EXPECT_EQ(json.size(), 2u);
  const auto& main = json["main"];
  EXPECT_EQ(main.size(), 10u);
  for (const char* key : {"width", "height", "x", "y", "prev_x", "prev_y"}) {
    EXPECT_TRUE(main[key].is_number_integer()) << key;
  }
  for (const char* key : {"maximized", "visible", "decorated", "fullscreen"}) {
    EXPECT_TRUE(main[key].is_boolean()) << key;
  }
  // A negative number must come back as the same signed integer.
  EXPECT_EQ(main["prev_x"], -40);
}

TEST(StateFile, FractionalUnitsAreReadAndWrittenRounded) {
  auto parsed = parse_state_file(
      R"({"main":{"width":1320.4,"height":859.6,"x":10.5,"y":0,"prev_x":10.5,"prev_y":0,)"
      R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false}})");
  ASSERT_EQ(parsed.windows.count("main"), 1u);
  // Parsing keeps the fraction, so 1320.4 is still 1320.4 in memory.
  EXPECT_DOUBLE_EQ(parsed.windows["main"].width, 1320.4);
  auto json = nlohmann::json::parse(format_state_file(parsed.windows));
  // Only formatting rounds to the nearest whole number: 1320.4 is written as 1320 and 859.6 as
  // 860.
  EXPECT_EQ(json["main"]["width"], 1320);
  EXPECT_EQ(json["main"]["height"], 860);
}

TEST(StateFile, UnreadableFilesHoldNoStateAndSayWhy) {
  const struct {
    const char* name;
    std::string text;
    const char* problem;
  } cases[] = {
      {"empty", "", "the file is empty"},
      {"only blanks", " \n\t", "the file is empty"},
      {"cut short by a crash", R"({"main":{"width":1320,"hei)", "the file is not JSON"},
      {"not JSON", "width=1320", "the file is not JSON"},
      {"zeros of a write the disk lost", std::string(64, '\0'), "the file is not JSON"},
      {"an array", "[1, 2]", "the file does not hold a JSON object"},
      {"a string", "\"main\"", "the file does not hold a JSON object"},
      {"null", "null", "the file does not hold a JSON object"},
  };
  // Each case must give no windows and exactly one problem. Blank-only text counts as empty rather
  // than as bad JSON, and valid JSON that is not an object has its own message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_state_file(c.text);
    EXPECT_TRUE(parsed.windows.empty());
    ASSERT_EQ(parsed.problems.size(), 1u);
    EXPECT_EQ(parsed.problems[0], c.problem);
  }
}

TEST(StateFile, AnEntryOfTheWrongShapeCostsOnlyItsLabel) {
  const std::string good =
      R"({"width":1000,"height":700,"x":5,"y":6,"prev_x":5,"prev_y":6,)"
      R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false})";
  const struct {
    const char* name;
    std::string entry;
    const char* problem;
  } cases[] = {
      {"not an object", "[1000, 700]", "is not an object"},
      {"size missing", R"({"x":1,"y":2})", "has no number \"width\""},
      {"size as text", R"({"width":"1000","height":700})", "has no number \"width\""},
      {"prev_y missing", R"({"width":1000,"height":700,"x":5,"y":6,"prev_x":5,"maximized":false})",
       "has no number \"prev_y\""},
      {"zero width",
       R"({"width":0,"height":700,"x":5,"y":6,"prev_x":5,"prev_y":6,"maximized":false,)"
       R"("visible":true,"decorated":true,"fullscreen":false})",
       "has \"width\" out of range"},
      {"position far beyond any screen",
       R"({"width":1000,"height":700,"x":1e300,"y":6,"prev_x":5,"prev_y":6,"maximized":false,)"
       R"("visible":true,"decorated":true,"fullscreen":false})",
       "has \"x\" out of range"},
      {"flag as a number",
       R"({"width":1000,"height":700,"x":5,"y":6,"prev_x":5,"prev_y":6,"maximized":1,)"
       R"("visible":true,"decorated":true,"fullscreen":false})",
       "has no true or false \"maximized\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds {"main":good,"tolvaren-1":entry}. The good label must survive, and the single problem
    // names the bad label. Only the first failing key is reported: {"x":1,"y":2} lacks both width
    // and height but names only width, and a width given as text counts as missing.
    auto parsed = parse_state_file(R"({"main":)" + good + R"(,"tolvaren-1":)" + c.entry + "}");
    EXPECT_EQ(parsed.windows.count("main"), 1u);
    EXPECT_EQ(parsed.windows.count("tolvaren-1"), 0u);
    ASSERT_EQ(parsed.problems.size(), 1u);
    EXPECT_EQ(parsed.problems[0], std::string("the entry of \"tolvaren-1\" ") + c.problem);
  }
}

// An extra key such as "monitor" adds no problem and does not cost the entry.
TEST(StateFile, UnknownKeysOfAnEntryAreIgnored) {
  auto parsed = parse_state_file(
      R"({"main":{"width":1000,"height":700,"x":5,"y":6,"prev_x":5,"prev_y":6,"maximized":false,)"
      R"("visible":true,"decorated":true,"fullscreen":false,"monitor":"HDMI-1"}})");
  EXPECT_TRUE(parsed.problems.empty());
  EXPECT_EQ(parsed.windows.count("main"), 1u);
}

}  // namespace
}  // namespace tarp::saved_state
