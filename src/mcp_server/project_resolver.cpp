/*
 * Picks a tool call's project from the stored list: a given path must match one stored path
 * exactly, and with no path the single stored project is taken.
 */
#include "mcp_server/project_resolver.hpp"

#include <fmt/format.h>

namespace corvane::mcp {

namespace {

std::string project_list(const std::vector<ProjectRow>& projects) {
  std::string list;
  for (const auto& project : projects) {
    // Entries are joined by line feeds with none trailing, each as "  - name (path)".
    if (!list.empty()) list += '\n';
    list += fmt::format("  - {} ({})", project.name, project.path);
  }
  return list;
}

}  // namespace

Result<ProjectRow> resolve_project(const ReadOnlyDb& db,
                                   const std::optional<std::string>& project_path) {
  auto projects = load_projects(db);
  if (!projects) return make_error(projects.error());
  if (projects->empty()) return make_error("No projects found. Open a project in Corvane first.");
  // A given path is checked before the single-project shortcut, so a wrong path fails even when
  // only one project is stored.
  if (project_path) {
    for (auto& project : *projects) {
      if (project.path == *project_path) return std::move(project);
    }
    return make_error(fmt::format("Project not found at '{}'. Available projects:\n{}",
                                  *project_path, project_list(*projects)));
  }
  if (projects->size() == 1) return std::move(projects->front());
  return make_error(
      fmt::format("Multiple projects found. Specify project_path:\n{}", project_list(*projects)));
}

}  // namespace corvane::mcp
