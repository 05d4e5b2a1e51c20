/*
 * Implements CredentialStore on libsecret's synchronous password calls. Every entry is found by
 * its single "name" attribute under one fixed schema. All callers share one process-wide instance,
 * and each GError is freed by take_message after its text is read.
 */
#include "support/credential_store.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include "support/app_data_dir.hpp"

namespace corvane {

namespace {

const SecretSchema* credential_schema() {
  // A function-local static is built once. The attribute list ends with a null name entry.
  static const SecretSchema schema = {
      "dev.corvane.desktop.Credential",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// Takes over a GError and answers its message.
std::string take_message(GError* error) {
  // g_autoptr frees the error on return. A null error gives the fallback text, which happens when
  // a store call fails without setting one.
  g_autoptr(GError) owned = error;
  return owned && owned->message ? owned->message : "unknown credential store error";
}

class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(std::string_view name) override {
    const std::string key(name);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(credential_schema(), nullptr, &error, "name",
                                                key.c_str(), nullptr);
    if (error) return make_error(take_message(error));
    // A null secret with no error means no entry, which is an empty optional and not a failure.
    if (!secret) return std::optional<std::string>();
    std::optional<std::string> value(secret);
    // The secret is copied into the string before libsecret's own buffer is freed.
    secret_password_free(secret);
    return value;
  }

  Status set(std::string_view name, std::string_view secret) override {
    const std::string key(name);
    const std::string value(secret);
    // For example "corvane credential token"; this is the label the desktop keyring shows.
    const std::string label = fmt::format("{} credential {}", kProductName, key);
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   value.c_str(), nullptr, &error, "name", key.c_str(), nullptr);
    if (error || !stored) return make_error(take_message(error));
    return success();
  }

  Status remove(std::string_view name) override {
    const std::string key(name);
    GError* error = nullptr;
    // Only a set error counts; the call's boolean result is ignored, so clearing an entry that
    // does not exist succeeds.
    secret_password_clear_sync(credential_schema(), nullptr, &error, "name", key.c_str(), nullptr);
    if (error) return make_error(take_message(error));
    return success();
  }
};

}  // namespace

std::shared_ptr<CredentialStore> secret_service_store() {
  // Created on the first call; every later call returns the same object.
  static const std::shared_ptr<CredentialStore> store = std::make_shared<SecretServiceStore>();
  return store;
}

}  // namespace corvane
