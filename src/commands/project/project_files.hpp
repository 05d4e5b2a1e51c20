// Reading the files of the user's project: existence as the analysis means it, and UTF-8
// text. A path holding a NUL byte names no file (the system would cut it short).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace corvane::project {

// The file system can report facts about the path (links followed), whatever its kind.
bool path_exists(const std::filesystem::path& path);

// The whole file as text; fails with the system's description, or when it is not UTF-8.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// `folder` joined with `relative`; a `relative` that is absolute stands alone.
std::filesystem::path join_path(std::string_view folder, std::string_view relative);

}  // namespace corvane::project
