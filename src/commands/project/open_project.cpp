/*
 * Builds the summary shown when a project folder is opened and serializes it to JSON. The summary
 * holds whether the folder is a Laravel application, whether vendor and .env are present, a base
 * URL and a display name. The URL comes from tinker when the application is installed, and
 * otherwise from the .env text. A missing URL becomes an empty string rather than an error.
 */
#include "commands/project/open_project.hpp"

#include "commands/project/env_file.hpp"
#include "commands/project/laravel_detection.hpp"
#include "commands/project/project_files.hpp"
#include "support/utf8.hpp"

namespace corvane::project {

// Every component is walked, and the last one that is not empty, "." or the root is kept. So
// "/srv/app/" and "/srv/app/." both give "app".
std::string project_display_name(const std::string& path) {
  std::filesystem::path name;
  for (const auto& part : std::filesystem::path(path)) {
    if (part.empty() || part == "." || part == "/") continue;
    name = part;
  }
  // A last component of "..", or one that is not valid UTF-8, is not shown and gives "Unknown".
  if (name.empty() || name == ".." || !is_valid_utf8(name.string())) return "Unknown";
  return name.string();
}

Result<OpenProjectResult> open_project(const std::string& path,
                                       const std::optional<runtime::DockerConfig>& docker) {
  if (!path_exists(path)) return make_error("Directory does not exist.");
  OpenProjectResult result;
  result.path = path;
  result.is_laravel = is_laravel_project(path);
  result.has_vendor = path_exists(join_path(path, "vendor"));
  result.has_env = path_exists(join_path(path, ".env"));

  std::optional<std::string> url;
  if (result.is_laravel && result.has_vendor) url = read_tinker_app_url(path, docker);
  // Tinker runs only when both flags hold. When it yields nothing, the .env text is tried. An
  // unreadable .env is passed on as empty text rather than failing the open.
  if (!url && result.has_env) {
    const auto text = read_utf8_file(join_path(path, ".env"));
    url = read_env_app_url(text ? std::string_view(*text) : std::string_view());
  }
  result.base_url = url.value_or("");
  result.name = project_display_name(path);
  return result;
}

// id, auth_token_ref and the timestamps are always null here. base_url is written both inside the
// project object and at the top level.
Json to_json(const OpenProjectResult& result) {
  return Json{{"project", Json{{"id", nullptr},
                               {"name", result.name},
                               {"path", result.path},
                               {"base_url", result.base_url},
                               {"auth_token_ref", nullptr},
                               {"created_at", nullptr},
                               {"updated_at", nullptr}}},
              {"is_laravel", result.is_laravel},
              {"has_env", result.has_env},
              {"has_vendor", result.has_vendor},
              {"base_url", result.base_url}};
}

}  // namespace corvane::project
