// How the project's `artisan` is run: inside the configured Docker container, or with a PHP
// found on this machine. Callers append Artisan's own arguments and run it with a deadline.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "commands/runtime/docker_config.hpp"
#include "commands/runtime/php_search.hpp"
#include "support/process.hpp"
#include "support/regex.hpp"

namespace corvane::runtime {

// A whole Docker container name.
extern const LazyRegex RE_DOCKER_NAME;

struct ArtisanCommand {
  ProcessSpec spec;
  // When set nothing may start: running the command fails with this text.
  std::optional<std::string> refusal;

  ArtisanCommand& arg(std::string argument) {
    spec.args.push_back(std::move(argument));
    return *this;
  }
};

ArtisanCommand build_artisan_command(const std::optional<DockerConfig>& docker,
                                     std::string_view project_path);
ArtisanCommand build_artisan_command(const std::optional<DockerConfig>& docker,
                                     std::string_view project_path, const PhpSearchData& search);

// Docker mode: enabled with a container name.
bool uses_docker(const std::optional<DockerConfig>& docker);

// The local PHP as program and leading arguments (before "artisan").
std::vector<std::string> locate_php(const PhpSearchData& search);

// Runs a prepared command; a refusal fails at once with its text and starts nothing.
ProcessResult run_with_timeout(const ArtisanCommand& command, std::chrono::seconds limit);

inline constexpr std::chrono::seconds kArtisanTimeout{60};

}  // namespace corvane::runtime
