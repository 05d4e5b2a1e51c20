// The shared state of the MCP server: its stop signal and its port, each behind its own lock.
// Every server run has a number, kept beside both slots, so that the end of an old run never
// clears the slots of a newer one.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "mcp_server/stop_signal.hpp"
#include "support/result.hpp"

namespace corvane::mcp {

// Our mutexes cannot be left broken by a failing holder; the text stays for the callers that
// report it.
inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";

struct McpServerState {
  std::mutex shutdown_mutex;
  std::optional<StopSender> shutdown_tx;
  std::uint64_t shutdown_run = 0;

  std::mutex port_mutex;
  std::optional<std::uint16_t> running_port;
  std::uint64_t port_run = 0;
  // The number the last reservation took; guarded by port_mutex.
  std::uint64_t runs_started = 0;
};

// Fires the stop signal of the running server (when there is one) and empties both slots.
// Does not wait for the server to finish.
Status stop_server(McpServerState& state);

// The port of the running or starting server, read under its lock.
std::optional<std::uint16_t> read_running_port(McpServerState& state);

}  // namespace corvane::mcp
