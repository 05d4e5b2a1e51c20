// How Artisan runs inside a container: the optional `dockerConfig` argument of the analysis
// commands.
#pragma once

#include <string>

namespace corvane::runtime {

struct DockerConfig {
  bool enabled = false;
  std::string container_name;
  std::string working_dir;
};

}  // namespace corvane::runtime
