// Whether a folder holds an installed Laravel application, and the URL it is configured with.
#pragma once

#include <optional>
#include <string>

#include "commands/runtime/docker_config.hpp"

namespace corvane::project {

bool is_laravel_project(const std::string& path);

// `config('app.url')` as the application itself answers it through tinker; nothing unless it
// starts with "http".
std::optional<std::string> read_tinker_app_url(const std::string& path,
                                               const std::optional<runtime::DockerConfig>& docker);

}  // namespace corvane::project
