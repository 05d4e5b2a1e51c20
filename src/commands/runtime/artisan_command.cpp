/*
 * Builds the command that runs a project's artisan, then runs it under a deadline. The command is
 * either docker exec in the named container or a locally found PHP run in the project folder. The
 * container name and working folder are checked first; an invalid one gives a command carrying a
 * refusal, which run_with_timeout turns into an immediate error without starting a process. The
 * local PHP is looked for through the search-path probe, then Herd, then the platform's install
 * folders, with the bare name "php" as the last resort.
 */
#include "commands/runtime/artisan_command.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "commands/project/project_files.hpp"
#include "support/utf8.hpp"

namespace corvane::runtime {

// The pattern is anchored at both ends, and the first character must be alphanumeric, so "-rm" and
// "a b" are both rejected.
const LazyRegex RE_DOCKER_NAME{"RE_DOCKER_NAME", R"(^[a-zA-Z0-9][a-zA-Z0-9_.-]*$)"};

namespace {

// Any failure that ProcessResult reports, or a non-zero exit, counts as the probe failing. output
// is written only on success.
bool probe_succeeds(const std::vector<std::string>& command, std::chrono::milliseconds timeout,
                    std::string* output = nullptr) {
  if (command.empty()) return false;
  ProcessSpec probe;
  probe.program = command.front();
  probe.args.assign(command.begin() + 1, command.end());
  probe.deadline = timeout;
  const ProcessResult result = run_process(probe);
  if (!result || !result->succeeded()) return false;
  if (output) *output = trim_unicode(decode_utf8_lossy(result->stdout_bytes));
  return true;
}

// When the variable is unset or not UTF-8, the result is "". A template then loses its
// placeholder: "{}/.config/herd-lite/bin" becomes "/.config/herd-lite/bin".
std::string home_folder(const PhpSearchData& search) {
  const char* value = std::getenv(search.home_variable.c_str());
  if (!value || !is_valid_utf8(value)) return "";
  return value;
}

// Only the first "{}" is replaced.
std::string fill(std::string_view folder_template, std::string_view home) {
  std::string text(folder_template);
  const std::size_t slot = text.find("{}");
  if (slot != std::string::npos) text.replace(slot, 2, home);
  return text;
}

// The PHP file is looked for directly in the folder first, then one level down in each subfolder,
// in the order the directory iterator yields them; the first hit wins. A folder that cannot be
// opened gives nothing.
std::optional<std::string> php_in_folder(const std::string& folder, const PhpSearchData& search) {
  const std::filesystem::path direct = std::filesystem::path(folder) / search.php_file;
  if (project::path_exists(direct)) return direct.string();
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return std::nullopt;
  for (const auto& entry : entries) {
    std::error_code entry_ec;
    if (!entry.is_directory(entry_ec) || entry_ec) continue;
    const std::filesystem::path nested = entry.path() / search.php_file;
    if (project::path_exists(nested)) return nested.string();
  }
  return std::nullopt;
}

bool is_safe_container_folder(std::string_view folder) {
  // A relative folder, or any byte below 0x20 or equal to 0x7F, is refused. An empty folder passes
  // and later becomes "/artisan".
  if (!folder.empty() && folder.front() != '/') return false;
  for (const char c : folder) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace

bool uses_docker(const std::optional<DockerConfig>& docker) {
  return docker && docker->enabled && !docker->container_name.empty();
}

std::vector<std::string> locate_php(const PhpSearchData& search) {
  // With no probe (the Linux table), php is looked up on the search path and run directly. With a
  // probe (the Windows table), a successful probe selects the fixed launch command.
  if (search.path_probe.empty()) {
    if (const auto php = find_program("php")) return {php->string()};
  } else if (probe_succeeds(search.path_probe, search.probe_timeout)) {
    return search.path_launch;
  }

  // When herd_needs_lookup is set, Herd is asked only if its program is on the search path. The
  // path Herd prints is used only if it is non-empty and exists.
  if (!search.herd_needs_lookup || find_program(search.herd_probe.front())) {
    std::string herd_php;
    if (probe_succeeds(search.herd_probe, search.probe_timeout, &herd_php) && !herd_php.empty() &&
        project::path_exists(herd_php)) {
      return {herd_php};
    }
  }

  // Install folders are tried in table order, and the first one holding PHP wins.
  const std::string home = home_folder(search);
  for (const auto& folder : search.folders) {
    if (auto php = php_in_folder(fill(folder, home), search)) return {std::move(*php)};
  }
  // The bare name leaves finding PHP to the process start.
  return {"php"};
}

ArtisanCommand build_artisan_command(const std::optional<DockerConfig>& docker,
                                     std::string_view project_path, const PhpSearchData& search) {
  ArtisanCommand command;
  // In Docker mode, project_path is not used and cwd stays unset; artisan is named by an absolute
  // path inside the container.
  if (uses_docker(docker)) {
    if (!RE_DOCKER_NAME->is_match(docker->container_name)) {
      command.refusal = fmt::format(
          "Invalid Docker container name: '{}'. Only alphanumeric, underscores, dots, and "
          "hyphens are allowed.",
          docker->container_name);
      return command;
    }
    // PHP reads a leading "-" as its own option: only an absolute folder may follow it.
    if (!is_safe_container_folder(docker->working_dir)) {
      command.refusal = fmt::format(
          "Invalid Docker working directory: '{}'. Only an absolute path without control "
          "characters is allowed.",
          docker->working_dir);
      return command;
    }
    std::string folder = docker->working_dir;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    command.spec.program = "docker";
    command.spec.args = {"exec", docker->container_name, "php", folder + "/artisan"};
    return command;
  }

  // The local PHP may come with leading arguments, such as "cmd /C php" on Windows. artisan is
  // given as a relative name, which resolves against the project folder set as cwd.
  std::vector<std::string> php = locate_php(search);
  command.spec.program = php.front();
  command.spec.args.assign(php.begin() + 1, php.end());
  command.spec.args.push_back("artisan");
  command.spec.cwd = std::filesystem::path(std::string(project_path));
  return command;
}

ArtisanCommand build_artisan_command(const std::optional<DockerConfig>& docker,
                                     std::string_view project_path) {
  // This overload uses the table for the platform the program runs on.
  return build_artisan_command(docker, project_path, platform_php_search());
}

ProcessResult run_with_timeout(const ArtisanCommand& command, std::chrono::seconds limit) {
  // A refusal becomes a ProcessError of kind Other that carries the refusal text.
  if (command.refusal) return ProcessError{ProcessErrorKind::Other, *command.refusal};
  ProcessSpec spec = command.spec;
  // The limit replaces any deadline already in the spec.
  spec.deadline = limit;
  return run_process(spec);
}

}  // namespace corvane::runtime
