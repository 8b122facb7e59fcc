/*
 * Converts between the window-state file's JSON text and SavedWindows using nlohmann::json. The
 * two field tables drive both reading and writing, so every listed field is required on read and
 * always written. parse_state_file never throws on bad text: it records a sentence for each
 * problem and keeps every well-formed entry. format_state_file writes numbers rounded to whole
 * units.
 */
#include "state_file.hpp"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

namespace tarp::saved_state {
namespace {

// Sizes and positions beyond these are no real window's, and would not fit the toolkits'
// integer coordinates.
constexpr double kMaxSize = 100000;
// Reading rejects values beyond these bounds; both bounds are inclusive.
constexpr double kMaxOffset = 1000000;

struct NumberField {
  const char* key;
  double SavedWindow::*member;
  double min;
  double max;
};
// Fields are checked in this order, and the first bad one is the one reported.
constexpr std::array<NumberField, 6> kNumbers = {{
    {"width", &SavedWindow::width, 1, kMaxSize},
    {"height", &SavedWindow::height, 1, kMaxSize},
    {"x", &SavedWindow::x, -kMaxOffset, kMaxOffset},
    {"y", &SavedWindow::y, -kMaxOffset, kMaxOffset},
    {"prev_x", &SavedWindow::prev_x, -kMaxOffset, kMaxOffset},
    {"prev_y", &SavedWindow::prev_y, -kMaxOffset, kMaxOffset},
}};

struct FlagField {
  const char* key;
  bool SavedWindow::*member;
};
constexpr std::array<FlagField, 4> kFlags = {{
    {"maximized", &SavedWindow::maximized},
    {"visible", &SavedWindow::visible},
    {"decorated", &SavedWindow::decorated},
    {"fullscreen", &SavedWindow::fullscreen},
}};

// The entry, or what is wrong with it.
std::optional<SavedWindow> read_entry(const nlohmann::json& value, std::string& why) {
  if (!value.is_object()) {
    why = "is not an object";
    return std::nullopt;
  }
  SavedWindow saved;
  for (const auto& field : kNumbers) {
    auto found = value.find(field.key);
    // A missing key, or a value such as a string or a boolean, fails the entry; integers and
    // decimals both count as numbers.
    if (found == value.end() || !found->is_number()) {
      why = std::string("has no number \"") + field.key + "\"";
      return std::nullopt;
    }
    const double number = found->get<double>();
    // With these bounds, a width of 0 or 100001 is refused and a width of 100000 is accepted.
    if (!std::isfinite(number) || number < field.min || number > field.max) {
      why = std::string("has \"") + field.key + "\" out of range";
      return std::nullopt;
    }
    saved.*field.member = number;
  }
  for (const auto& field : kFlags) {
    auto found = value.find(field.key);
    if (found == value.end() || !found->is_boolean()) {
      why = std::string("has no true or false \"") + field.key + "\"";
      return std::nullopt;
    }
    saved.*field.member = found->get<bool>();
  }
  return saved;
}

}  // namespace

ParsedStateFile parse_state_file(std::string_view text) {
  ParsedStateFile parsed;
  // Text of only whitespace is reported as empty rather than as invalid JSON.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    parsed.problems.emplace_back("the file is empty");
    return parsed;
  }
  // With exceptions off, invalid text yields a discarded value instead of throwing.
  auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    parsed.problems.emplace_back("the file is not JSON");
    return parsed;
  }
  if (!document.is_object()) {
    parsed.problems.emplace_back("the file does not hold a JSON object");
    return parsed;
  }
  // A malformed entry is dropped and noted, while the other labels are still read.
  for (const auto& [label, value] : document.items()) {
    std::string why;
    if (auto saved = read_entry(value, why)) {
      parsed.windows.emplace(label, *saved);
    } else {
      parsed.problems.push_back("the entry of \"" + label + "\" " + why);
    }
  }
  return parsed;
}

std::string format_state_file(const SavedWindows& windows) {
  auto document = nlohmann::json::object();
  for (const auto& [label, saved] : windows) {
    auto entry = nlohmann::json::object();
    // Whole logical units, as the toolkits place windows.
    for (const auto& field : kNumbers) {
      // llround rounds halves away from zero: 10.5 becomes 11 and -10.5 becomes -11.
      entry[field.key] = static_cast<std::int64_t>(std::llround(saved.*field.member));
    }
    for (const auto& field : kFlags) entry[field.key] = saved.*field.member;
    document[label] = std::move(entry);
  }
  // The error handler replaces invalid UTF-8 in labels with U+FFFD instead of throwing, and the
  // output is indented by two spaces.
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace tarp::saved_state
