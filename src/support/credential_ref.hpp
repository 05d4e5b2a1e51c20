// How a settings document points at a secret kept in the credential store rather than holding
// it: the JSON object {"$credential": NAME} stands where the secret would be. Both the page's
// writer and the native readers use this one form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace corvane {

inline constexpr std::string_view kCredentialRefKey = "$credential";

// The entry name of a reference; nothing when the value is not exactly a reference.
inline std::optional<std::string> credential_ref_name(const Json& value) {
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  auto found = value.find(std::string(kCredentialRefKey));
  if (found == value.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace corvane
