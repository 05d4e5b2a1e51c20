/*
 * Opens a controller's PHP file in an editor. The class part of the controller is resolved to a
 * file through the PSR-4 map in the project's composer.json, the editor identifier is mapped to a
 * launcher for the build platform, and the launcher is started detached with that path; each
 * failing step answers its own error text.
 */
#include "commands/ide/open_in_ide.hpp"

#include <fmt/format.h>

#include "commands/project/project_files.hpp"
#include "commands/scanner/psr4.hpp"
#include "support/process.hpp"

namespace corvane::ide {

std::map<std::string, std::string> windows_editor_launchers() {
  return {{"vscode", "code"},
          {"cursor", "cursor"},
          {"sublime", "subl"},
          {"phpstorm", "phpstorm64.exe"}};
}

std::map<std::string, std::string> linux_editor_launchers() {
  return {{"vscode", "code"}, {"cursor", "cursor"}, {"sublime", "subl"}, {"phpstorm", "phpstorm"}};
}

// The map is picked at compile time and built once on the first call, then shared by all callers.
const std::map<std::string, std::string>& platform_editor_launchers() {
#ifdef _WIN32
  static const auto launchers = windows_editor_launchers();
#else
  static const auto launchers = linux_editor_launchers();
#endif
  return launchers;
}

Status open_in_ide(const std::string& project_path, const std::string& controller,
                   const std::string& ide) {
  // For "App\Http\UserController@show" the class is "App\Http\UserController"; with no "@", find
  // gives npos and substr keeps the whole text.
  const std::string class_name = controller.substr(0, controller.find('@'));
  auto composer = project::read_utf8_file(project::join_path(project_path, "composer.json"));
  if (!composer)
    return make_error(fmt::format("Failed to read composer.json: {}", composer.error()));
  const auto path =
      scanner::class_to_php_path(class_name, scanner::read_psr4_map(*composer), project_path);
  if (!path) return make_error(fmt::format("Could not resolve file path for: {}", class_name));

  const auto& launchers = platform_editor_launchers();
  const auto launcher = launchers.find(ide);
  // An identifier missing from the platform's map, an empty one included, answers an error before
  // anything is spawned.
  if (launcher == launchers.end()) return make_error(fmt::format("Unsupported IDE: {}", ide));

  ProcessSpec spec;
  spec.program = launcher->second;
  spec.args = {*path};
  if (const auto spawned = spawn_detached(spec); !spawned) {
    return make_error(fmt::format("Failed to open {} in {}: {}", *path, ide, spawned.error()));
  }
  return success();
}

}  // namespace corvane::ide
