// Child processes: program lookup on PATH, runs with collected output and an optional
// deadline, and detached launches. Arguments are always a vector; nothing passes a shell.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace corvane {

inline constexpr std::size_t kOutputCap = 64u * 1024 * 1024;
// How long the pipes are still read once the child has ended: whatever a background process it
// left behind keeps writing is not waited for.
inline constexpr std::chrono::milliseconds kDrainGrace{500};
// Deadline of the helper programs (probes, Git, Composer).
inline constexpr std::chrono::seconds kHelperTimeout{30};

struct ProcessSpec {
  std::string program;  // a name looked up on PATH, or a path
  std::vector<std::string> args;
  std::optional<std::filesystem::path> cwd;
  // Standard input comes from this file, else from /dev/null.
  std::optional<std::filesystem::path> stdin_file;
  // Variables set (or replaced) in the child's copy of this process's environment (or of
  // `environment`).
  std::vector<std::pair<std::string, std::string>> env;
  // Whole run, draining included; the process group is killed when it passes.
  std::optional<std::chrono::milliseconds> deadline;
  // Bytes kept per output stream; a child that writes more is ended with its group and the run
  // fails, rather than growing this process without bound.
  std::size_t output_cap = kOutputCap;
  // The "NAME=value" entries the child starts from instead of this process's environment; the
  // program is then looked up on their PATH. Lets a thread start a child without reading the
  // environment that the main thread may change meanwhile.
  std::optional<std::vector<std::string>> environment = std::nullopt;
};

struct ProcessOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  int exit_code = 0;               // meaningful when term_signal is empty
  std::optional<int> term_signal;  // set when a signal ended the child
  bool succeeded() const { return !term_signal && exit_code == 0; }
};

enum class ProcessErrorKind { NotFound, TimedOut, Other };

struct ProcessError {
  ProcessErrorKind kind;
  std::string text;
};

using ProcessResult = Result<ProcessOutput, ProcessError>;

// Searches the absolute entries of `path_list` (":"-separated); empty and relative entries are
// skipped so that a program planted in the working folder is never picked. A name holding "/"
// is taken as it stands when it names an executable file.
std::optional<std::filesystem::path> find_program(const std::string& name,
                                                  const std::string& path_list);
// The same against this process's PATH.
std::optional<std::filesystem::path> find_program(const std::string& name);

// This process's environment as "NAME=value" entries, for `ProcessSpec::environment`.
std::vector<std::string> environment_snapshot();

// Runs to completion (or to the deadline) with standard input from /dev/null.
ProcessResult run_process(const ProcessSpec& spec);

// Starts the program detached from us; its exit is reaped in the background.
Result<Unit, ProcessError> spawn_detached(const ProcessSpec& spec);

}  // namespace corvane
