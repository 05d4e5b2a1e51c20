#include "shell/credentials/credential_facility.hpp"

#include <fmt/format.h>

#include "shell/bridge/facility_args.hpp"

namespace corvane::shell {

namespace {

Error unavailable(const std::string& reason) {
  return make_error(fmt::format("{}{}", kCredentialStoreUnavailable, reason));
}

// The store takes C strings: text after a NUL byte would be cut off silently, so "a\0x"
// would read and overwrite the entry "a".
Result<std::string> text_without_nul(const FacilityCall& call, std::string_view key) {
  auto text = required_text(call.operation, call.args, key);
  if (text && text->find('\0') != std::string::npos) {
    return make_error(fmt::format("{}: `{}` must not contain a NUL byte", call.operation, key));
  }
  return text;
}

// Entry names come from the page; an empty one would match nothing useful.
Result<std::string> entry_name(const FacilityCall& call) {
  auto name = text_without_nul(call, "name");
  if (!name) return name;
  if (name->empty()) return make_error(fmt::format("{}: `name` must not be empty", call.operation));
  return name;
}

}  // namespace

void register_credential_facility(FacilityTable& table, FacilityServices& services,
                                  std::shared_ptr<CredentialStore> store) {
  table.add("credentials.get", answers_later([&services, store](const FacilityCall& call,
                                                                FacilityReply reply) -> Status {
              auto name = TRY(entry_name(call));
              services.pool.submit([store, name = std::move(name), reply] {
                auto secret = store->get(name);
                if (!secret) return reply(unavailable(secret.error()));
                reply(*secret ? Json(**secret) : Json(nullptr));
              });
              return success();
            }));

  table.add(
      "credentials.set",
      answers_later([&services, store](const FacilityCall& call, FacilityReply reply) -> Status {
        auto name = TRY(entry_name(call));
        auto value = TRY(text_without_nul(call, "value"));
        services.pool.submit([store, name = std::move(name), value = std::move(value), reply] {
          auto stored = store->set(name, value);
          if (!stored) return reply(unavailable(stored.error()));
          reply(Json(nullptr));
        });
        return success();
      }));

  table.add("credentials.delete", answers_later([&services, store](const FacilityCall& call,
                                                                   FacilityReply reply) -> Status {
              auto name = TRY(entry_name(call));
              services.pool.submit([store, name = std::move(name), reply] {
                auto removed = store->remove(name);
                if (!removed) return reply(unavailable(removed.error()));
                reply(Json(nullptr));
              });
              return success();
            }));
}

void register_credential_facility(FacilityTable& table, FacilityServices& services) {
  register_credential_facility(table, services, secret_service_store());
}

}  // namespace corvane::shell
