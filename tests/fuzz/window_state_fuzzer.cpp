// The window-state file reader on any text. Every entry it reads is in range; written out and
// read again, it gives the same labels with the positions and sizes in whole units and nothing
// refused; and a file this program wrote reads back to exactly what it holds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "state_file.hpp"

using tarp::saved_state::format_state_file;
using tarp::saved_state::parse_state_file;
using tarp::saved_state::SavedWindow;
using tarp::saved_state::SavedWindows;
using tolvaren::fuzz::require;

namespace {

SavedWindow in_whole_units(SavedWindow saved) {
  for (double* number :
       {&saved.width, &saved.height, &saved.x, &saved.y, &saved.prev_x, &saved.prev_y}) {
    *number = static_cast<double>(std::llround(*number));
  }
  return saved;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto first = parse_state_file(tolvaren::fuzz::as_text(data, size));
  for (const auto& [label, saved] : first.windows) {
    require(std::isfinite(saved.width) && saved.width >= 1 && std::isfinite(saved.height) &&
                saved.height >= 1,
            "a read entry has a real size", label);
  }
  const std::string written = format_state_file(first.windows);
  const auto second = parse_state_file(written);
  require(second.problems.empty(), "a written file reads without problems", written);
  require(second.windows.size() == first.windows.size(), "every entry is written", written);
  for (const auto& [label, saved] : first.windows) {
    const auto found = second.windows.find(label);
    require(found != second.windows.end(), "each label comes back", label);
    require(found->second == in_whole_units(saved), "each entry comes back, in whole units",
            written);
  }
  // Once in whole units, writing and reading again changes nothing, down to the text.
  const auto third = parse_state_file(format_state_file(second.windows));
  require(third.problems.empty() && third.windows == second.windows,
          "a file this program wrote reads back to itself", written);
  require(format_state_file(third.windows) == format_state_file(second.windows),
          "writing the same windows gives the same text", written);
  return 0;
}
