// The facts shown about an open project: Git branch and tag, the Laravel and PHP versions the
// application reports, and Composer's version. Each may be missing.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/runtime/docker_config.hpp"
#include "support/json.hpp"

namespace corvane::project {

struct ProjectAbout {
  std::optional<std::string> git_branch;
  std::optional<std::string> git_tag;
  std::optional<std::string> laravel_version;
  std::optional<std::string> php_version;
  std::optional<std::string> composer_version;
};

// The Composer launch per platform (Windows goes through `cmd`).
std::vector<std::string> composer_version_command();

ProjectAbout get_project_about(const std::string& path,
                               const std::optional<runtime::DockerConfig>& docker);

// The Laravel and PHP versions in `artisan about --json` output.
std::pair<std::optional<std::string>, std::optional<std::string>> parse_about_versions(
    const std::string& output);

// The first white-space separated piece starting with an ASCII digit.
std::optional<std::string> parse_composer_version(const std::string& output);

Json to_json(const ProjectAbout& about);

}  // namespace corvane::project
