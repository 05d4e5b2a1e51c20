// Opening a project, its facts, the Docker queries and the editor launcher through
// corvane-invoke, with the fixture project and the fake programs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "analysis_fixture.hpp"
#include "commands/project/open_project.hpp"
#include "commands/project/project_about.hpp"
#include "commands/runtime/docker_queries.hpp"

namespace corvane::testing {
namespace {

// Builds the `{"error": text}` answer that a failing command returns, so tests can compare whole
// answers with `EXPECT_EQ` instead of picking out one field.
Json error_answer(const std::string& text) {
  return Json{{"error", text}};
}

// Each test gets the isolated data home from `IsolatedDataHome` and its own `temp_` folder. The
// fake programs record each call they receive in `calls.log` inside that folder.
class ProjectCommands : public IsolatedDataHome {
 protected:
  Json call(const std::string& command, const Json& args,
            std::vector<std::pair<std::string, std::string>> extra = {}) {
    // `fake_env` points the fake programs at `log()`. The `extra` pairs add environment variables
    // for this call only, which is how a test steers a fake, as with `CORVANE_FIXTURE_TINKER` or
    // `CORVANE_FAKE_GIT_TAG`.
    return invoke_with(command, args, fake_env(log(), std::move(extra)));
  }
  std::filesystem::path log() const { return temp_.path() / "calls.log"; }
  std::vector<std::string> calls() const {
    // A missing log means no fake program ran, so this gives an empty list rather than failing.
    // Tests remove the log before a call to read only that call's programs.
    return std::filesystem::exists(log()) ? logged_lines(log()) : std::vector<std::string>{};
  }
  TempDir temp_;
};

TEST_F(ProjectCommands, OpenProjectAsksTinkerThenFallsBackToEnv) {
  const auto project = copy_fixture(temp_);
  // The path is passed with a trailing "/", and the expected answer echoes it unchanged in
  // `project.path` while `name` is still "app".
  const Json opened = call("open_project", Json{{"path", project.string() + "/"}});
  ASSERT_TRUE(opened.contains("ok")) << opened.dump();
  EXPECT_EQ(opened["ok"].dump(), (Json{{"project",
                                        {{"id", nullptr},
                                         {"name", "app"},
                                         {"path", project.string() + "/"},
                                         {"base_url", "http://127.0.0.1:8000"},
                                         {"auth_token_ref", nullptr},
                                         {"created_at", nullptr},
                                         {"updated_at", nullptr}}},
                                       {"is_laravel", true},
                                       {"has_env", true},
                                       {"has_vendor", true},
                                       {"base_url", "http://127.0.0.1:8000"}})
                                     .dump());
  // Exactly one program ran: tinker echoing `config('app.url')`. Its answer is the `base_url`
  // expected above, both at the top level and inside `project`.
  EXPECT_EQ(calls(), std::vector<std::string>{"artisan tinker --execute=echo config('app.url');"});

  write_file(project / ".env", "APP_URL=http://from-env.test\n");
  // Both a tinker that fails ("fail") and one that prints nothing ("none") must lead to `APP_URL`
  // from `.env`.
  for (const char* mode : {"fail", "none"}) {
    const Json fallback =
        call("open_project", Json{{"path", project.string()}}, {{"CORVANE_FIXTURE_TINKER", mode}});
    EXPECT_EQ(fallback["ok"]["base_url"], "http://from-env.test") << mode;
  }
}

TEST_F(ProjectCommands, OpenProjectOnFoldersThatAreNotInstalledApps) {
  EXPECT_EQ(call("open_project", Json{{"path", (temp_.path() / "missing").string()}}),
            error_answer("Directory does not exist."));
  // `std::string("\0x", 2)` appends two bytes, a NUL and an "x". A path holding a NUL gets the
  // same answer as a folder that does not exist.
  const std::string with_nul = temp_.path().string() + std::string("\0x", 2);
  EXPECT_EQ(call("open_project", Json{{"path", with_nul}}),
            error_answer("Directory does not exist."));

  write_file(temp_.path() / "notes.txt", "x");
  // A plain file still opens: it is named after the file, is not Laravel and has an empty
  // `base_url`.
  const Json file = call("open_project", Json{{"path", (temp_.path() / "notes.txt").string()}});
  EXPECT_EQ(file["ok"]["project"]["name"], "notes.txt");
  EXPECT_EQ(file["ok"]["is_laravel"], false);
  EXPECT_EQ(file["ok"]["base_url"], "");

  // Each check of the Laravel test on its own: without it the folder is not Laravel, and
  // tinker is never asked.
  const char* removed[] = {".env", "artisan",
                           "vendor/laravel/framework/src/Illuminate/Foundation/Application.php"};
  for (const char* name : removed) {
    // A fresh copy for each removal keeps the earlier removals from carrying over. Removing the
    // log lets `calls()` show only this opening.
    TempDir temp;
    const auto project = copy_fixture(temp);
    std::filesystem::remove(project / name);
    std::filesystem::remove(log());
    const Json answer = call("open_project", Json{{"path", project.string()}});
    EXPECT_EQ(answer["ok"]["is_laravel"], false) << name;
    EXPECT_TRUE(calls().empty()) << name;
    // With `.env` still present, the fixture URL is expected even though tinker is never asked.
    // Only the case without `.env` expects "".
    const bool has_env = std::string(name) != ".env";
    EXPECT_EQ(answer["ok"]["base_url"], has_env ? "http://127.0.0.1:8000" : "") << name;
  }
  TempDir temp;
  const auto unversioned = copy_fixture(temp);
  // The framework file still exists but holds only a bare class, and the expected answer is then
  // not Laravel.
  write_file(unversioned / "vendor/laravel/framework/src/Illuminate/Foundation/Application.php",
             "<?php class Application {}");
  EXPECT_EQ(call("open_project", Json{{"path", unversioned.string()}})["ok"]["is_laravel"], false);
}

TEST_F(ProjectCommands, DisplayNames) {
  // The name is the last path component, and a trailing "/" or "." is skipped. ".." and the root
  // give "Unknown", and a relative path is kept as it is.
  EXPECT_EQ(project::project_display_name("/srv/shop/"), "shop");
  EXPECT_EQ(project::project_display_name("/srv/shop/."), "shop");
  EXPECT_EQ(project::project_display_name("/srv/shop/.."), "Unknown");
  EXPECT_EQ(project::project_display_name("/"), "Unknown");
  EXPECT_EQ(project::project_display_name("relative"), "relative");
}

TEST_F(ProjectCommands, ProjectAboutGathersEachFactOnItsOwn) {
  const auto project = copy_fixture(temp_);
  const Json without_git = call("get_project_about", Json{{"projectPath", project.string()}});
  ASSERT_TRUE(without_git.contains("ok")) << without_git.dump();
  // With no `.git` folder, `git_branch` is null and, as the check after it shows, no git command
  // runs at all.
  EXPECT_EQ(without_git["ok"]["git_branch"], nullptr);
  EXPECT_EQ(without_git["ok"]["laravel_version"], "13.0.1");
  EXPECT_TRUE(without_git["ok"]["php_version"].is_string());
  EXPECT_EQ(without_git["ok"]["composer_version"], "2.8.4");
  EXPECT_THAT(calls(), ::testing::Not(::testing::Contains(::testing::StartsWith("git"))));

  // Creating `.git` is what makes the next call run git, and the old log is cleared so the check
  // below sees only this call's commands.
  std::filesystem::create_directory(project / ".git");
  std::filesystem::remove(log());
  const Json detached =
      call("get_project_about", Json{{"projectPath", project.string()}},
           {{"CORVANE_FAKE_GIT_BRANCH", "HEAD"},
            {"CORVANE_FIXTURE_ABOUT", "warning"},
            {"CORVANE_FAKE_COMPOSER_OUTPUT", "Deprecation: PHP 8.4 soon\nComposer version 2.8.4"}});
  // The branch "HEAD" is reported as the fake gives it, and the "warning" about-output leaves both
  // framework versions null. `composer_version` is expected as "8.4", the number on the first
  // output line, ahead of "Composer version 2.8.4".
  EXPECT_EQ(detached["ok"].dump(), R"({"git_branch":"HEAD","git_tag":null,"laravel_version":null,)"
                                   R"("php_version":null,"composer_version":"8.4"})");
  // git runs inside the project folder, as the "(in path)" part of the logged line shows.
  EXPECT_THAT(calls(),
              ::testing::Contains("git rev-parse --abbrev-ref HEAD (in " + project.string() + ")"));

  const Json tagged =
      call("get_project_about", Json{{"projectPath", project.string()}},
           {{"CORVANE_FAKE_GIT_TAG", "v1.4.0"}, {"CORVANE_FAKE_COMPOSER_EXIT", "1"}});
  // Without the branch override the fake answers "main". A composer exit of 1 yields a null
  // `composer_version` while the other facts are still filled.
  EXPECT_EQ(tagged["ok"]["git_branch"], "main");
  EXPECT_EQ(tagged["ok"]["git_tag"], "v1.4.0");
  EXPECT_EQ(tagged["ok"]["composer_version"], nullptr);
}

TEST(ProjectAboutParsing, VersionsFromAboutAndComposer) {
  using project::parse_about_versions;
  using project::parse_composer_version;
  using Versions = std::pair<std::optional<std::string>, std::optional<std::string>>;
  // `php_version` given as the number 8.3 yields nullopt, so only string values count. A top-level
  // array, or an object without "environment", gives two empty versions.
  EXPECT_EQ(parse_about_versions(
                R"( {"environment": {"laravel_version": "11.2.0", "php_version": 8.3}} )"),
            (Versions{"11.2.0", std::nullopt}));
  EXPECT_EQ(parse_about_versions("[1]"), Versions{});
  EXPECT_EQ(parse_about_versions("{\"x\": 1}"), Versions{});
  EXPECT_EQ(parse_composer_version("Composer version 2.8.4 2024-12-11 11:57:47"), "2.8.4");
  EXPECT_EQ(parse_composer_version("Composer version"), std::nullopt);
}

TEST_F(ProjectCommands, DockerQueries) {
  // The reply is a bare boolean: a failing `docker info` (exit 1) and a docker that cannot be
  // found through PATH both give `false`, not an error.
  EXPECT_EQ(call("check_docker_available", Json::object()), parse_json(R"({"ok": true})").value());
  EXPECT_EQ(
      call("check_docker_available", Json::object(), {{"CORVANE_FAKE_DOCKER_INFO_EXIT", "1"}}),
      parse_json(R"({"ok": false})").value());
  EXPECT_EQ(invoke_with("check_docker_available", Json::object(), {{"PATH", "/nonexistent"}}),
            parse_json(R"({"ok": false})").value());

  // The names are trimmed and blank lines dropped, then sorted bytewise so "Zeta" comes before
  // "alpha". Duplicates stay, so "web" appears twice.
  EXPECT_EQ(call("list_docker_containers", Json::object(),
                 {{"CORVANE_FAKE_DOCKER_PS",
                   "web\\r\\n app \\r\\n\\r\\n  db  \\r\\nZeta\\nalpha\\nweb"}}),
            parse_json(R"({"ok": ["Zeta", "alpha", "app", "db", "web", "web"]})").value());
  EXPECT_EQ(call("list_docker_containers", Json::object()), parse_json(R"({"ok": []})").value());
  // The stderr of `docker ps` is appended verbatim, trailing newline included.
  EXPECT_EQ(call("list_docker_containers", Json::object(),
                 {{"CORVANE_FAKE_DOCKER_PS_EXIT", "1"},
                  {"CORVANE_FAKE_DOCKER_PS_STDERR", "Cannot connect to the Docker daemon\n"}}),
            error_answer("docker ps failed: Cannot connect to the Docker daemon\n"));
  // With no docker on PATH the command fails to start, which is reported under a different prefix
  // than a failing `docker ps`.
  const Json missing =
      invoke_with("list_docker_containers", Json::object(), {{"PATH", "/nonexistent"}});
  EXPECT_TRUE(missing.value("error", "").starts_with("Failed to list containers: ")) << missing;
}

TEST_F(ProjectCommands, OpenInIdeStartsTheLauncherWithOneAbsolutePath) {
  const auto project = copy_fixture(temp_);
  // The launcher is expected to receive the canonical absolute path of the controller file.
  const auto controller =
      std::filesystem::canonical(project / "app/Http/Controllers/UserController.php").string();
  const struct {
    const char* ide;
    const char* launcher;
  } editors[] = {
      {"vscode", "code"}, {"cursor", "cursor"}, {"sublime", "subl"}, {"phpstorm", "phpstorm"}};
  for (const auto& editor : editors) {
    std::filesystem::remove(log());
    const Json opened =
        call("open_in_ide", Json{{"projectPath", project.string()},
                                 {"controller", "App\\Http\\Controllers\\UserController@store"},
                                 {"ide", editor.ide}});
    EXPECT_EQ(opened, parse_json(R"({"ok": null})").value()) << editor.ide;
    // Detached: the launcher writes its line in its own time.
    EXPECT_TRUE(eventually([&] { return !calls().empty(); })) << editor.ide;
    EXPECT_EQ(calls(), std::vector<std::string>{std::string(editor.launcher) + " " + controller});
  }

  const struct {
    std::string controller;
    std::string ide;
    std::string error;
  } refusals[] = {
      {"Closure", "vscode", "Could not resolve file path for: Closure"},
      {"App\\Http\\Controllers\\Missing", "nope",
       "Could not resolve file path for: App\\Http\\Controllers\\Missing"},
      {"App\\Http\\Controllers\\UserController", "VSCode", "Unsupported IDE: VSCode"},
      {"App\\..\\..\\composer", "vscode", "Could not resolve file path for: App\\..\\..\\composer"},
      {std::string("App\\Http\\Controllers\\UserController\0x", 38), "vscode",
       std::string("Could not resolve file path for: App\\Http\\Controllers\\UserController\0x",
                   71)},
  };
  for (const auto& refusal : refusals) {
    const Json answer = call("open_in_ide", Json{{"projectPath", project.string()},
                                                 {"controller", refusal.controller},
                                                 {"ide", refusal.ide}});
    EXPECT_EQ(answer, error_answer(refusal.error)) << refusal.controller;
  }
  const Json no_composer =
      call("open_in_ide", Json{{"projectPath", (temp_.path() / "none").string()},
                               {"controller", "X"},
                               {"ide", "vscode"}});
  // A `projectPath` without `composer.json` fails with the system's error text for the read.
  EXPECT_EQ(no_composer, error_answer("Failed to read composer.json: No such file or directory"));

  // An unreachable PATH keeps the launcher from starting. The error names the canonical file and
  // the editor.
  const Json not_started =
      invoke_with("open_in_ide",
                  Json{{"projectPath", project.string()},
                       {"controller", "App\\Http\\Controllers\\UserController"},
                       {"ide", "vscode"}},
                  {{"PATH", "/nonexistent"}});
  EXPECT_TRUE(
      not_started.value("error", "").starts_with("Failed to open " + controller + " in vscode: "))
      << not_started;
}

}  // namespace
}  // namespace corvane::testing
