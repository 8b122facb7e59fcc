// Where a download is written: its file name, a file of its own in the downloads folder, and
// whether what arrived is the whole file. Pure logic and POSIX calls, without GTK, so that it
// can be tested on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tarp/result.hpp"

namespace tarp::gtk {

// The engine writes a download to its destination with this suffix and renames it at the end,
// so the destination's name must leave room for it.
inline constexpr std::string_view kEngineTemporarySuffix = ".wkdownload";

// A plain file name from the server's suggestion: its last path part, never empty, "." or
// ".."; "download" when nothing is left.
std::string download_file_name(std::string_view suggested);

// The name of the `n`-th candidate for `name` ("stem.ext" for 0, "stem (n).ext" after), at most
// `max_bytes` bytes long: the stem is shortened, never through a UTF-8 sequence, and the
// extension (up to 16 bytes after the last dot) is kept.
std::string candidate_file_name(std::string_view name, unsigned n, std::size_t max_bytes);

// Makes a new, empty file for a download in `folder` and returns its path: the first
// candidate of `name` that does not exist yet (nor its engine's temporary name), each made
// with O_CREAT | O_EXCL | O_NOFOLLOW, so that no two downloads share a file and none writes
// through a link in the folder. Names
// fit the folder's file system together with the engine's temporary suffix. The error's kind
// is the errno value.
[[nodiscard]] Result<std::string, Error<int>> reserve_download_file(const std::string& folder,
                                                                    std::string_view name);

// Whether the body of a download that the engine ended as finished is all there: a response
// without a content coding must have brought at least the length it announced (0: none); one
// with a coding is judged by the engine alone, since its announced length counts encoded bytes
// and the engine reports decoded ones.
bool body_complete(std::string_view content_encoding, std::uint64_t announced,
                   std::uint64_t received);

}  // namespace tarp::gtk
