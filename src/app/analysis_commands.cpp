#include "app/command_groups.hpp"
#include "commands/ide/open_in_ide.hpp"
#include "commands/project/open_project.hpp"
#include "commands/project/project_about.hpp"
#include "commands/runtime/docker_queries.hpp"
#include "commands/scanner/scan_pipeline.hpp"

namespace corvane::app {

namespace {

struct PathAndDocker {
  std::string path;
  std::optional<runtime::DockerConfig> docker;
};

// The folder argument and the optional Docker settings, in that order.
Result<PathAndDocker> path_and_docker(const CommandArgs& args, std::string_view path_key) {
  auto path = args.text(path_key);
  if (!path) return Error{path.error()};
  auto docker = args.optional_docker_config("dockerConfig");
  if (!docker) return Error{docker.error()};
  return PathAndDocker{std::move(path).value(), std::move(docker).value()};
}

}  // namespace

void add_analysis_commands(CommandTable& table) {
  const auto main = RunsOn::Main;
  const auto pool = RunsOn::Pool;

  table.add("open_project", pool, [](const CommandArgs& args, AppContext&) -> Result<Json> {
    auto input = path_and_docker(args, "path");
    if (!input) return Error{input.error()};
    auto opened = project::open_project(input->path, input->docker);
    if (!opened) return Error{opened.error()};
    return project::to_json(*opened);
  });
  table.add("scan_project", pool, [](const CommandArgs& args, AppContext&) -> Result<Json> {
    auto input = path_and_docker(args, "projectPath");
    if (!input) return Error{input.error()};
    auto scanned = scanner::run_project_scan(input->path, input->docker);
    if (!scanned) return Error{scanned.error()};
    return scanner::serialize_scan_result(*scanned);
  });
  table.add("get_project_about", pool, [](const CommandArgs& args, AppContext&) -> Result<Json> {
    auto input = path_and_docker(args, "projectPath");
    if (!input) return Error{input.error()};
    return project::to_json(project::get_project_about(input->path, input->docker));
  });
  table.add("open_in_ide", main, [](const CommandArgs& args, AppContext&) -> Result<Json> {
    auto project_path = args.text("projectPath");
    if (!project_path) return Error{project_path.error()};
    auto controller = args.text("controller");
    if (!controller) return Error{controller.error()};
    auto ide = args.text("ide");
    if (!ide) return Error{ide.error()};
    const Status opened = ide::open_in_ide(*project_path, *controller, *ide);
    if (!opened) return Error{opened.error()};
    return Json(nullptr);
  });
  table.add("check_docker_available", pool, [](const CommandArgs&, AppContext&) -> Result<Json> {
    return Json(runtime::check_docker_available());
  });
  table.add("list_docker_containers", pool, [](const CommandArgs&, AppContext&) -> Result<Json> {
    auto names = runtime::list_docker_containers();
    if (!names) return Error{names.error()};
    return Json(*names);
  });
}

}  // namespace corvane::app
