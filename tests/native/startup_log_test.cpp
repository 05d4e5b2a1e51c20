// The start-up logger and the search-path extensions, with a fake powershell first on PATH and
// a fake login shell.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "app/startup_log.hpp"
#include "test_support.hpp"

namespace corvane::testing {
namespace {

using ::testing::MatchesRegex;

// Each test gets an isolated data home, where the logger writes corvane.log.
class StartupLog : public IsolatedDataHome {
 protected:
  std::string log_text() const { return read_file(data_dir() / "corvane.log"); }
  // The messages of the log, without their time stamps.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    std::istringstream lines(log_text());
    for (std::string line; std::getline(lines, line);) {
      // A line without this prefix is kept whole, so unexpected output still shows up in the
      // comparison.
      const std::string prefix = "[INFO] [startup] ";
      const auto at = line.find(prefix);
      out.push_back(at == std::string::npos ? line : line.substr(at + prefix.size()));
    }
    return out;
  }
};

TEST_F(StartupLog, WritesTheLineFormatAndCreatesTheFolder) {
  app::write_startup_log("hello");
  // Expects one line: a UTC time stamp with milliseconds, the level and the tag, the message, and
  // a line feed. The file must already exist in the data folder after a single call.
  EXPECT_THAT(
      log_text(),
      MatchesRegex(R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z\] )"
                   R"(\[INFO\] \[startup\] hello
)"));
}

TEST_F(StartupLog, UnusableFolderFallsBackToStandardError) {
  // With both variables unset no data folder can be found, so the line goes to standard error with
  // its own prefix and no time stamp.
  ScopedEnv no_home("HOME", std::nullopt);
  ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  ::testing::internal::CaptureStderr();
  app::write_startup_log("nowhere to go");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[corvane] nowhere to go\n");
}

struct EnrichCase {
  const char* label;
  const char* script;               // body of the fake powershell
  std::optional<std::string> path;  // PATH besides the fake's folder: nullopt = only the fake
  const char* expected_message;
  bool path_changes;
  const char* expected_suffix;  // what PATH ends with when it changes
};

class PathEnrichment : public StartupLog, public ::testing::WithParamInterface<EnrichCase> {};

TEST_P(PathEnrichment, LogsOneOutcome) {
  const auto& c = GetParam();
  TempDir bin;
  write_script(bin.path() / "powershell", std::string("#!/bin/sh\n") + c.script);
  // The fake's folder comes first, so the powershell looked up by name is the fake.
  const std::string before = bin.path().string() + (c.path ? ":" + *c.path : "");
  ScopedEnv path("PATH", before);
  app::enrich_path_from_user_env();
  ASSERT_EQ(messages(), std::vector<std::string>{c.expected_message}) << c.label;
  const std::string after = std::getenv("PATH");
  if (c.path_changes) {
    // The user entries are joined with ";" after trimming. For example, "  C:\Tools;C:\Bin \r\n"
    // becomes "C:\Tools;C:\Bin". An entry already present is appended again, as the second case
    // shows.
    EXPECT_EQ(after, before + ";" + c.expected_suffix);
  } else {
    EXPECT_EQ(after, before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, PathEnrichment,
    ::testing::Values(
        EnrichCase{"user path appended", "printf '  C:\\\\Tools;C:\\\\Bin \\r\\n'", "/usr/bin",
                   "Windows PATH enriched with user-level entries from registry", true,
                   "C:\\Tools;C:\\Bin"},
        EnrichCase{"entry already present stands twice", "echo /usr/bin", "/usr/bin",
                   "Windows PATH enriched with user-level entries from registry", true, "/usr/bin"},
        EnrichCase{"empty user path", "printf ' \\n\\t'", "/usr/bin",
                   "Windows PATH enrichment: user-level PATH is empty", false, ""},
        EnrichCase{"non-zero exit", "printf oops >&2; exit 2", "/usr/bin",
                   "Windows PATH enrichment failed (powershell exit exit code: 2): oops", false,
                   ""}),
    corvane::testing::CaseLabel());

TEST_F(StartupLog, FailureKeepsTheFirstTwoHundredCharactersOfStandardError) {
  TempDir bin;
  // 500 characters, two bytes each, no line feed.
  std::string body = "#!/bin/sh\nprintf '";
  // 500 characters of two bytes each make 1000 bytes. The expected text keeps 200 characters,
  // which is 400 bytes, so the cut counts characters and never splits one.
  for (int i = 0; i < 500; ++i) body += "\xC3\xA9";
  body += "' >&2\nexit 1\n";
  write_script(bin.path() / "powershell", body);
  ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
  app::enrich_path_from_user_env();
  std::string expected = "Windows PATH enrichment failed (powershell exit exit code: 1): ";
  for (int i = 0; i < 200; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(messages(), std::vector<std::string>{expected});
}

TEST_F(StartupLog, MissingProgramIsASpawnFailure) {
  TempDir empty;
  ScopedEnv path("PATH", empty.path().string());
  app::enrich_path_from_user_env();
  const auto lines = messages();
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 is a starts-with test, since the spawn error's own text varies by
  // system.
  EXPECT_EQ(lines[0].rfind("Windows PATH enrichment: failed to spawn powershell: ", 0), 0u);
  EXPECT_EQ(std::string(std::getenv("PATH")), empty.path().string());
}

TEST_F(StartupLog, UnsetPathBecomesSeparatorAndUserEntry) {
  TempDir bin;
  write_script(bin.path() / "powershell", "#!/bin/sh\necho /opt/tools\n");
  ScopedEnv path("PATH", std::nullopt);
  app::enrich_path_from_user_env((bin.path() / "powershell").string());
  // An unset PATH acts as empty, so the result starts with the separator.
  EXPECT_EQ(std::string(std::getenv("PATH")), ";/opt/tools");
}

// Start-up's own road: the lookup runs on its thread and the answer is applied on this one.
void run_login_shell_lookup(const std::string& shell) {
  // The post function drops every task, so the answer reaches PATH only through apply(). apply()
  // gives up after 500 ms, as the hanging case shows.
  app::LoginShellPath lookup([](std::function<void()>) {}, shell, std::chrono::milliseconds(500));
  lookup.apply();
}

struct ShellCase {
  const char* label;
  const char* script;  // body of the fake login shell; "$3" is the command it is asked to run
  const char* expected_message;
  const char* expected_path;  // PATH afterwards, with BEFORE for the PATH it started with
};

class LoginShellPath : public StartupLog, public ::testing::WithParamInterface<ShellCase> {};

TEST_P(LoginShellPath, LogsOneOutcomeAndAddsOnlyMissingEntries) {
  const auto& c = GetParam();
  TempDir bin;
  const auto shell = bin.path() / "shell";
  write_script(shell, std::string("#!/bin/sh\n") + c.script);
  const std::string before = "/usr/bin:/bin";
  ScopedEnv path("PATH", before);
  run_login_shell_lookup(shell.string());
  std::string expected_message = c.expected_message;
  if (const auto at = expected_message.find("SHELL"); at != std::string::npos) {
    // "SHELL" in the expected text stands for the fake's path, which is known only at run time.
    expected_message.replace(at, 5, shell.string());
  }
  ASSERT_EQ(messages(), std::vector<std::string>{expected_message}) << c.label;
  std::string expected_path = c.expected_path;
  expected_path.replace(expected_path.find("BEFORE"), 6, before);
  EXPECT_EQ(std::string(std::getenv("PATH")), expected_path) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, LoginShellPath,
    ::testing::Values(
        // The fake runs the command it is given with the PATH a login profile would set, after
        // a greeting of the kind profile scripts print.
        ShellCase{"missing entries appended once, in order",
                  "echo 'Welcome back'; PATH=/home/u/.local/bin:/usr/bin:relative::/opt/php/bin:"
                  "/home/u/.local/bin; [ \"$1\" = -l ] && eval \"$3\"",
                  "Linux PATH enriched with entries from the login shell",
                  "BEFORE:/home/u/.local/bin:/opt/php/bin"},
        ShellCase{"nothing missing", "PATH=/bin:/usr/bin; eval \"$3\"",
                  "Linux PATH enrichment: login shell PATH adds no entries", "BEFORE"},
        ShellCase{"empty PATH", "PATH=; eval \"$3\"",
                  "Linux PATH enrichment: login shell PATH is empty", "BEFORE"},
        ShellCase{"no answer at all", "echo no marks here",
                  "Linux PATH enrichment: login shell PATH is empty", "BEFORE"},
        ShellCase{"shell fails", "printf 'bad profile' >&2; exit 3",
                  "Linux PATH enrichment failed (SHELL exit exit code: 3): bad profile", "BEFORE"},
        ShellCase{"shell hangs", "exec tail -f /dev/null",
                  "Linux PATH enrichment: SHELL gave no PATH within 500 ms", "BEFORE"}),
    corvane::testing::CaseLabel());

TEST_F(StartupLog, AMissingLoginShellIsASpawnFailure) {
  TempDir empty;
  ScopedEnv path("PATH", "/usr/bin:/bin");
  const std::string shell = (empty.path() / "no-such-shell").string();
  run_login_shell_lookup(shell);
  const auto lines = messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Linux PATH enrichment: failed to spawn " + shell + ": ", 0), 0u)
      << lines[0];
  // A spawn failure leaves PATH unchanged.
  EXPECT_EQ(std::string(std::getenv("PATH")), "/usr/bin:/bin");
}

// A login shell that answers only once the test lets it, so that what happens before the answer
// is in can be seen.
class LoginShellLookup : public StartupLog {
 protected:
  void SetUp() override {
    StartupLog::SetUp();
    // Reading the pipe blocks the shell until the test writes its line.
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    write_script(shell, fmt::format("#!/bin/sh\nread line < '{}'\n"
                                    "PATH=/usr/bin:/opt/php/bin; eval \"$3\"\n",
                                    go.string()));
  }
  void answer() const { write_file(go, "go\n"); }
  // The tasks the lookup hands over, run by the test as a main loop would run them.
  app::LoginShellPath::Post post() {
    // The lookup posts from its own thread while the test takes tasks on this one, hence the lock.
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex);
      posted.push_back(std::move(task));
    };
  }
  std::vector<std::function<void()>> take_posted() {
    std::lock_guard lock(mutex);
    // Tasks are moved out under the lock and run outside it, so a task that posts again does not
    // deadlock.
    return std::exchange(posted, {});
  }
  bool anything_posted() {
    std::lock_guard lock(mutex);
    return !posted.empty();
  }

  TempDir bin;
  std::filesystem::path shell = bin.path() / "shell";
  std::filesystem::path go = bin.path() / "go";
  // Restores PATH when the fixture is destroyed, so one test's enrichment does not leak into the
  // next.
  ScopedEnv path{"PATH", "/usr/bin:/bin"};
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
  const std::vector<std::string> enriched{"Linux PATH enriched with entries from the login shell"};
};

TEST_F(LoginShellLookup, ApplyWaitsForTheAnswerThenSetsPathAndLogsOnce) {
  app::LoginShellPath lookup(post(), shell.string());
  // Before the answer arrives, nothing is applied or logged, and no log file exists yet.
  EXPECT_EQ(std::string(std::getenv("PATH")), "/usr/bin:/bin");
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "corvane.log"));
  answer();
  // apply() blocks until the shell answers, then sets PATH and logs once.
  lookup.apply();
  EXPECT_EQ(std::string(std::getenv("PATH")), "/usr/bin:/bin:/opt/php/bin");
  EXPECT_EQ(messages(), enriched);
  // The task handed over once the answer came in finds it applied.
  for (auto& task : take_posted()) task();
  // Neither the posted task nor a second apply() logs again once the answer has been applied.
  lookup.apply();
  EXPECT_EQ(messages(), enriched);
}

TEST_F(LoginShellLookup, TheHandedOverTaskAppliesTheAnswer) {
  app::LoginShellPath lookup(post(), shell.string());
  answer();
  // apply() is never called here; the task posted when the answer arrives is what applies it.
  ASSERT_TRUE(eventually([&] { return anything_posted(); }));
  for (auto& task : take_posted()) task();
  EXPECT_EQ(std::string(std::getenv("PATH")), "/usr/bin:/bin:/opt/php/bin");
  EXPECT_EQ(messages(), enriched);
}

TEST_F(LoginShellLookup, AnAnswerNotAppliedYetIsAppliedAsTheLookupGoesAway) {
  {
    app::LoginShellPath lookup(post(), shell.string());
    answer();
  }
  // The lookup leaving scope applies the answer that came in while it existed.
  EXPECT_EQ(std::string(std::getenv("PATH")), "/usr/bin:/bin:/opt/php/bin");
  EXPECT_EQ(messages(), enriched);
}

TEST(LoginShell, TheAccountsShellIsAnAbsolutePath) {
  // Reads the account's real login shell, so this test depends on the machine it runs on.
  EXPECT_EQ(app::login_shell().front(), '/');
}

}  // namespace
}  // namespace corvane::testing
