// The headers of a send_request call: the Authorization header from the project-wide
// authentication, merged with the assistant's own headers (which win), and a JSON Accept unless
// the assistant asked for another.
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

// `generated` is what `build_auth_header` answered, so that the settings and their secret are
// read once per call. A custom header named Authorization in any case drops the generated one.
HeaderMap apply_auth(HeaderMap generated, const TextMap& custom);

// "Accept: application/json" unless a header named Accept in any case is there: the
// application's error pages then answer in JSON, which the assistant reads.
void add_default_accept(HeaderMap& headers);

}  // namespace corvane::mcp
