// The start-up logger and the search-path extensions it reports on: the user-level Path on
// Windows, the login shell's PATH on Linux.
#pragma once

#include <chrono>
#include <string>

namespace corvane::app {

// Appends "[time] [INFO] [startup] message" to the log file; when the folder or the file is
// unusable, writes "[corvane] message" to standard error instead. Never fails outward.
void write_startup_log(const std::string& message);

// Extends PATH with the user-level Path that `program` prints (Windows: powershell), joined with
// `separator`. Every outcome becomes one start-up log line.
void enrich_path_from_user_env(const std::string& program = "powershell", char separator = ';');

// A program started from a desktop launcher lacks what the user's login profile adds to PATH
// (version managers, ~/.local/bin). Asks the account's login shell, without a terminal and
// under `deadline`, to print its PATH, and appends the absolute entries that PATH lacks. Every
// outcome becomes one start-up log line. `login_shell`: the shell named by the user's account,
// else $SHELL, else /bin/sh.
inline constexpr std::chrono::milliseconds kLoginShellDeadline{5000};
std::string login_shell();
void enrich_path_from_login_shell(const std::string& shell = login_shell(),
                                  std::chrono::milliseconds deadline = kLoginShellDeadline);

// `current` (":"-separated) with the absolute entries of `extra` that it lacks appended, in
// their order, each once.
std::string with_missing_entries(const std::string& current, const std::string& extra);

}  // namespace corvane::app
