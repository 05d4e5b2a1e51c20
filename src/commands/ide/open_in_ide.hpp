// Opening the file of a route's controller in the user's editor.
#pragma once

#include <map>
#include <string>

#include "support/result.hpp"

namespace corvane::ide {

// Editor identifier to launcher program, per platform.
std::map<std::string, std::string> windows_editor_launchers();
std::map<std::string, std::string> linux_editor_launchers();
const std::map<std::string, std::string>& platform_editor_launchers();

// `controller` is a class, optionally followed by "@" and a method (not used). The launcher
// starts detached with the file's absolute path as its only argument.
Status open_in_ide(const std::string& project_path, const std::string& controller,
                   const std::string& ide);

}  // namespace corvane::ide
