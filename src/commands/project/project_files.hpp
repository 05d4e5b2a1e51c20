// Reading the files of the user's project: existence as the analysis means it, and UTF-8
// text. A path holding a NUL byte names no file (the system would cut it short).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace corvane::project {

// The file system can report facts about the path (links followed), whatever its kind.
bool path_exists(const std::filesystem::path& path);

// What a project file may hold: PHP sources, `.env`, `composer.json`; `composer.lock` may be
// larger.
inline constexpr std::size_t kProjectFileCap = 4u * 1024 * 1024;
inline constexpr std::size_t kLockFileCap = 32u * 1024 * 1024;

// The whole file as text. Fails with the system's description, when it is not UTF-8, and,
// naming the file, when it is not a regular file (a FIFO would block, a device never end) or
// holds more than `cap` bytes.
Result<std::string> read_utf8_file(const std::filesystem::path& path,
                                   std::size_t cap = kProjectFileCap);

// `folder` joined with `relative`; a `relative` that is absolute stands alone.
std::filesystem::path join_path(std::string_view folder, std::string_view relative);

}  // namespace corvane::project
