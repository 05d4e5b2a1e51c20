#include "app/startup_log.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "support/app_data_dir.hpp"
#include "support/private_file.hpp"
#include "support/process.hpp"
#include "support/utc_time.hpp"
#include "support/utf8.hpp"

namespace corvane::app {

namespace {

void write_fallback(const std::string& message) {
  std::fputs(fmt::format("[corvane] {}\n", message).c_str(), stderr);
}

std::string exit_status_text(const ProcessOutput& output) {
  if (output.term_signal) return fmt::format("signal: {}", *output.term_signal);
  const auto code = static_cast<std::uint32_t>(output.exit_code);
  if (code & 0x80000000u) return fmt::format("exit code: 0x{:x}", code);
  return fmt::format("exit code: {}", output.exit_code);
}

}  // namespace

void write_startup_log(const std::string& message) {
  auto dir = resolve_app_data_dir();
  if (!dir) return write_fallback(message);
  (void)ensure_private_dir(*dir);
  std::lock_guard lock(log_file_mutex());
  auto file = open_for_append(*dir / "corvane.log");
  if (!file) return write_fallback(message);
  (void)write_all(*file, fmt::format("[{}] [INFO] [startup] {}\n", utc_timestamp_now(), message));
}

void enrich_path_from_user_env(const std::string& program, char separator) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = {"-NoProfile", "-Command", "[Environment]::GetEnvironmentVariable('Path', 'User')"};
  ProcessResult result = run_process(spec);
  if (auto* error = std::get_if<ProcessError>(&result)) {
    return write_startup_log(
        fmt::format("Windows PATH enrichment: failed to spawn powershell: {}", error->text));
  }
  const auto& output = std::get<ProcessOutput>(result);
  if (!output.succeeded()) {
    return write_startup_log(fmt::format("Windows PATH enrichment failed (powershell exit {}): {}",
                                         exit_status_text(output),
                                         first_chars(decode_utf8_lossy(output.stderr_bytes), 200)));
  }
  const std::string user_path = trim_unicode(decode_utf8_lossy(output.stdout_bytes));
  if (user_path.empty()) {
    return write_startup_log("Windows PATH enrichment: user-level PATH is empty");
  }
  const char* current = std::getenv("PATH");
  const std::string joined = fmt::format("{}{}{}", current ? current : "", separator, user_path);
  if (::setenv("PATH", joined.c_str(), 1) != 0) {
    return write_startup_log("Windows PATH enrichment: could not set PATH");
  }
  write_startup_log("Windows PATH enriched with user-level entries from registry");
}

}  // namespace corvane::app
