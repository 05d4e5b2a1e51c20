// The MCP server's own reader of a project's settings document: only the project-wide `auth`,
// with its secrets resolved from the credential store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/credential_store.hpp"
#include "support/result.hpp"

namespace corvane::mcp {

struct AuthSettings {
  std::string type;  // empty when the member is missing
  std::optional<std::string> bearer_token;
  std::optional<std::string> basic_username;
  std::optional<std::string> basic_password;
};

struct ProjectSettings {
  AuthSettings auth;
};

// Fails on anything but one JSON object whose `auth` (when present) is an object with
// well-typed, non-repeated members. `bearer_token` and `basic_password` may be credential
// references: an entry that is missing, or a store that cannot be read, leaves the secret
// absent. `credentials` may be null when no store is available.
Result<ProjectSettings> parse_project_settings(std::string_view text, CredentialStore* credentials);

}  // namespace corvane::mcp
