// The wire between the page and the native side. The page posts one JSON text per call,
// {id, operation, args}; each call is answered once with a script that runs
// `window.__corvane.settle(id, ok, value)`, and events reach the page through
// `window.__corvane.event(name, payload)`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/command_table.hpp"
#include "shell/facility_table.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::shell {

// The page is served from this scheme at one fixed origin.
inline constexpr std::string_view kPageScheme = "corvane";
inline constexpr std::string_view kPageOrigin = "corvane://app";

struct PageCall {
  std::int64_t id = 0;
  std::string operation;
  Json args;
};

// Fails when the text is not a call the page's bridge would send.
Result<PageCall> parse_page_message(std::string_view text);

std::string settle_script(std::int64_t id, const Result<Json>& result);
std::string event_script(const std::string& name, const Json& payload);

// True for "corvane://app" and every path below it.
bool is_own_origin(std::string_view uri);

struct BridgeTargets {
  const app::CommandTable& commands;
  app::AppContext& context;
  const FacilityTable& facilities;
  const PermissionTable& permissions;
};

// Commands go by bare name and pass no permission check; "facility.operation" names go through
// the permission table. `reply` runs once, possibly on a pool thread.
void route_page_call(BridgeTargets& targets, const std::string& window, PageCall call,
                     std::function<void(Result<Json>)> reply);

}  // namespace corvane::shell
