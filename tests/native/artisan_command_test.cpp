// How Artisan is started: the Docker argument vector and its refusals, the local PHP search
// over the platform tables, and the deadline runner on top of the process runner.
#include <gtest/gtest.h>
#include <signal.h>

#include "commands/runtime/artisan_command.hpp"
#include "test_support.hpp"

namespace corvane::runtime {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_script;

using Args = std::vector<std::string>;

// The table pins the exact docker vector: "exec", the container, "php", then the working directory
// joined to "artisan" by a single slash. So "/var/www/html/" gives "/var/www/html/artisan", while
// both "/" and "" give "/artisan". A folder holding a space stays one argument. The host project
// folder is never passed, and no cwd is set.
TEST(BuildArtisanCommand, DockerArgumentVector) {
  const struct {
    const char* container;
    const char* working_dir;
    Args args;
  } cases[] = {
      {"app_php-1.2", "/var/www/html/", {"exec", "app_php-1.2", "php", "/var/www/html/artisan"}},
      {"web", "/", {"exec", "web", "php", "/artisan"}},
      {"web", "", {"exec", "web", "php", "/artisan"}},
      {"web", "/srv/my app", {"exec", "web", "php", "/srv/my app/artisan"}},
  };
  for (const auto& c : cases) {
    const auto command =
        build_artisan_command(DockerConfig{true, c.container, c.working_dir}, "/host/project");
    // The streamed refusal is evaluated only when the assertion fails, so it is dereferenced only
    // when a refusal exists.
    ASSERT_FALSE(command.refusal) << *command.refusal;
    EXPECT_EQ(command.spec.program, "docker");
    EXPECT_EQ(command.spec.args, c.args);
    EXPECT_FALSE(command.spec.cwd.has_value());
  }
}

// Each refused value starts with a dash or dot, or holds a space, semicolon, newline or NUL byte;
// a folder is also refused when it is relative. The NUL cases are built with explicit lengths so
// the byte survives into the std::string. Their expected text is only a prefix, because what
// follows the byte is left unpinned.
TEST(BuildArtisanCommand, RefusesNamesAndFoldersThatCouldBeReadAsOptions) {
  const struct {
    std::string container;
    std::string working_dir;
    const char* refusal_start;
  } cases[] = {
      {"-web", "/app", "Invalid Docker container name: '-web'."},
      {".web", "/app", "Invalid Docker container name: '.web'."},
      {"web app", "/app", "Invalid Docker container name: 'web app'."},
      {"web;rm", "/app", "Invalid Docker container name: 'web;rm'."},
      {std::string("web\0x", 5), "/app", "Invalid Docker container name: 'web"},
      {"web", "-n", "Invalid Docker working directory: '-n'."},
      {"web", "relative/dir", "Invalid Docker working directory: 'relative/dir'."},
      {"web", "/app\n-n", "Invalid Docker working directory: '/app\n-n'."},
      {"web", std::string("/app\0x", 6), "Invalid Docker working directory: '/app"},
  };
  for (const auto& c : cases) {
    const auto command =
        build_artisan_command(DockerConfig{true, c.container, c.working_dir}, "/p");
    // Streaming both inputs makes a failing case name the container and folder that slipped
    // through.
    ASSERT_TRUE(command.refusal.has_value()) << c.container << " " << c.working_dir;
    EXPECT_TRUE(command.refusal->starts_with(c.refusal_start)) << *command.refusal;
    // A refused command still goes through run_with_timeout. It must fail as
    // ProcessErrorKind::Other and carry the refusal text verbatim, so callers need no separate
    // check before running.
    const ProcessResult run = run_with_timeout(command, std::chrono::seconds(5));
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.failure().kind, ProcessErrorKind::Other);
    EXPECT_EQ(run.failure().text, *command.refusal);
  }
  // One full message is pinned to show the sentence that follows the quoted name, which the prefix
  // checks above leave open.
  EXPECT_EQ(*build_artisan_command(DockerConfig{true, "-web", "/"}, "/p").refusal,
            "Invalid Docker container name: '-web'. Only alphanumeric, underscores, dots, and "
            "hyphens are allowed.");
}

// The state letter in /proc/<pid>/stat follows the last ") ". Searching from the end matters
// because the parenthesised command name may itself contain ") ". An exited but unreaped process
// still answers kill(pid, 0), so this separates such a leftover from a live one.
bool is_zombie(pid_t pid) {
  const std::string stat = corvane::testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto state_at = stat.rfind(") ");
  return state_at != std::string::npos && stat[state_at + 2] == 'Z';
}

// Each test gets a fresh temporary folder that the search is pointed at. Home comes from
// CORVANE_TEST_HOME instead of the real home. The first folder is written with the "{}"
// placeholder, and the other two lie under the temporary folder.
class PhpSearch : public ::testing::Test {
 protected:
  PhpSearchData data() const {
    PhpSearchData search = linux_php_search();
    // The "{}" in the first folder entry is filled from this variable, as the home/herd/bin
    // expectation below shows.
    search.home_variable = "CORVANE_TEST_HOME";
    search.folders = {"{}/herd/bin", (temp_.path() / "opt").string(),
                      (temp_.path() / "tools").string()};
    return search;
  }
  std::filesystem::path bin() const { return temp_.path() / "bin"; }

  TempDir temp_;
  // This is declared after temp_ because members initialise in declaration order, and it reads
  // temp_.path().
  ScopedEnv home_{"CORVANE_TEST_HOME", (temp_.path() / "home").string()};
};

// Each step adds a candidate that outranks everything before it and checks that it now wins. Read
// top to bottom, the order runs from lowest to highest: bare "php", a php below a folder's
// subdirectory, a php directly in an earlier folder, the Herd bin under home, Herd's answer, and
// finally php on PATH.
TEST_F(PhpSearch, PathFirstThenHerdThenFoldersThenTheBareName) {
  ScopedEnv path("PATH", bin().string());
  EXPECT_EQ(locate_php(data()), Args{"php"});

  // With both files present, the search is expected to pick tools/8.3/php, not
  // tools/deeper/8.2/php.
  write_script(temp_.path() / "tools/8.3/php", "#!/bin/sh\n");
  write_script(temp_.path() / "tools/deeper/8.2/php", "#!/bin/sh\n");
  EXPECT_EQ(locate_php(data()), Args{(temp_.path() / "tools/8.3/php").string()});

  // opt/php wins over the one under tools; opt comes before tools in the folders list.
  write_script(temp_.path() / "opt/php", "#!/bin/sh\n");
  EXPECT_EQ(locate_php(data()), Args{(temp_.path() / "opt/php").string()});

  write_script(temp_.path() / "home/herd/bin/php", "#!/bin/sh\n");
  EXPECT_EQ(locate_php(data()), Args{(temp_.path() / "home/herd/bin/php").string()});

  const auto herd_php = temp_.path() / "herd-php";
  write_script(herd_php, "#!/bin/sh\n");
  // The fake herd answers "which-php" with the path padded by spaces on both sides, so the match
  // below shows the answer is trimmed before use.
  write_script(bin() / "herd",
               "#!/bin/sh\n[ \"$1\" = which-php ] && echo '  " + herd_php.string() + "  '\n");
  EXPECT_EQ(locate_php(data()), Args{herd_php.string()});

  // php found on PATH outranks even Herd's answer.
  write_script(bin() / "php", "#!/bin/sh\n");
  EXPECT_EQ(locate_php(data()), Args{(bin() / "php").string()});
}

// A herd that names a missing file, prints only a newline, or exits with status 1 is passed over.
// With nothing else present, the search ends at bare "php".
TEST_F(PhpSearch, HerdAnsweringNothingUsableMovesOn) {
  ScopedEnv path("PATH", bin().string());
  for (const std::string herd : {"echo /no/such/php", "echo", "exit 1"}) {
    write_script(bin() / "herd", "#!/bin/sh\n" + herd + "\n");
    EXPECT_EQ(locate_php(data()), Args{"php"}) << herd;
  }
}

// The hang script records its pid, then execs tail -f /dev/null, so the recorded pid is the very
// process that never ends. herd also execs hang, so the Herd probe leaves the same marker. The
// search must still return "php" well inside 30 s and leave no live probe.
TEST_F(PhpSearch, AHungProbeIsEndedAtItsDeadlineAndTheSearchGoesOn) {
  ScopedEnv path("PATH", bin().string());
  const auto marker = temp_.path() / "probe.pid";
  write_script(bin() / "hang",
               "#!/bin/sh\necho $$ > " + marker.string() + "\nexec tail -f /dev/null\n");
  write_script(bin() / "herd", "#!/bin/sh\nexec " + (bin() / "hang").string() + "\n");
  // The search-path probe (as on Windows) and the Herd probe.
  const std::vector<std::vector<std::string>> probes[] = {
      {{(bin() / "hang").string()}, {}},
      {{}, {"herd", "which-php"}},
  };
  for (const auto& probe : probes) {
    PhpSearchData search = data();
    // The first row gives a path probe that hangs, with the Herd probe swapped for "no-herd". The
    // second row has no path probe and the real Herd probe, so each row hangs exactly one probe.
    search.path_probe = probe[0];
    search.path_launch = {"launch"};
    search.herd_probe = probe[1].empty() ? std::vector<std::string>{"no-herd"} : probe[1];
    search.probe_timeout = std::chrono::milliseconds(300);
    // Removing the marker first means the pid read below must come from this iteration's probe,
    // not from the previous one.
    std::filesystem::remove(marker);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(locate_php(search), Args{"php"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    const pid_t probe_pid = std::stoi(corvane::testing::read_file(marker));
    // This passes when the pid no longer exists, or exists only as an unreaped zombie. It fails
    // only for a process still alive.
    EXPECT_NE(::kill(probe_pid, 0) == 0 && !is_zombie(probe_pid), true) << "probe left running";
  }
  // Both shipped tables use a 30-second probe deadline; the 300 ms above is set only by this test.
  EXPECT_EQ(linux_php_search().probe_timeout, std::chrono::seconds(30));
  EXPECT_EQ(windows_php_search().probe_timeout, std::chrono::seconds(30));
}

// Without a Docker config, the program is the php that was found, the only argument is the
// relative "artisan", and cwd is the project folder that this argument is resolved against.
TEST_F(PhpSearch, LocalCommandRunsInTheProjectFolder) {
  write_script(bin() / "php", "#!/bin/sh\n");
  ScopedEnv path("PATH", bin().string());
  auto command = build_artisan_command(std::nullopt, "/srv/project", data());
  EXPECT_EQ(command.spec.program, (bin() / "php").string());
  EXPECT_EQ(command.spec.args, Args{"artisan"});
  EXPECT_EQ(command.spec.cwd, std::filesystem::path("/srv/project"));
  // Disabled, or without a container name: local as well.
  for (const DockerConfig& docker :
       {DockerConfig{false, "web", "/app"}, DockerConfig{true, "", "/"}}) {
    EXPECT_EQ(build_artisan_command(docker, "/p", data()).spec.args, Args{"artisan"});
  }
}

// On Windows every probe and the launch go through "cmd /C". Folders use backslashes and start
// from the home placeholder, and the executable name is php.exe. Linux has no path probe at all.
TEST(PlatformTables, WindowsKeepsItsProgramsAndFolders) {
  const PhpSearchData windows = windows_php_search();
  EXPECT_EQ(windows.path_probe, (Args{"cmd", "/C", "where", "php"}));
  EXPECT_EQ(windows.path_launch, (Args{"cmd", "/C", "php"}));
  EXPECT_EQ(windows.herd_probe, (Args{"cmd", "/C", "herd", "which-php"}));
  EXPECT_EQ(windows.folders.front(), "{}\\.config\\herd\\bin");
  EXPECT_EQ(windows.folders.back(), "C:\\php");
  EXPECT_EQ(windows.php_file, "php.exe");
  EXPECT_TRUE(linux_php_search().path_probe.empty());
}

// Three outcomes are checked. A run that exits 1 still counts as done, with both streams captured
// separately. A run past its deadline fails as TimedOut, with a text naming the seconds. An
// unknown program fails as NotFound.
TEST(RunWithTimeout, DeadlineAndOutputs) {
  TempDir temp;
  ArtisanCommand quick;
  quick.spec.program = "sh";
  quick.spec.args = {"-c", "printf out; printf err >&2; exit 1"};
  const ProcessResult done = run_with_timeout(quick, std::chrono::seconds(10));
  // ok() reports that the process ran to its end, not that it succeeded; the exit code 1 is read
  // from the value.
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done.value().stdout_bytes, "out");
  EXPECT_EQ(done.value().stderr_bytes, "err");
  EXPECT_EQ(done.value().exit_code, 1);

  ArtisanCommand hanging;
  hanging.spec.program = "sleep";
  hanging.spec.args = {"30"};
  const ProcessResult stopped = run_with_timeout(hanging, std::chrono::seconds(1));
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.failure().kind, ProcessErrorKind::TimedOut);
  EXPECT_EQ(stopped.failure().text, "Process timed out after 1s");

  ArtisanCommand missing;
  missing.spec.program = "corvane-missing-php";
  const ProcessResult absent = run_with_timeout(missing, std::chrono::seconds(1));
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.failure().kind, ProcessErrorKind::NotFound);
}

}  // namespace
}  // namespace corvane::runtime
