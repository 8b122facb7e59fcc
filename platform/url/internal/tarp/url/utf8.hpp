// Well-formedness and repair of UTF-8 text, shared by the URL library and the second-start
// message, which must also build where the URL library does not. Internal: header-only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarp::utf8 {

// Length of the well-formed UTF-8 sequence at `i`, or 0 when the bytes there are ill-formed.
// When ill-formed, `*bad` is set to the length of the maximal subpart to replace (at least 1).
inline std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t* bad) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t needed = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;  // no surrogates
    needed = 2;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    needed = 3;
  } else {
    *bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= needed; ++k) {
    if (i + k >= s.size()) {
      *bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lower || b > upper) {
      *bad = k;
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

// The start of the character that holds the byte at `i`: the nearest byte at or before `i`
// that is not a continuation byte (0 when there is none).
inline std::size_t character_start(std::string_view s, std::size_t i) {
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// The longest start of `text` of at most `max_bytes` that does not end inside a character.
inline std::string_view cut_at_character(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  return text.substr(0, character_start(text, max_bytes));
}

// True when `input` is well-formed UTF-8.
inline bool is_valid(std::string_view input) {
  std::size_t i = 0;
  while (i < input.size()) {
    if (static_cast<unsigned char>(input[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t len = sequence_length(input, i, &bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Appends `input` to `out`, replacing each ill-formed UTF-8 sequence with U+FFFD as the
// Encoding Standard's UTF-8 decoder does (one replacement per maximal invalid subpart).
inline void repair_append(std::string_view input, std::string& out) {
  std::size_t i = 0;
  while (i < input.size()) {
    std::size_t bad = 0;
    const std::size_t len = sequence_length(input, i, &bad);
    if (len != 0) {
      out.append(input.data() + i, len);
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
}

}  // namespace tarp::utf8
