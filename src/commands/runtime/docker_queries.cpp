/*
 * Asks the local Docker command line whether docker info succeeds, and lists the names of the
 * running containers from docker ps. Every call goes through one helper that sets the Docker
 * deadline, so a hung daemon ends in a process failure instead of a wait without end. The names
 * are split from the output by line, trimmed, and sorted.
 */
#include "commands/runtime/docker_queries.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "support/process.hpp"
#include "support/standard_error.hpp"
#include "support/utf8.hpp"

namespace corvane::runtime {

namespace {

ProcessResult run_docker(std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = "docker";
  spec.args = std::move(args);
  spec.deadline = kDockerTimeout;
  return run_process(spec);
}

}  // namespace

bool check_docker_available() {
  const ProcessResult result = run_docker({"info"});
  // A missing docker program is an expected case and stays silent. Any other start failure is
  // written to standard error. Both cases answer false.
  if (!result) {
    if (result.failure().kind != ProcessErrorKind::NotFound) {
      write_error_line("[corvane] Docker check failed: " + result.error());
    }
    return false;
  }
  return result->succeeded();
}

std::vector<std::string> parse_container_names(const std::string& output) {
  std::vector<std::string> names;
  const std::string text = decode_utf8_lossy(output);
  std::size_t start = 0;
  // The loop condition uses <=, so the text after the last newline is also read. For example,
  // "b\r\na\n" gives "b", "a" and an empty final line that is dropped, and the result is ["a",
  // "b"].
  while (start <= text.size()) {
    std::size_t feed = text.find('\n', start);
    if (feed == std::string::npos) feed = text.size();
    std::string_view line(text.data() + start, feed - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string name = trim_unicode(line);
    if (!name.empty()) names.push_back(std::move(name));
    start = feed + 1;
  }
  // Names are sorted by byte order, and duplicates are kept.
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::vector<std::string>> list_docker_containers() {
  const ProcessResult result = run_docker({"ps", "--format", "{{.Names}}"});
  if (!result) return make_error(fmt::format("Failed to list containers: {}", result.error()));
  const ProcessOutput& output = *result;
  if (!output.succeeded()) {
    // On a non-zero exit, the error carries docker's standard error text.
    return make_error(fmt::format("docker ps failed: {}", decode_utf8_lossy(output.stderr_bytes)));
  }
  return parse_container_names(output.stdout_bytes);
}

}  // namespace corvane::runtime
