/*
 * Resolves files against a project folder through their canonical paths, so symbolic links and
 * `..` are followed before the check, and refuses those whose real path lies outside it. The
 * constructor canonicalizes the root once, and locate, read and outside_warning all rely on it;
 * when the root cannot be resolved, every resolvable file counts as outside. shown prints a path
 * relative to the folder as given, or whole when it lies elsewhere.
 */
#include "commands/scanner/project_folder.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "commands/project/project_files.hpp"

namespace corvane::scanner {

namespace fs = std::filesystem;

namespace {

// `inner` is `outer` or lies under it; both are canonical.
bool lies_under(const fs::path& inner, const fs::path& outer) {
  // Compared component by component, so `/a/bc` does not lie under `/a/b`.
  const auto [mismatch, _] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return mismatch == outer.end();
}

}  // namespace

const char* const kOutsideText = "its real path lies outside the project folder";

ProjectFolder::ProjectFolder(std::string project_path) : path_(std::move(project_path)) {
  std::error_code ec;
  auto root = fs::canonical(path_, ec);
  if (!ec) root_ = std::move(root);
}

ProjectFileLocation ProjectFolder::locate(const fs::path& path) const {
  std::error_code ec;
  auto real = fs::canonical(path, ec);
  if (ec) return {};
  if (!root_ || !lies_under(real, *root_)) return {std::nullopt, true};
  return {std::move(real), false};
}

ProjectFileText ProjectFolder::read(const fs::path& path) const {
  const ProjectFileLocation location = locate(path);
  if (location.outside) return {make_error(kOutsideText), true};
  if (location.real) return {project::read_utf8_file(*location.real), false};
  // A file that cannot be resolved fails with what a read of it says.
  auto failed = project::read_utf8_file(path);
  if (failed) return {make_error("the file cannot be resolved"), false};
  return {std::move(failed), false};
}

std::string ProjectFolder::shown(const fs::path& path) const {
  const fs::path normal = path.lexically_normal();
  fs::path folder = fs::path(path_).lexically_normal();
  // A trailing separator leaves an empty file name; dropping it makes `proj/` compare as `proj`,
  // so `proj/src/a.php` shows as `src/a.php`.
  if (!folder.has_filename()) folder = folder.parent_path();
  const fs::path relative = normal.lexically_relative(folder);
  // A path that leaves the folder (`..` first) or cannot be made relative is shown normalized in
  // full.
  if (!relative.empty() && *relative.begin() != "..") return relative.string();
  return normal.string();
}

std::string ProjectFolder::outside_warning(const fs::path& path) const {
  return fmt::format("Skipped {}: {}", shown(path), kOutsideText);
}

}  // namespace corvane::scanner
