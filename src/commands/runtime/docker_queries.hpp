// Whether Docker answers, and the names of the running containers.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace corvane::runtime {

// A hung daemon must not hold a worker for ever.
inline constexpr std::chrono::seconds kDockerTimeout{30};

// `docker info` ran and ended with 0. Start failures other than a missing program are noted
// on standard error.
bool check_docker_available();

// `docker ps` names, trimmed, empty lines dropped, in ascending byte order.
Result<std::vector<std::string>> list_docker_containers();

// The names in `docker ps` output (shared with the tests).
std::vector<std::string> parse_container_names(const std::string& output);

}  // namespace corvane::runtime
