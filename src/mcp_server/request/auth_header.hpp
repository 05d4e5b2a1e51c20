// The Authorization header of a send_request call from the project-wide authentication, merged
// with the assistant's own headers (which win).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "mcp_server/tools/arguments.hpp"
#include "support/credential_store.hpp"
#include "support/result.hpp"

namespace corvane::mcp {

// Names told apart exactly; visiting order carries no meaning.
using HeaderMap = std::map<std::string, std::string>;

inline constexpr std::string_view kSanctumRefusal =
    "Sanctum authentication is not supported via MCP. Use Bearer Token or Basic authentication "
    "instead.";

// No entry or one "Authorization" entry; the refusal for "sanctum".
Result<HeaderMap> build_auth_header(std::string_view settings, CredentialStore* credentials);

// A custom header named Authorization in any case drops the generated one.
HeaderMap apply_auth(std::string_view settings, const TextMap& custom,
                     CredentialStore* credentials);

}  // namespace corvane::mcp
