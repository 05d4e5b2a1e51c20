// The start-up logger and the Windows search-path extension it reports on.
#pragma once

#include <string>

namespace corvane::app {

// Appends "[time] [INFO] [startup] message" to the log file; when the folder or the file is
// unusable, writes "[corvane] message" to standard error instead. Never fails outward.
void write_startup_log(const std::string& message);

// Extends PATH with the user-level Path that `program` prints (Windows: powershell), joined with
// `separator`. Every outcome becomes one start-up log line.
void enrich_path_from_user_env(const std::string& program = "powershell", char separator = ';');

}  // namespace corvane::app
