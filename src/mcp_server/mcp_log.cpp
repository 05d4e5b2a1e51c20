/*
 * Builds the server's log lines, writes each to standard error and then to the log file, and makes
 * messages that quote assistant text safe to log.
 */
#include "mcp_server/mcp_log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

#include "mcp_server/unicode_text.hpp"
#include "support/private_file.hpp"
#include "support/standard_error.hpp"
#include "support/utc_time.hpp"

namespace corvane::mcp {

void write_mcp_log_line(const std::filesystem::path& log_path, std::string_view level,
                        std::string_view message) {
  std::string line = "[" + utc_timestamp_now() + "] [";
  line += level;
  line += "] [mcp] ";
  line += message;
  write_error_line(line);
  // Standard error gets the line without the trailing line feed; the line feed is added only for
  // the file.
  line += '\n';
  // The lock keeps the page's log rotation from cutting the file between our open and write.
  std::lock_guard lock(log_file_mutex());
  (void)append_to_file(log_path, line);
}

std::string log_form(std::string_view message, std::initializer_list<std::string_view> outside) {
  std::string shown(message);
  for (const std::string_view value : outside) {
    // An empty value is skipped, since find would match it at position zero, and so is a value
    // that escaping leaves unchanged. Only the first occurrence is replaced, and each value is
    // searched in the text as the earlier values left it.
    if (value.empty()) continue;
    const std::string escaped = escape_control_chars(value);
    if (escaped == value) continue;
    const auto at = shown.find(value);
    if (at == std::string::npos) continue;
    shown.replace(at, value.size(), escaped);
  }
  return shown;
}

}  // namespace corvane::mcp
