/*
 * Gathers facts about an open project by running helper programs, each on its own. git gives the
 * branch and the latest tag when a .git entry exists. artisan about --json gives the Laravel and
 * PHP versions, and composer -V gives Composer's version. A helper that fails to start, fails or
 * overruns its deadline leaves only its own fields empty. The facts serialize to JSON, with null
 * for each missing one.
 */
#include "commands/project/project_about.hpp"

#include <sstream>

#include "commands/project/project_files.hpp"
#include "commands/runtime/artisan_command.hpp"
#include "support/process.hpp"
#include "support/utf8.hpp"

namespace corvane::project {

namespace {

// Standard output of a helper that ran to a successful end, decoded and trimmed.
std::optional<std::string> helper_output(const std::vector<std::string>& command,
                                         const std::optional<std::string>& cwd) {
  ProcessSpec spec;
  // front() needs a non-empty command; each caller here passes a literal with at least two
  // entries.
  spec.program = command.front();
  spec.args.assign(command.begin() + 1, command.end());
  if (cwd) spec.cwd = std::filesystem::path(*cwd);
  // Bounded like Docker, so a hung helper only loses its own fact.
  spec.deadline = kHelperTimeout;
  const ProcessResult result = run_process(spec);
  if (!result || !result->succeeded()) return std::nullopt;
  // git's callers trim this text, and Composer's parser splits it on white space.
  return decode_utf8_lossy(result->stdout_bytes);
}

// A missing key, or a value of another JSON type such as a number, gives nothing rather than
// throwing.
std::optional<std::string> text_member(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

std::vector<std::string> composer_version_command() {
#ifdef _WIN32
  return {"cmd", "/C", "composer", "-V"};
#else
  return {"composer", "-V"};
#endif
}

std::pair<std::optional<std::string>, std::optional<std::string>> parse_about_versions(
    const std::string& output) {
  const auto document = parse_json(decode_utf8_lossy(output));
  // Invalid JSON, a value that is not an object, or a missing "environment" object gives both
  // versions empty. Otherwise each version is read on its own, so one may be present without the
  // other.
  if (!document || !document->is_object()) return {};
  const auto environment = document->find("environment");
  if (environment == document->end() || !environment->is_object()) return {};
  return {text_member(*environment, "laravel_version"), text_member(*environment, "php_version")};
}

std::optional<std::string> parse_composer_version(const std::string& output) {
  std::istringstream pieces(decode_utf8_lossy(output));
  // Extraction with >> yields only non-empty pieces, so front() is defined. For example, "Composer
  // version 2.7.1" gives "2.7.1", while a piece starting with "v" would be passed over.
  for (std::string piece; pieces >> piece;) {
    if (piece.front() >= '0' && piece.front() <= '9') return piece;
  }
  return std::nullopt;
}

ProjectAbout get_project_about(const std::string& path,
                               const std::optional<runtime::DockerConfig>& docker) {
  ProjectAbout about;
  // git runs only when .git exists, as a file or a folder, so a folder outside a repository starts
  // no process.
  if (path_exists(join_path(path, ".git"))) {
    if (auto branch = helper_output({"git", "rev-parse", "--abbrev-ref", "HEAD"}, path)) {
      about.git_branch = trim_unicode(*branch);
    }
    // In a repository without tags, describe fails, and git_tag stays empty.
    if (auto tag = helper_output({"git", "describe", "--tags", "--abbrev=0"}, path)) {
      about.git_tag = trim_unicode(*tag);
    }
  }

  auto command = runtime::build_artisan_command(docker, path);
  command.arg("about").arg("--json");
  // A Docker configuration that is refused fails here without starting anything, which leaves both
  // versions empty.
  const ProcessResult result = runtime::run_with_timeout(command, runtime::kArtisanTimeout);
  if (result && result->succeeded()) {
    std::tie(about.laravel_version, about.php_version) = parse_about_versions(result->stdout_bytes);
  }

  // cwd is left unset, so Composer runs without the project as its working folder.
  if (auto composer = helper_output(composer_version_command(), std::nullopt)) {
    about.composer_version = parse_composer_version(*composer);
  }
  return about;
}

Json to_json(const ProjectAbout& about) {
  return Json{{"git_branch", text_or_null(about.git_branch)},
              {"git_tag", text_or_null(about.git_tag)},
              {"laravel_version", text_or_null(about.laravel_version)},
              {"php_version", text_or_null(about.php_version)},
              {"composer_version", text_or_null(about.composer_version)}};
}

}  // namespace corvane::project
