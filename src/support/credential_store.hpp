// The per-user credential store of the desktop session, behind a small interface so that
// callers can be tested with a fake one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace corvane {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret stored under `name`; nothing when there is no such entry. An error means the
  // store could not be reached or read.
  virtual Result<std::optional<std::string>> get(std::string_view name) = 0;
  virtual Status set(std::string_view name, std::string_view secret) = 0;
  // Removing a missing entry succeeds.
  virtual Status remove(std::string_view name) = 0;
};

// The Secret Service of the session bus (libsecret), entries kept under the application's own
// schema with the entry name as their only attribute.
std::shared_ptr<CredentialStore> secret_service_store();

}  // namespace corvane
