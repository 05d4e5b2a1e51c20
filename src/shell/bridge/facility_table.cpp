/*
 * Keeps the page's facility operations in a map from "facility.operation" to a handler, and
 * dispatches each call. The permission table is checked first, then the handler is looked up. The
 * call gets the grant's URL patterns, and the handler runs inside a catch so that a throw still
 * answers the page.
 */
#include "shell/bridge/facility_table.hpp"

#include <fmt/format.h>

#include <exception>

namespace corvane::shell {

FacilityHandler answers_later(FacilityStart start) {
  return [start = std::move(start)](const FacilityCall& call, FacilityReply reply) {
    // The start hands the reply on. Only when it returns a failure, which it does only before
    // replying, does this wrapper answer, so the page gets a single reply either way.
    if (auto started = start(call, reply); !started) reply(Error{started.error()});
  };
}

void FacilityTable::add(std::string operation, FacilityBody body) {
  add(std::move(operation), [body = std::move(body)](const FacilityCall& call,
                                                     FacilityReply reply) { reply(body(call)); });
}

void FacilityTable::add(std::string operation, FacilityHandler handler) {
  // Registering the same operation twice keeps the later handler.
  handlers_.insert_or_assign(std::move(operation), std::move(handler));
}

const FacilityHandler* FacilityTable::find(std::string_view operation) const {
  auto found = handlers_.find(operation);
  return found == handlers_.end() ? nullptr : &found->second;
}

void dispatch_facility(const FacilityTable& table, const PermissionTable& permissions,
                       FacilityCall call, FacilityReply reply) {
  auto grant = permissions.check(call.operation, call.window);
  if (!grant) return reply(Error{grant.error()});
  const FacilityHandler* handler = table.find(call.operation);
  // A granted but unregistered operation gets the same refusal text as an ungranted one, so the
  // page cannot tell the two apart.
  if (!handler) return reply(make_error(refused_text(call.operation, call.window)));
  // Handlers read the grant's URL patterns from the call; an empty list means no URL scope.
  call.allow = (*grant)->allow;
  try {
    (*handler)(call, reply);
  } catch (const std::exception& failure) {
    // A handler that throws before replying must still answer the page.
    reply(make_error(fmt::format("{} failed: {}", call.operation, failure.what())));
  }
}

}  // namespace corvane::shell
