// The process runner: lookup on PATH, large outputs on both pipes, deadlines that kill the whole
// group, signals, and missing programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "support/process.hpp"
#include "test_support.hpp"

namespace corvane::testing {
namespace {

// Records a failure that does not stop the test and returns an empty output, so the test's own
// checks then fail on it.
ProcessOutput expect_output(const ProcessResult& result) {
  if (!result) {
    ADD_FAILURE() << result.error();
    return {};
  }
  return result.value();
}

TEST(FindProgram, SkipsEmptyAndRelativeEntries) {
  TempDir dir;
  write_script(dir.path() / "tool", "#!/bin/sh\n");
  const std::string absolute = dir.path().string();
  // A program is found as the full path of the first match in the colon-separated list given as
  // the second argument.
  EXPECT_EQ(find_program("tool", absolute), dir.path() / "tool");
  EXPECT_EQ(find_program("tool", "::relative:" + absolute), dir.path() / "tool");
  EXPECT_FALSE(find_program("tool", ""));

  // An empty entry would mean the working folder; a program planted there is never found.
  const auto previous = std::filesystem::current_path();
  // With the working folder holding "tool", none of ":.:bin" (an empty entry, "." and a relative
  // entry) may reach it. The EXPECT does not return early, so the previous folder is always
  // restored.
  std::filesystem::current_path(dir.path());
  EXPECT_FALSE(find_program("tool", ":.:bin"));
  std::filesystem::current_path(previous);
}

TEST(FindProgram, IgnoresFoldersAndFilesThatCannotRun) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "folder");
  write_file(dir.path() / "plain", "not executable");
  // A folder, or a file without execute permission, is not a program even when its name matches.
  EXPECT_FALSE(find_program("folder", dir.path().string()));
  EXPECT_FALSE(find_program("plain", dir.path().string()));
}

TEST(RunProcess, CollectsSeveralMegabytesOnBothPipes) {
  ProcessSpec spec;
  spec.program = "sh";
  // Writes 5,000,000 bytes to each pipe, then exits with code 3. The bytes must all be kept, and
  // the non-zero code must come back as an output that did not succeed.
  spec.args = {"-c", "head -c 5000000 /dev/zero; head -c 5000000 /dev/zero >&2; exit 3"};
  const auto output = expect_output(run_process(spec));
  EXPECT_EQ(output.stdout_bytes.size(), 5000000u);
  EXPECT_EQ(output.stderr_bytes.size(), 5000000u);
  EXPECT_EQ(output.exit_code, 3);
  EXPECT_FALSE(output.succeeded());
}

TEST(RunProcess, StandardInputIsEmptyAndWorkingFolderIsSet) {
  TempDir dir;
  ProcessSpec spec;
  spec.program = "sh";
  // `cat` ends at once only if its standard input is empty, so only pwd's line is printed.
  spec.args = {"-c", "cat; pwd"};
  spec.cwd = dir.path();
  const auto output = expect_output(run_process(spec));
  // The canonical form of the temporary folder is the text pwd is expected to print.
  EXPECT_EQ(output.stdout_bytes, std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_TRUE(output.succeeded());
}

// Gone, or a zombie waiting for a parent that is not ours to reap; waits for it to get there.
bool process_ends(pid_t pid) {
  // Polls until the process is gone (no stat file, so no ") " is found) or is a zombie. The state
  // letter follows the last ") ", because the name in parentheses may itself hold ") ".
  return eventually([pid] {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto state_at = stat.rfind(") ");
    return state_at == std::string::npos || stat[state_at + 2] == 'Z';
  });
}

TEST(RunProcess, DeadlineKillsTheGroupIncludingAGrandchildHoldingThePipe) {
  TempDir dir;
  const auto marker = dir.path() / "grandchild.pid";
  ProcessSpec spec;
  spec.program = "sh";
  // The shell starts tail in the background, writes tail's pid to the marker and waits on it, so
  // it never ends by itself.
  spec.args = {"-c", "tail -f /dev/null & echo $! > " + marker.string() + "; wait"};
  spec.deadline = std::chrono::milliseconds(1500);
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult result = run_process(spec);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.failure().kind, ProcessErrorKind::TimedOut);
  // The deadline is 1500 ms, and the message gives whole seconds: "1s".
  EXPECT_EQ(result.failure().text, "Process timed out after 1s");
  // Well under 20 s shows the run did not wait for the grandchild, which keeps the pipe open.
  EXPECT_LT(elapsed, std::chrono::seconds(20));
  const pid_t grandchild = std::stoi(read_file(marker));
  // The grandchild must also be stopped at the deadline, not only the shell.
  EXPECT_TRUE(process_ends(grandchild)) << "grandchild survived the deadline";
}

TEST(RunProcess, ABackgroundGrandchildHoldingThePipesDoesNotHoldUpTheRun) {
  // The child prints, leaves a process behind that keeps both pipes open, and ends well.
  TempDir dir;
  const auto marker = dir.path() / "grandchild.pid";
  ProcessSpec spec;
  spec.program = "sh";
  // `tail` is started last, without a wait, so the shell exits at once, leaving tail with both
  // pipes open.
  spec.args = {"-c", "echo done; echo note >&2; tail -f /dev/null & echo $! > " + marker.string()};
  spec.deadline = std::chrono::seconds(20);
  const ProcessResult result = run_process(spec);
  // The pid is read and tail killed before the result is checked, so it does not outlive the test
  // even when a check fails.
  const pid_t grandchild = std::stoi(read_file(marker));
  ::kill(grandchild, SIGKILL);
  const auto output = expect_output(result);
  EXPECT_EQ(output.stdout_bytes, "done\n");
  EXPECT_EQ(output.stderr_bytes, "note\n");
  EXPECT_TRUE(output.succeeded());
}

// No output_cap is set, so the default 64 MiB (67,108,864 bytes) is used; 70,000,000 bytes go past
// it on either pipe.
TEST(RunProcess, OutputPastTheCapEndsTheRunAsAFailure) {
  const struct {
    const char* script;
    const char* text;
  } cases[] = {
      {"head -c 70000000 /dev/zero", "output too large: more than 64 MiB on standard output"},
      {"head -c 70000000 /dev/zero >&2", "output too large: more than 64 MiB on standard error"},
  };
  for (const auto& c : cases) {
    ProcessSpec spec;
    spec.program = "sh";
    spec.args = {"-c", c.script};
    const ProcessResult result = run_process(spec);
    ASSERT_FALSE(result.ok()) << c.script;
    EXPECT_EQ(result.failure().kind, ProcessErrorKind::Other);
    EXPECT_EQ(result.failure().text, c.text);
  }
}

TEST(RunProcess, AChildThatWritesWithoutEndIsStoppedWithItsGroup) {
  TempDir dir;
  const auto marker = dir.path() / "writer.pid";
  ProcessSpec spec;
  spec.program = "sh";
  // `cat /dev/zero` writes forever in the background. Reaching the 1 MiB cap must end the run and
  // stop the writer along with it.
  spec.args = {"-c", "cat /dev/zero & echo $! > " + marker.string() + "; wait"};
  spec.output_cap = 1024 * 1024;
  const ProcessResult result = run_process(spec);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.failure().text, "output too large: more than 1 MiB on standard output");
  EXPECT_TRUE(process_ends(std::stoi(read_file(marker))));
}

TEST(RunProcess, SignalIsAFailureNotExitCodeZero) {
  ProcessSpec spec;
  spec.program = "sh";
  // The shell sends SIGTERM to itself, so it ends by a signal and has no exit code.
  spec.args = {"-c", "kill -TERM $$"};
  const auto output = expect_output(run_process(spec));
  ASSERT_TRUE(output.term_signal.has_value());
  EXPECT_EQ(*output.term_signal, SIGTERM);
  EXPECT_FALSE(output.succeeded());
}

TEST(RunProcess, MissingProgramIsNotFoundInTheSystemsWords) {
  ProcessSpec spec;
  spec.program = "corvane-no-such-program";
  for (const ProcessResult& result :
       {run_process(spec), ProcessResult(spawn_detached(spec).failure())}) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure().kind, ProcessErrorKind::NotFound);
    EXPECT_EQ(result.failure().text, "No such file or directory");
  }
}

TEST(RunProcess, TextsWithANulByteAreRefusedNotCut) {
  // Cut at the NUL, the child would get another argument or folder than the one asked for.
  ProcessSpec argument;
  argument.program = "sh";
  // The length of 24 keeps the NUL and the "; touch planted" after it in the argument.
  argument.args = {"-c", std::string("echo run\0; touch planted", 24)};
  ProcessSpec folder;
  folder.program = "sh";
  folder.args = {"-c", "pwd"};
  // The length of 6 keeps the NUL inside the folder path.
  folder.cwd = std::filesystem::path(std::string("/\0/tmp", 6));
  for (const ProcessSpec& spec : {argument, folder}) {
    const ProcessResult result = run_process(spec);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure().kind, ProcessErrorKind::Other);
  }
}

TEST(RunProcess, EnvironmentOverridesReachTheChild) {
  ProcessSpec spec;
  spec.program = "sh";
  spec.args = {"-c", "printf %s \"$CORVANE_PROBE\""};
  // `env` pairs are added to the environment the child gets.
  spec.env = {{"CORVANE_PROBE", "set by test"}};
  EXPECT_EQ(expect_output(run_process(spec)).stdout_bytes, "set by test");
}

TEST(RunProcess, AGivenEnvironmentIsAllTheChildGetsAndItsPathFindsTheProgram) {
  TempDir bin;
  // env itself under another name: a shell in between would add variables of its own.
  std::filesystem::create_symlink("/usr/bin/env", bin.path() / "corvane-env-probe");
  // This process's PATH cannot find the probe and holds a variable the child must not see.
  ScopedEnv path("PATH", "/usr/bin:/bin");
  ScopedEnv extra("CORVANE_NOT_GIVEN", "from this process");
  ProcessSpec spec;
  spec.program = "corvane-env-probe";
  // `environment` is the whole environment the child gets, and its PATH is where the program is
  // looked up. The `env` pair below overrides CORVANE_GIVEN=1, so the child prints only these two
  // variables, with the value 2.
  spec.environment = std::vector<std::string>{"PATH=" + bin.path().string(), "CORVANE_GIVEN=1"};
  spec.env = {{"CORVANE_GIVEN", "2"}};
  const std::string out = expect_output(run_process(spec)).stdout_bytes;
  EXPECT_EQ(out, "PATH=" + bin.path().string() + "\nCORVANE_GIVEN=2\n");

  // An environment with no PATH finds no program, even though this process has a PATH of its own.
  spec.environment = std::vector<std::string>{"HOME=/nowhere"};
  const ProcessResult missing = run_process(spec);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.failure().kind, ProcessErrorKind::NotFound);
}

TEST(RunProcess, NoDescriptorOfOursIsInherited) {
  TempDir dir;
  // Opened without O_CLOEXEC, so only the runner can keep it from the child.
  const int fd = ::open((dir.path() / "held").c_str(), O_CREAT | O_WRONLY, 0600);  // no CLOEXEC
  ASSERT_GE(fd, 0);
  ProcessSpec spec;
  spec.program = "sh";
  // The child counts its own open descriptors.
  spec.args = {"-c", "ls /proc/self/fd | wc -l"};
  const auto output = expect_output(run_process(spec));
  ::close(fd);
  // 0, 1, 2 and the descriptor ls uses to read the folder.
  EXPECT_EQ(std::stoi(output.stdout_bytes), 4);
}

}  // namespace
}  // namespace corvane::testing
