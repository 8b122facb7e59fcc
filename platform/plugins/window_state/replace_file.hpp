// Reading a small file whole, and replacing a file so that a crash or a kill at any moment
// leaves either the old or the new contents under its name, never a part.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tarp/result.hpp"

namespace tarp::saved_state {

enum class FileErrorKind {
  kNotFound,  // There is no file of that name.
  kFailed,    // Anything else; the message says what.
};
using FileError = Error<FileErrorKind>;

[[nodiscard]] Result<std::string, FileError> read_whole_file(const std::filesystem::path& path);

// Creates the folder when needed, writes `contents` to a new file in the same folder, flushes
// it to the disk and renames it over `path`. Then removes what earlier writes that were cut
// short left of their new files, once they are a minute old (a write under way elsewhere is
// younger).
[[nodiscard]] Result<Unit, FileError> replace_file(const std::filesystem::path& path,
                                                   std::string_view contents);

}  // namespace tarp::saved_state
