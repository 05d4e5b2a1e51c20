// The log file corvane.log: the interface's append, read and rotation commands, and the tail
// rule they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace corvane::logging {

inline constexpr std::size_t kDefaultReadLimit = 65536;
inline constexpr std::size_t kRotateLimit = 262144;

Result<std::filesystem::path> log_file_path();

// The last at most `limit` bytes of `text`, starting at a character boundary and, when a line
// feed follows the cut point, at the start of a line.
std::string tail_from_line_start(std::string_view text, std::size_t limit);

Status append_log(const std::string& line);
Result<std::string> read_logs(std::optional<std::uint64_t> max_bytes);
Status rotate_log();

}  // namespace corvane::logging
