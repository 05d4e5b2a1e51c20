/*
 * Builds the Authorization header from the project settings and merges it with the assistant's
 * headers; a custom Authorization in any case replaces the generated one.
 */
#include "mcp_server/request/auth_header.hpp"

#include "mcp_server/request/settings_reader.hpp"
#include "mcp_server/unicode_text.hpp"
#include "support/base64.hpp"

namespace corvane::mcp {

Result<HeaderMap> build_auth_header(std::string_view settings, CredentialStore* credentials) {
  auto parsed = parse_project_settings(settings, credentials);
  // Settings that fail to parse count as default settings, which yield no header rather than an
  // error.
  const AuthSettings auth = parsed ? parsed->auth : AuthSettings{};
  HeaderMap headers;
  if (auth.type == "bearer") {
    if (auth.bearer_token && !auth.bearer_token->empty()) {
      headers.emplace("Authorization", "Bearer " + *auth.bearer_token);
    }
  } else if (auth.type == "basic") {
    // Missing parts count as empty, so basic authentication always yields a header, even with no
    // username or password.
    const std::string credentials_text =
        auth.basic_username.value_or("") + ":" + auth.basic_password.value_or("");
    headers.emplace("Authorization", "Basic " + base64_encode(credentials_text));
  } else if (auth.type == "sanctum") {
    return make_error(std::string(kSanctumRefusal));
  }
  return headers;
}

namespace {

bool has_header_named(const HeaderMap& headers, std::string_view lower_name) {
  for (const auto& [name, value] : headers) {
    if (to_lower_full(name) == lower_name) return true;
  }
  return false;
}

}  // namespace

HeaderMap apply_auth(HeaderMap generated, const TextMap& custom) {
  HeaderMap headers = std::move(generated);
  // The generated header is stored under exactly "Authorization", so erasing that key drops it.
  // Custom names are then inserted with their own spelling and overwrite only exact matches.
  if (has_header_named(custom, "authorization")) headers.erase("Authorization");
  for (const auto& [name, value] : custom) headers.insert_or_assign(name, value);
  return headers;
}

void add_default_accept(HeaderMap& headers) {
  if (!has_header_named(headers, "accept")) headers.emplace("Accept", "application/json");
}

}  // namespace corvane::mcp
