/*
 * Starts child programs with posix_spawn, then either collects their output under a deadline and a
 * size cap or leaves them running detached. spawn_child resolves the program, using the spec's own
 * PATH when it supplies an environment, and refuses texts that hold NUL. It sets up standard input
 * and both output streams, places the child in a new process group and returns its pid with the
 * pipe read ends. run_process alternates a non-blocking waitpid with poll, reading both pipes
 * until they close or a grace period after the exit runs out. It kills the whole group on a
 * deadline, on an output overflow or on a wait failure.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <thread>

extern char** environ;

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// True only for a regular file this process may execute; stat follows symbolic links, so a link to
// an executable counts, while a folder with execute permission fails S_ISREG.
bool is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The first value of a repeated name wins in the base, entries without '=' are dropped, and a
// later pair in spec.env overrides an earlier one. `order` keeps each name's first position, so
// new names come last: a base of PATH=/bin, HOME=/h plus env {HOME,/x},{LANG,C} gives PATH=/bin,
// HOME=/x, LANG=C.
std::vector<std::string> build_environment(const ProcessSpec& spec) {
  std::map<std::string, std::string> merged;
  std::vector<std::string> order;
  for (const std::string& text : spec.environment ? *spec.environment : environment_snapshot()) {
    const auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    std::string key = text.substr(0, eq);
    if (merged.emplace(key, text.substr(eq + 1)).second) order.push_back(key);
  }
  for (const auto& [key, value] : spec.env) {
    if (merged.insert_or_assign(key, value).second) order.push_back(key);
  }
  std::vector<std::string> out;
  out.reserve(order.size());
  for (const auto& key : order) out.push_back(key + "=" + merged[key]);
  return out;
}

// Empty when there is no PATH entry; find_program then searches an empty list, so a bare name is
// not found.
std::string path_entry(const std::vector<std::string>& environment) {
  constexpr std::string_view kPrefix = "PATH=";
  for (const std::string& text : environment) {
    if (text.starts_with(kPrefix)) return text.substr(kPrefix.size());
  }
  return {};
}

// The pointers point into `texts`, so that vector must stay alive and unchanged until posix_spawn
// has returned.
std::vector<char*> as_pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Any end still set is closed when the Pipe goes, which covers early returns; it also closes the
// parent's write ends after the spawn, so reads reach end of file once the child and its
// descendants close their copies.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
};

struct Spawned {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
};

// Whether the child's output comes back through pipes or goes to /dev/null.
enum class Output { Captured, Discarded };

Result<Spawned, ProcessError> spawn_child(const ProcessSpec& spec, Output output) {
  const bool capture = output == Output::Captured;
  const auto program = spec.environment ? find_program(spec.program, path_entry(*spec.environment))
                                        : find_program(spec.program);
  if (!program) {
    // Worded as the system words a missing program, like every other start failure.
    return ProcessError{ProcessErrorKind::NotFound, std::strerror(ENOENT)};
  }
  if (spec.program.find('\0') != std::string::npos) {
    return ProcessError{ProcessErrorKind::NotFound, "program name holds a NUL byte"};
  }
  // The system would cut such a text short at the NUL and run something else than asked.
  const auto holds_nul = [](const std::string& text) {
    return text.find('\0') != std::string::npos;
  };
  for (const auto& arg : spec.args) {
    if (holds_nul(arg)) return ProcessError{ProcessErrorKind::Other, "argument holds a NUL byte"};
  }
  if (spec.cwd && holds_nul(spec.cwd->native())) {
    return ProcessError{ProcessErrorKind::Other, "working folder holds a NUL byte"};
  }
  Pipe out, err;
  int fds[2];
  if (capture) {
    // Close-on-exec on both pipes: the child gets the write ends only through the dup2 actions
    // onto 1 and 2, which clear that flag on the copies.
    if (::pipe2(fds, O_CLOEXEC) != 0) return ProcessError{ProcessErrorKind::Other, strerror(errno)};
    out.read_end = fds[0], out.write_end = fds[1];
    if (::pipe2(fds, O_CLOEXEC) != 0) return ProcessError{ProcessErrorKind::Other, strerror(errno)};
    err.read_end = fds[0], err.write_end = fds[1];
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string stdin_path = spec.stdin_file ? spec.stdin_file->string() : "/dev/null";
  // Standard input is opened in the child, so a stdin_file that cannot be opened makes posix_spawn
  // itself fail with that open's error number.
  posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(&actions, out.write_end, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write_end, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Nothing that this process opened without close-on-exec leaks into the child beyond descriptors
  // 0 to 2.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd->c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // set_process_switches ignores SIGPIPE here, and an ignored disposition survives exec, so the
  // child gets the default back. Group 0 makes the child lead a new group whose id is its pid,
  // which kill_group relies on.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

  // argv[0] is the resolved path rather than the name as given.
  std::vector<std::string> argv_texts{program->string()};
  argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env_texts = build_environment(spec);
  auto argv = as_pointers(argv_texts);
  auto envp = as_pointers(env_texts);

  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, program->c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    // ENOENT can also come from a missing stdin_file or cwd, so NotFound is not limited to the
    // program.
    const auto kind = (rc == ENOENT) ? ProcessErrorKind::NotFound : ProcessErrorKind::Other;
    return ProcessError{kind, std::strerror(rc)};
  }
  Spawned spawned{pid, out.read_end, err.read_end};
  out.read_end = err.read_end = -1;  // handed over to the caller
  return spawned;
}

// One read of at most 64 KiB per readiness report keeps a busy stream from starving the other and
// the clock checks. End of file, or an error other than EINTR or EAGAIN, marks the stream closed,
// and run_process then polls it as -1.
void drain(int fd, std::string& sink, bool& open) {
  char buffer[65536];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) {
    sink.append(buffer, static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    open = false;
  }
}

enum class Reaped { No, Yes };

// Once the child is reaped its number may be reused: only its group (which keeps the number
// while any member lives) is signalled then.
void kill_group(pid_t pid, Reaped reaped) {
  ::kill(-pid, SIGKILL);
  // Before the reap the pid still belongs to our child, so the child is signalled directly too,
  // which reaches it even if it has moved to another group.
  if (reaped == Reaped::No) ::kill(pid, SIGKILL);
}

// How often a running child is asked whether it has ended while its pipes are quiet.
constexpr std::chrono::milliseconds kExitPoll{50};

// A cap of 64 MiB prints as "64 MiB", while 1000 gives "1000 bytes" and 1.5 MiB gives "1572864
// bytes".
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

// Closes the read ends on every way out of a run.
struct Descriptors {
  int out_fd;
  int err_fd;
  ~Descriptors() {
    ::close(out_fd);
    ::close(err_fd);
  }
};

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& name,
                                                  const std::string& path_list) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    std::filesystem::path candidate(name);
    // Made absolute at lookup, so the path passed to posix_spawn still names the same file after
    // the child changes to spec.cwd.
    if (candidate.is_relative()) candidate = std::filesystem::current_path() / candidate;
    if (is_executable_file(candidate)) return candidate;
    return std::nullopt;
  }
  std::size_t start = 0;
  // The condition start <= size lets the text after the last colon be read; "/usr/bin::/bin" tries
  // /usr/bin, skips the empty entry, then tries /bin.
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    const std::string entry = path_list.substr(start, end - start);
    if (!entry.empty() && entry[0] == '/') {
      std::filesystem::path candidate = std::filesystem::path(entry) / name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  return find_program(name, path ? path : "");
}

// A null environ gives an empty list.
std::vector<std::string> environment_snapshot() {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) out.emplace_back(*entry);
  return out;
}

// Each pass reaps without blocking, checks the end conditions, then polls until the next due
// moment. Once reaped, that moment is drain_end; before, it is the deadline or 50 ms on, whichever
// comes first, so an exit is noticed while the pipes are quiet.
ProcessResult run_process(const ProcessSpec& spec) {
  const Spawned spawned = TRY(spawn_child(spec, Output::Captured));
  const Descriptors pipes{spawned.out_fd, spawned.err_fd};

  ProcessOutput output;
  bool out_open = true, err_open = true;
  const bool has_deadline = spec.deadline.has_value();
  // Without a deadline the clock's maximum is used, so the timeout branch never fires and
  // kExitPoll alone bounds each wait.
  const Clock::time_point deadline =
      has_deadline ? Clock::now() + *spec.deadline : Clock::time_point::max();
  std::optional<int> status;  // set once the child is reaped
  Clock::time_point drain_end;
  while (true) {
    if (!status) {
      int raw = 0;
      const pid_t done = ::waitpid(spawned.pid, &raw, WNOHANG);
      if (done == spawned.pid) {
        status = raw;
        drain_end = Clock::now() + kDrainGrace;
      } else if (done < 0 && errno != EINTR) {
        const int saved = errno;
        kill_group(spawned.pid, Reaped::No);
        return ProcessError{ProcessErrorKind::Other, std::strerror(saved)};
      }
    }
    const auto now = Clock::now();
    if (status && ((!out_open && !err_open) || now >= drain_end)) break;
    // Checked only before the reap; after it, drain_end alone bounds the loop, at most kDrainGrace
    // past the exit.
    if (!status && now >= deadline) {
      kill_group(spawned.pid, Reaped::No);
      int ignored = 0;
      // A blocking wait after SIGKILL leaves no zombie behind; it is retried when interrupted.
      while (::waitpid(spawned.pid, &ignored, 0) < 0 && errno == EINTR) {
      }
      // Truncates to whole seconds, so a 1500 ms deadline reads "timed out after 1s".
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*spec.deadline).count();
      return ProcessError{ProcessErrorKind::TimedOut,
                          fmt::format("Process timed out after {}s", seconds)};
    }
    const Clock::time_point wake = status ? drain_end : std::min(deadline, now + kExitPoll);
    // Rounds up and waits at least 1 ms, so 37.4 ms gives 38 and 0.2 ms gives 1 rather than a
    // zero-timeout spin.
    const auto wait_ms =
        std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(wake - now).count());
    pollfd fds[2] = {{out_open ? spawned.out_fd : -1, POLLIN, 0},
                     {err_open ? spawned.err_fd : -1, POLLIN, 0}};
    // A timeout or a poll failure simply starts the next pass, which checks the child and the
    // clock again.
    if (::poll(fds, 2, static_cast<int>(wait_ms)) <= 0) continue;
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      drain(spawned.out_fd, output.stdout_bytes, out_open);
    }
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      drain(spawned.err_fd, output.stderr_bytes, err_open);
    }
    // Checked after each read, so a stream may pass the cap by up to one chunk before the run
    // ends; exactly output_cap bytes is accepted. When both streams are over, standard output is
    // named.
    const bool out_full = output.stdout_bytes.size() > spec.output_cap;
    if (out_full || output.stderr_bytes.size() > spec.output_cap) {
      kill_group(spawned.pid, status ? Reaped::Yes : Reaped::No);
      if (!status) {
        int ignored = 0;
        while (::waitpid(spawned.pid, &ignored, 0) < 0 && errno == EINTR) {
        }
      }
      return ProcessError{ProcessErrorKind::Other,
                          fmt::format("output too large: more than {} on standard {}",
                                      size_text(spec.output_cap), out_full ? "output" : "error")};
    }
  }

  // Stops are not reported since waitpid has no WUNTRACED, so status is either a signal death,
  // with exit code -1, or a normal exit.
  if (WIFSIGNALED(*status)) {
    output.term_signal = WTERMSIG(*status);
    output.exit_code = -1;
  } else {
    output.exit_code = WEXITSTATUS(*status);
  }
  return output;
}

// spec.deadline and output_cap play no part here. The detached thread holds only the pid and
// blocks in waitpid until the child ends, so the child does not stay a zombie.
Result<Unit, ProcessError> spawn_detached(const ProcessSpec& spec) {
  const pid_t pid = TRY(spawn_child(spec, Output::Discarded)).pid;
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return Unit{};
}

}  // namespace corvane
