/*
 * Registers the three credential operations against one shared store. Each handler reads and
 * checks the entry name (and, for set, the value) on the main thread, where a bad argument is
 * itself the answer. It then submits the store call to the pool. A store failure reaches the page
 * prefixed as the store being unavailable; success answers with the secret or null.
 */
#include "shell/credentials/credential_facility.hpp"

#include <fmt/format.h>

#include "shell/bridge/facility_args.hpp"

namespace corvane::shell {

namespace {

Error unavailable(const std::string& reason) {
  // The reason follows the prefix directly, as in "Credential store unavailable: " followed by the
  // store's own message.
  return make_error(fmt::format("{}{}", kCredentialStoreUnavailable, reason));
}

// The store takes C strings: text after a NUL byte would be cut off silently, so "a\0x"
// would read and overwrite the entry "a".
Result<std::string> text_without_nul(const FacilityCall& call, std::string_view key) {
  auto text = required_text(call.operation, call.args, key);
  // Only a text that was read is checked; a failure from required_text passes through unchanged.
  if (text && text->find('\0') != std::string::npos) {
    return make_error(fmt::format("{}: `{}` must not contain a NUL byte", call.operation, key));
  }
  return text;
}

// Entry names come from the page; an empty one would match nothing useful.
Result<std::string> entry_name(const FacilityCall& call) {
  auto name = text_without_nul(call, "name");
  if (!name) return name;
  // The NUL check runs first, so a name of only a NUL byte reports the NUL, not emptiness.
  if (name->empty()) return make_error(fmt::format("{}: `name` must not be empty", call.operation));
  return name;
}

// The store is reached on the pool, as it talks to the session bus; its failure is answered as
// the store being unavailable.
void answer_from_store(FacilityServices& services, FacilityReply reply,
                       std::function<Result<Json>()> work) {
  // The pool thread itself replies; reply and work are moved into the task, so nothing here is
  // touched after submit.
  services.pool.submit([reply = std::move(reply), work = std::move(work)] {
    auto answer = work();
    // Any failure of the work is a store failure, since argument errors were answered before
    // submitting.
    if (!answer) return reply(unavailable(answer.error()));
    reply(std::move(answer));
  });
}

}  // namespace

void register_credential_facility(FacilityTable& table, FacilityServices& services,
                                  std::shared_ptr<CredentialStore> store) {
  // services is captured by reference and must outlive the table; store is shared by every handler
  // and every queued task.
  table.add("credentials.get", answers_later([&services, store](const FacilityCall& call,
                                                                FacilityReply reply) -> Status {
              auto name = TRY(entry_name(call));
              answer_from_store(services, std::move(reply),
                                [store, name = std::move(name)]() -> Result<Json> {
                                  const auto secret = TRY(store->get(name));
                                  // A missing entry answers null, which the page can tell apart
                                  // from an empty secret.
                                  return secret ? Json(*secret) : Json(nullptr);
                                });
              return success();
            }));

  table.add("credentials.set", answers_later([&services, store](const FacilityCall& call,
                                                                FacilityReply reply) -> Status {
              auto name = TRY(entry_name(call));
              // The name is checked before the value, so a call with both wrong reports the name.
              auto value = TRY(text_without_nul(call, "value"));
              answer_from_store(
                  services, std::move(reply),
                  [store, name = std::move(name), value = std::move(value)]() -> Result<Json> {
                    TRY(store->set(name, value));
                    return Json(nullptr);
                  });
              return success();
            }));

  table.add("credentials.delete", answers_later([&services, store](const FacilityCall& call,
                                                                   FacilityReply reply) -> Status {
              auto name = TRY(entry_name(call));
              answer_from_store(services, std::move(reply),
                                [store, name = std::move(name)]() -> Result<Json> {
                                  TRY(store->remove(name));
                                  return Json(nullptr);
                                });
              return success();
            }));
}

void register_credential_facility(FacilityTable& table, FacilityServices& services) {
  // Uses the session's Secret Service store.
  register_credential_facility(table, services, secret_service_store());
}

}  // namespace corvane::shell
