// Reading a small file of the program's own, and replacing a file so that a crash or a kill
// at any moment leaves either the old or the new contents under its name, never a part.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "tarp/result.hpp"

namespace tarp::saved_state {

enum class FileErrorKind {
  kNotFound,  // There is no file of that name.
  kNotAFile,  // Something else has the name: a link, a pipe, a device, a folder.
  kTooLarge,  // A file larger than the reader takes.
  kFailed,    // Anything else; the message says what.
};
using FileError = Error<FileErrorKind>;

// The contents of the ordinary file `path`, at most `max_size` bytes. A link at that name is
// not followed and a pipe or device there is not waited on: anything but a file of its own is
// kNotAFile, and a file larger than `max_size` is kTooLarge, without reading it.
[[nodiscard]] Result<std::string, FileError> read_small_file(const std::filesystem::path& path,
                                                             std::size_t max_size);

// Creates the folder when needed, writes `contents` to a new file in the same folder, flushes
// it to the disk and renames it over `path` (so whatever had the name, a link included, is
// replaced, never written through). Then removes what earlier writes that were cut short left
// of their new files, once they are a minute old (a write under way elsewhere is younger).
[[nodiscard]] Result<Unit, FileError> replace_file(const std::filesystem::path& path,
                                                   std::string_view contents);

}  // namespace tarp::saved_state
