/*
 * Writes start-up messages to the app's log file and widens PATH at start-up. For Windows the
 * user-level Path printed by a powershell child is appended; for Linux the login shell is run with
 * -l to print its PATH between marks, and the absolute entries PATH lacks are added.
 * LoginShellPath runs that lookup on its own thread, posts the applying step back to the owning
 * thread, and applies any answer still pending when destroyed. Every outcome becomes one line
 * through write_startup_log.
 */
#include "app/startup_log.hpp"

#include <fmt/format.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include "support/app_data_dir.hpp"
#include "support/private_file.hpp"
#include "support/process.hpp"
#include "support/standard_error.hpp"
#include "support/utc_time.hpp"
#include "support/utf8.hpp"

namespace corvane::app {

namespace {

void write_fallback(const std::string& message) {
  write_error_line("[corvane] " + message);
}

std::string exit_status_text(const ProcessOutput& output) {
  // A terminating signal is named first; an exit code with its top bit set prints in hex, so -1
  // gives "exit code: 0xffffffff" while 2 gives "exit code: 2".
  if (output.term_signal) return fmt::format("signal: {}", *output.term_signal);
  const auto code = static_cast<std::uint32_t>(output.exit_code);
  if (code & 0x80000000u) return fmt::format("exit code: 0x{:x}", code);
  return fmt::format("exit code: {}", output.exit_code);
}

std::string first_error_chars(const ProcessOutput& output) {
  // Only the start of the child's error output goes into the log line, decoded with invalid bytes
  // replaced.
  return first_chars(decode_utf8_lossy(output.stderr_bytes), 200);
}

// Profile scripts may print greetings of their own; only the text between the marks counts.
constexpr std::string_view kMark = "__corvane_path__";

}  // namespace

void write_startup_log(const std::string& message) {
  auto dir = resolve_app_data_dir();
  if (!dir) return write_fallback(message);
  (void)ensure_private_dir(*dir);
  // The same mutex that append_log takes, so start-up lines and interface lines written by this
  // process do not interleave.
  std::lock_guard lock(log_file_mutex());
  auto file = open_for_append(*dir / "corvane.log");
  if (!file) return write_fallback(message);
  (void)write_all(*file, fmt::format("[{}] [INFO] [startup] {}\n", utc_timestamp_now(), message));
}

void enrich_path_from_user_env(const std::string& program, char separator) {
  ProcessSpec spec;
  spec.program = program;
  // The child prints only the user-scope Path value, not the merged one the process already has.
  spec.args = {"-NoProfile", "-Command", "[Environment]::GetEnvironmentVariable('Path', 'User')"};
  const ProcessResult result = run_process(spec);
  if (!result) {
    return write_startup_log(
        fmt::format("Windows PATH enrichment: failed to spawn powershell: {}", result.error()));
  }
  const ProcessOutput& output = *result;
  if (!output.succeeded()) {
    return write_startup_log(fmt::format("Windows PATH enrichment failed (powershell exit {}): {}",
                                         exit_status_text(output), first_error_chars(output)));
  }
  const std::string user_path = trim_unicode(decode_utf8_lossy(output.stdout_bytes));
  if (user_path.empty()) {
    return write_startup_log("Windows PATH enrichment: user-level PATH is empty");
  }
  const char* current = std::getenv("PATH");
  // The user entries go after the current ones, so entries already on PATH keep their precedence.
  const std::string joined = fmt::format("{}{}{}", current ? current : "", separator, user_path);
  if (::setenv("PATH", joined.c_str(), 1) != 0) {
    return write_startup_log("Windows PATH enrichment: could not set PATH");
  }
  write_startup_log("Windows PATH enriched with user-level entries from registry");
}

// The account database's shell comes first, then $SHELL; either is taken only as an absolute path,
// else /bin/sh.
std::string login_shell() {
  if (const passwd* account = ::getpwuid(::getuid());
      account && account->pw_shell && account->pw_shell[0] == '/') {
    return account->pw_shell;
  }
  const char* shell = std::getenv("SHELL");
  return shell && shell[0] == '/' ? shell : "/bin/sh";
}

// For example current "/usr/bin:/bin" and extra "/bin:./x:/opt/y:/opt/y" give
// "/usr/bin:/bin:/opt/y": /bin is already present, ./x is relative and the second /opt/y fails to
// insert into the set.
std::string with_missing_entries(const std::string& current, const std::string& extra) {
  std::set<std::string> present;
  std::istringstream existing(current);
  for (std::string entry; std::getline(existing, entry, ':');) present.insert(entry);
  std::string joined = current;
  std::istringstream added(extra);
  for (std::string entry; std::getline(added, entry, ':');) {
    // A relative entry would resolve against whatever folder a child starts in.
    if (entry.empty() || entry.front() != '/' || !present.insert(entry).second) continue;
    // An empty current PATH gets no leading colon.
    if (!joined.empty()) joined += ':';
    joined += entry;
  }
  return joined;
}

namespace {

LoginShellAnswer no_path(std::string message) {
  return {std::move(message), {}};
}

}  // namespace

LoginShellAnswer ask_login_shell_path(const std::string& shell,
                                      std::vector<std::string> environment,
                                      std::chrono::milliseconds deadline) {
  ProcessSpec spec;
  spec.program = shell;
  // The {0} are fmt placeholders for the mark, so printf writes PATH between two marks and the
  // parser can find it among any other text the profile prints.
  spec.args = {"-l", "-c", fmt::format("printf '{0}%s{0}' \"$PATH\"", kMark)};
  spec.environment = std::move(environment);
  spec.deadline = deadline;
  const ProcessResult result = run_process(spec);
  if (!result) {
    // A timeout is told apart so the log line names the deadline rather than a spawn error.
    if (result.failure().kind == ProcessErrorKind::TimedOut) {
      return no_path(fmt::format("Linux PATH enrichment: {} gave no PATH within {} ms", shell,
                                 deadline.count()));
    }
    return no_path(
        fmt::format("Linux PATH enrichment: failed to spawn {}: {}", shell, result.error()));
  }
  const ProcessOutput& output = *result;
  if (!output.succeeded()) {
    return no_path(fmt::format("Linux PATH enrichment failed ({} exit {}): {}", shell,
                               exit_status_text(output), first_error_chars(output)));
  }
  const std::string text = decode_utf8_lossy(output.stdout_bytes);
  // For output "hi__corvane_path__/a:/b__corvane_path__" the text between the marks is "/a:/b";
  // with either mark absent the path is empty and the empty-PATH message is answered.
  const auto open = text.find(kMark);
  const auto close = open == std::string::npos ? open : text.find(kMark, open + kMark.size());
  std::string shell_path =
      close == std::string::npos
          ? std::string()
          : trim_unicode(text.substr(open + kMark.size(), close - open - kMark.size()));
  if (shell_path.empty()) return no_path("Linux PATH enrichment: login shell PATH is empty");
  return {{}, std::move(shell_path)};
}

void apply_login_shell_path(const LoginShellAnswer& answer) {
  // A failed lookup logs its own message and leaves PATH alone.
  if (answer.shell_path.empty()) return write_startup_log(answer.failure);
  const char* current = std::getenv("PATH");
  const std::string before = current ? current : "";
  const std::string joined = with_missing_entries(before, answer.shell_path);
  // Nothing new to add: PATH is left as it is and only the log line is written.
  if (joined == before) {
    return write_startup_log("Linux PATH enrichment: login shell PATH adds no entries");
  }
  if (::setenv("PATH", joined.c_str(), 1) != 0) {
    return write_startup_log("Linux PATH enrichment: could not set PATH");
  }
  write_startup_log("Linux PATH enriched with entries from the login shell");
}

LoginShellPath::LoginShellPath(Post post, const std::string& shell,
                               std::chrono::milliseconds deadline) {
  // The environment is copied here on the constructing thread, along with shell and deadline, so
  // the lookup thread works only on these copies.
  auto lookup = [this, shell, deadline, post = std::move(post),
                 environment = environment_snapshot()]() mutable {
    LoginShellAnswer answer = ask_login_shell_path(shell, std::move(environment), deadline);
    // The apply task is posted before the answer is returned; when it runs, get in apply waits
    // until the future is ready, which happens once this lambda returns.
    post([this] { apply(); });
    return answer;
  };
  try {
    // std::async throws system_error when no thread can be started; the deferred future then runs
    // the lookup inside the first get, on the applying thread.
    answer_ = std::async(std::launch::async, lookup);
  } catch (const std::system_error&) {
    // Without a thread of its own the lookup runs where it is applied, as start-up used to.
    answer_ = std::async(std::launch::deferred, std::move(lookup));
  }
}

LoginShellPath::~LoginShellPath() {
  // An answer not yet applied is applied here, waiting for the lookup to finish if it is still
  // running.
  apply();
}

void LoginShellPath::apply() {
  // applied_ is set before get, so the task posted from inside a deferred get, and any later
  // posted task, returns at once.
  if (applied_) return;
  applied_ = true;
  apply_login_shell_path(answer_.get());
}

}  // namespace corvane::app
