// The "@corvane-ignore" marker in a doc comment directly above a controller class, a
// controller method or a route closure keeps those routes out of the scan.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::scanner {

struct SourceLines;

bool class_is_ignored(std::string_view controller_text);
bool method_is_ignored(std::string_view controller_text, std::string_view method);
// `line` is the closure's line (1 for the first); only the nine lines above it are looked at.
bool closure_is_ignored(std::string_view route_file_text, std::uint64_t line);
bool closure_is_ignored(const SourceLines& lines, std::uint64_t line);

}  // namespace corvane::scanner
