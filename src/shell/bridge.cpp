/*
 * Turns the JSON text the page posts into a PageCall, routes that call to a facility or a command,
 * and builds the scripts that settle a call or raise an event in the page. route_page_call hands
 * the answer to `reply`, and settle_script turns that answer into the script the page runs. Both
 * scripts test window.__corvane first, so they do nothing if the page's bridge object is not
 * there.
 */
#include "shell/bridge.hpp"

#include <fmt/format.h>

#include "app/dispatcher.hpp"

namespace corvane::shell {

namespace {

// ASCII-only JSON is also a valid script literal, whatever the strings hold.
std::string script_literal(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace

Result<PageCall> parse_page_message(std::string_view text) {
  Json message;
  try {
    message = Json::parse(text);
  } catch (const Json::parse_error&) {
    return make_error("bridge message is not JSON");
  }
  if (!message.is_object()) return make_error("bridge message is not an object");
  auto id = message.find("id");
  auto operation = message.find("operation");
  // Only a JSON integer counts: 1.5 or "1" is refused.
  if (id == message.end() || !id->is_number_integer())
    return make_error("bridge message has no id");
  if (operation == message.end() || !operation->is_string() ||
      operation->get_ref<const std::string&>().empty()) {
    return make_error("bridge message has no operation");
  }
  // Absent or null args become an empty object; any other value, even an array, is passed on as it
  // is.
  PageCall call{id->get<std::int64_t>(), operation->get<std::string>(), Json::object()};
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    call.args = *args;
  }
  return call;
}

std::string settle_script(std::int64_t id, const Result<Json>& result) {
  // A failure settles with ok set to false and the error, made into JSON, as the value.
  const Json value = result ? *result : Json(result.error());
  return fmt::format("window.__corvane&&window.__corvane.settle({},{},{})", id,
                     result ? "true" : "false", script_literal(value));
}

std::string event_script(const std::string& name, const Json& payload) {
  return fmt::format("window.__corvane&&window.__corvane.event({},{})", script_literal(Json(name)),
                     script_literal(payload));
}

bool is_own_origin(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return false;
  const auto rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest[0] == '/';
}

void route_page_call(BridgeTargets& targets, const std::string& window, PageCall call,
                     std::function<void(Result<Json>)> reply) {
  // A dot sends the call to the facilities ("sql.query"); a bare name ("open") goes to the command
  // table.
  if (call.operation.find('.') != std::string::npos) {
    FacilityCall facility_call{std::move(call.operation), std::move(call.args), window, {}};
    dispatch_facility(targets.facilities, targets.permissions, std::move(facility_call),
                      std::move(reply));
    return;
  }
  // Copied before the operation is moved into the request, so the not-found text can still name
  // it.
  const std::string name = call.operation;
  app::CommandRequest request{std::move(call.operation), std::move(call.args)};
  // `reply` is not moved here, so it is still usable below when no handler takes the name.
  if (!app::app_invoke_handler(targets.commands, targets.context, std::move(request), reply)) {
    reply(make_error(app::not_found_text(name)));
  }
}

}  // namespace corvane::shell
