/*
 * Keeps corvane.log in the app data folder: appending lines, reading its tail for the interface
 * and trimming it once it grows past kRotateLimit. Appends and rotation take the shared log-file
 * mutex. Reading and rotation both cut through tail_from_line_start, so the kept text starts at a
 * character boundary and, where a line feed follows the cut, at a line start.
 */
#include "commands/logging/log_file.hpp"

#include <fmt/format.h>

#include <mutex>
#include <system_error>

#include "support/app_data_dir.hpp"
#include "support/private_file.hpp"
#include "support/utf8.hpp"

namespace corvane::logging {

namespace {

// The file as UTF-8 text; content that is not valid UTF-8 counts as a failure.
Result<std::string, FileReadError> read_utf8_file(const std::filesystem::path& path) {
  // Only a successful read is checked; a failed read passes through with its kind, so callers can
  // still tell a missing file apart.
  auto file = read_whole_file(path);
  if (file && !is_valid_utf8(*file)) {
    return FileReadError{FileReadError::Kind::Failed, "stream did not contain valid UTF-8"};
  }
  return file;
}

}  // namespace

Result<std::filesystem::path> log_file_path() {
  auto dir = resolve_app_data_dir();
  if (!dir) return make_error(fmt::format("Failed to get app data dir: {}", dir.error()));
  return *dir / "corvane.log";
}

std::string tail_from_line_start(std::string_view text, std::size_t limit) {
  const std::size_t n = text.size();
  if (limit >= n) return std::string(text);
  // For text "ab\ncd\nef\n" (9 bytes) and limit 5, start is 4, inside "cd"; the next feed after it
  // is at 5, so the answer is "ef\n".
  std::size_t start = n - limit;
  if (limit > 0) {
    while (start < n && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  } else {
    // A zero limit keeps nothing.
    start = n;
  }
  // The line feed that ends the text is no line start: cutting there would keep nothing of a
  // last line longer than the limit (and of every line before it).
  const std::string_view searched = text.ends_with('\n') ? text.substr(0, n - 1) : text;
  if (const auto feed = searched.find('\n', start); feed != std::string_view::npos) {
    start = feed + 1;
  }
  return std::string(text.substr(start));
}

Status append_log(const std::string& line) {
  const auto path = TRY(log_file_path());
  const auto dir = path.parent_path();
  if (dir.empty()) return make_error("Cannot determine log directory");
  if (auto created = ensure_private_dir(dir); !created) {
    return make_error(fmt::format("Failed to create log dir: {}", created.error()));
  }
  std::lock_guard lock(log_file_mutex());
  auto file = open_for_append(path);
  if (!file) return make_error(fmt::format("Failed to open log file: {}", file.error()));
  // The line feed is added here, so callers pass a line without one.
  if (auto written = write_all(*file, line + "\n"); !written) {
    return make_error(fmt::format("Failed to write log: {}", written.error()));
  }
  return success();
}

Result<std::string> read_logs(std::optional<std::uint64_t> max_bytes) {
  const auto path = TRY(log_file_path());
  auto file = read_utf8_file(path);
  if (!file) {
    // No log file yet is answered as empty text, not as an error.
    if (file.failure().kind == FileReadError::Kind::Missing) return std::string();
    return make_error(fmt::format("Failed to read log file: {}", file.error()));
  }
  const std::uint64_t limit = max_bytes.value_or(kDefaultReadLimit);
  if (file->size() > limit) return tail_from_line_start(*file, limit);
  return std::move(file).value();
}

Status rotate_log() {
  const auto path = TRY(log_file_path());
  // Held from the read to the rename, so no in-process writer's line falls in between.
  std::lock_guard lock(log_file_mutex());
  std::error_code ec;
  // The size from the file system lets a log within the limit be left without reading it.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return success();
    return make_error(fmt::format("Failed to read log metadata: {}", ec.message()));
  }
  if (size <= kRotateLimit) return success();
  auto file = read_utf8_file(path);
  if (!file) return make_error(fmt::format("Failed to read log file: {}", file.error()));
  // The text actually read is checked again, since only that text is cut and written back.
  if (file->size() <= kRotateLimit) return success();
  // replace_file writes the whole file anew with the kept tail, at most kRotateLimit bytes.
  if (auto written = replace_file(path, tail_from_line_start(*file, kRotateLimit)); !written) {
    return make_error(fmt::format("Failed to write rotated log: {}", written.error()));
  }
  return success();
}

}  // namespace corvane::logging
