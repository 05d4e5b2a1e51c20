/*
 * Decides whether a folder holds an installed Laravel application, checking in turn that
 * composer.lock names laravel/framework, that .env, artisan and the vendored framework exist, and
 * that the framework's Application.php declares a version constant. The first failed check ends
 * the test. It also asks the application itself for its configured URL by running tinker through
 * the shared artisan launcher, under the Artisan deadline.
 */
#include "commands/project/laravel_detection.hpp"

#include "commands/project/project_files.hpp"
#include "commands/runtime/artisan_command.hpp"
#include "support/utf8.hpp"

namespace corvane::project {

namespace {

// A missing file and a read that fails count alike as not containing the needle. A read fails when
// the file is too large, not UTF-8 or not a regular file.
bool file_contains(const std::filesystem::path& path, std::string_view needle,
                   std::size_t cap = kProjectFileCap) {
  if (!path_exists(path)) return false;
  const auto text = read_utf8_file(path, cap);
  return text && text->find(needle) != std::string::npos;
}

}  // namespace

bool is_laravel_project(const std::string& path) {
  if (!file_contains(join_path(path, "composer.lock"), "laravel/framework", kLockFileCap))
    return false;
  if (!path_exists(join_path(path, ".env"))) return false;
  if (!path_exists(join_path(path, "artisan"))) return false;
  const auto framework = join_path(path, "vendor/laravel/framework");
  if (!path_exists(framework)) return false;
  return file_contains(framework / "src/Illuminate/Foundation/Application.php", "const VERSION");
}

std::optional<std::string> read_tinker_app_url(const std::string& path,
                                               const std::optional<runtime::DockerConfig>& docker) {
  auto command = runtime::build_artisan_command(docker, path);
  command.arg("tinker").arg("--execute=echo config('app.url');");
  const ProcessResult result = runtime::run_with_timeout(command, runtime::kArtisanTimeout);
  if (!result || !result->succeeded()) return std::nullopt;
  std::string url = trim_unicode(decode_utf8_lossy(result->stdout_bytes));
  // Output that does not start with "http" yields nothing, so the caller can fall back to .env.
  // The prefix admits "https" too.
  if (url.size() < 4 || !url.starts_with("http")) return std::nullopt;
  return url;
}

}  // namespace corvane::project
