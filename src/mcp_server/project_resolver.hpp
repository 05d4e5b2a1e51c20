// Picks the project a tool call names by its folder path, or the only stored project.
#pragma once

#include <optional>
#include <string>

#include "mcp_server/db.hpp"
#include "support/result.hpp"

namespace corvane::mcp {

// Paths are compared byte for byte. The failures list the stored projects so the assistant can
// pick one.
Result<ProjectRow> resolve_project(const ReadOnlyDb& db,
                                   const std::optional<std::string>& project_path);

}  // namespace corvane::mcp
