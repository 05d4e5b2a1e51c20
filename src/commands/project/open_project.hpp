// Opening a project folder: is it there, is it an installed Laravel application, which URL
// does it use, and what is it called.
#pragma once

#include <optional>
#include <string>

#include "commands/runtime/docker_config.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::project {

struct OpenProjectResult {
  std::string name;
  std::string path;
  std::string base_url;
  bool is_laravel = false;
  bool has_env = false;
  bool has_vendor = false;
};

Result<OpenProjectResult> open_project(const std::string& path,
                                       const std::optional<runtime::DockerConfig>& docker);

// The last component of the path, trailing separators and "." not counting; "Unknown" when
// there is none.
std::string project_display_name(const std::string& path);

Json to_json(const OpenProjectResult& result);

}  // namespace corvane::project
