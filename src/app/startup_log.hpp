// The start-up logger and the search-path extensions it reports on: the user-level Path on
// Windows, the login shell's PATH on Linux.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace corvane::app {

// Appends "[time] [INFO] [startup] message" to the log file; when the folder or the file is
// unusable, writes "[corvane] message" to standard error instead. Never fails outward.
void write_startup_log(const std::string& message);

// Extends PATH with the user-level Path that `program` prints (Windows: powershell), joined with
// `separator`. Every outcome becomes one start-up log line.
void enrich_path_from_user_env(const std::string& program = "powershell", char separator = ';');

// A program started from a desktop launcher lacks what the user's login profile adds to PATH
// (version managers, ~/.local/bin). The account's login shell is asked, without a terminal and
// under a deadline, to print its PATH, and the absolute entries that PATH lacks are appended.
// Every outcome becomes one start-up log line. `login_shell`: the shell named by the user's
// account, else $SHELL, else /bin/sh.
inline constexpr std::chrono::milliseconds kLoginShellDeadline{5000};
std::string login_shell();

// The two halves, for a lookup that runs beside other work: asking the shell, which reads
// nothing of this process's environment (the child starts from `environment`), and applying
// its answer, which sets PATH and writes the log line.
struct LoginShellAnswer {
  std::string failure;     // the log message of a lookup that gave no PATH
  std::string shell_path;  // else the PATH the login shell printed
};
LoginShellAnswer ask_login_shell_path(const std::string& shell,
                                      std::vector<std::string> environment,
                                      std::chrono::milliseconds deadline);
void apply_login_shell_path(const LoginShellAnswer& answer);

// The login shell asked on a thread of its own from construction on, so that start-up need not
// wait for the user's profile scripts. Created, applied and destroyed on the one thread that
// may change the environment (the environment is copied at construction; the lookup's thread
// reads nothing of it); once the answer is in, `post` is given the task that applies it, to run
// on that thread. `apply` waits for the answer if it is not in yet, then applies it; only the
// first call does anything, and destruction applies an answer not applied yet. The object must
// outlive every task it posted that may still run.
class LoginShellPath {
 public:
  using Post = std::function<void(std::function<void()>)>;
  explicit LoginShellPath(Post post, const std::string& shell = login_shell(),
                          std::chrono::milliseconds deadline = kLoginShellDeadline);
  ~LoginShellPath();
  LoginShellPath(const LoginShellPath&) = delete;
  LoginShellPath& operator=(const LoginShellPath&) = delete;

  void apply();

 private:
  bool applied_ = false;
  std::future<LoginShellAnswer> answer_;
};

// `current` (":"-separated) with the absolute entries of `extra` that it lacks appended, in
// their order, each once.
std::string with_missing_entries(const std::string& current, const std::string& extra);

}  // namespace corvane::app
