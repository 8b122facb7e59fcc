// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace tolvaren::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits `text` at its first newline: (before, after). Without one, `after` is absent.
inline std::pair<std::string_view, std::string_view> split_line(std::string_view text,
                                                                bool* had_newline = nullptr) {
  const auto newline = text.find('\n');
  if (had_newline) *had_newline = newline != std::string_view::npos;
  if (newline == std::string_view::npos) return {text, {}};
  return {text.substr(0, newline), text.substr(newline + 1)};
}

// A property that must hold for every input. A failure aborts, which libFuzzer reports as a
// crash and saves the input.
inline void require(bool holds, const char* property, std::string_view detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "property violated: %s\n%.*s\n", property, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

}  // namespace tolvaren::fuzz
