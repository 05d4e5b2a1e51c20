/*
 * Registers the project commands in the command table. Each row names a command, says whether it
 * runs on the main thread or the pool, and gives a handler that decodes its arguments through
 * CommandArgs and returns the subsystem's answer as JSON. scan_project is the only row added with
 * add_written: it returns the scan's finished text instead of a JSON value.
 */
#include "app/command_groups.hpp"
#include "commands/ide/open_in_ide.hpp"
#include "commands/project/open_project.hpp"
#include "commands/project/project_about.hpp"
#include "commands/runtime/docker_queries.hpp"
#include "commands/scanner/scan_pipeline.hpp"

namespace corvane::app {

namespace {

// These are the two inputs of most project commands. docker stays empty when the page sends no
// Docker settings or sends null.
struct PathAndDocker {
  std::string path;
  std::optional<runtime::DockerConfig> docker;
};

// The folder argument and the optional Docker settings, in that order.
Result<PathAndDocker> path_and_docker(const CommandArgs& args, std::string_view path_key) {
  // Because of TRY, a bad folder argument returns its error before the Docker settings are read at
  // all.
  auto path = TRY(args.text(path_key));
  auto docker = TRY(args.optional_docker_config("dockerConfig"));
  return PathAndDocker{std::move(path), std::move(docker)};
}

}  // namespace

void add_analysis_commands(CommandTable& table) {
  const auto main = RunsOn::Main;
  const auto pool = RunsOn::Pool;

  table.add("open_project", pool, [](const CommandArgs& args, AppContext&) -> Result<Json> {
    const auto input = TRY(path_and_docker(args, "path"));
    return project::to_json(TRY(project::open_project(input.path, input.docker)));
  });
  // Thousands of routes: the answer is written while the records are made.
  table.add_written(
      "scan_project", pool, [](const CommandArgs& args, AppContext&) -> Result<app::WrittenAnswer> {
        const auto input = TRY(path_and_docker(args, "projectPath"));
        return app::WrittenAnswer{TRY(scanner::run_project_scan_text(input.path, input.docker))};
      });
  table.add("get_project_about", pool, [](const CommandArgs& args, AppContext&) -> Result<Json> {
    const auto input = TRY(path_and_docker(args, "projectPath"));
    return project::to_json(project::get_project_about(input.path, input.docker));
  });
  // This is the only row here that runs on the main thread. It answers null once the launcher
  // succeeds.
  table.add("open_in_ide", main, [](const CommandArgs& args, AppContext&) -> Result<Json> {
    const auto project_path = TRY(args.text("projectPath"));
    const auto controller = TRY(args.text("controller"));
    const auto ide = TRY(args.text("ide"));
    TRY(ide::open_in_ide(project_path, controller, ide));
    return Json(nullptr);
  });
  table.add("check_docker_available", pool, [](const CommandArgs&, AppContext&) -> Result<Json> {
    return Json(runtime::check_docker_available());
  });
  table.add("list_docker_containers", pool, [](const CommandArgs&, AppContext&) -> Result<Json> {
    return Json(TRY(runtime::list_docker_containers()));
  });
}

}  // namespace corvane::app
