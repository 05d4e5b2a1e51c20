/*
 * stop_server takes the sender out under shutdown_mutex, fires it, then clears the port while
 * still holding shutdown_mutex. read_running_port reads the port under port_mutex.
 */
#include "mcp_server/server_state.hpp"

#include <cstdio>

namespace corvane::mcp {

Status stop_server(McpServerState& state) {
  std::lock_guard shutdown_lock(state.shutdown_mutex);
  // exchange leaves the slot empty, so a second stop fires nothing; the sender is destroyed at the
  // end of the if.
  if (std::optional<StopSender> sender = std::exchange(state.shutdown_tx, std::nullopt)) {
    if (!sender->fire()) {
      std::fputs("[corvane:mcp] stop_server: shutdown receiver was already dropped\n", stderr);
    }
  }
  std::lock_guard port_lock(state.port_mutex);
  state.running_port.reset();
  return success();
}

std::optional<std::uint16_t> read_running_port(McpServerState& state) {
  std::lock_guard lock(state.port_mutex);
  return state.running_port;
}

}  // namespace corvane::mcp
