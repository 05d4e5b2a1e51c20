#include "mcp_server/request/auth_header.hpp"

#include "mcp_server/request/settings_reader.hpp"
#include "mcp_server/unicode_text.hpp"
#include "support/base64.hpp"

namespace corvane::mcp {

Result<HeaderMap> build_auth_header(std::string_view settings, CredentialStore* credentials) {
  auto parsed = parse_project_settings(settings, credentials);
  const AuthSettings auth = parsed ? parsed->auth : AuthSettings{};
  HeaderMap headers;
  if (auth.type == "bearer") {
    if (auth.bearer_token && !auth.bearer_token->empty()) {
      headers.emplace("Authorization", "Bearer " + *auth.bearer_token);
    }
  } else if (auth.type == "basic") {
    const std::string credentials_text =
        auth.basic_username.value_or("") + ":" + auth.basic_password.value_or("");
    headers.emplace("Authorization", "Basic " + base64_encode(credentials_text));
  } else if (auth.type == "sanctum") {
    return make_error(std::string(kSanctumRefusal));
  }
  return headers;
}

HeaderMap apply_auth(std::string_view settings, const TextMap& custom,
                     CredentialStore* credentials) {
  auto generated = build_auth_header(settings, credentials);
  HeaderMap headers = generated ? std::move(*generated) : HeaderMap{};
  for (const auto& [name, value] : custom) {
    if (to_lower_full(name) == "authorization") {
      headers.erase("Authorization");
      break;
    }
  }
  for (const auto& [name, value] : custom) headers.insert_or_assign(name, value);
  return headers;
}

}  // namespace corvane::mcp
