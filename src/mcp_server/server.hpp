// Starting and running the MCP endpoint inside the process: port checks and reservation, the
// bind on 127.0.0.1, and the server task that serves until its stop signal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "mcp_server/connection_limits.hpp"
#include "mcp_server/handler.hpp"
#include "mcp_server/server_state.hpp"
#include "support/result.hpp"
#include "support/thread_pool.hpp"

namespace corvane::mcp {

inline constexpr std::uint16_t kMinMcpPort = 1024;

struct StartOptions {
  // Null credentials mean the session's Secret Service; tests give fakes.
  ToolServices services;
  bool use_secret_service = true;
  // Runs between the port reservation and the bind; lets tests stop a start half-way.
  std::function<void()> after_reservation;
  ConnectionLimits limits;
};

Status start_server(std::uint16_t port, const std::filesystem::path& db_path,
                    const std::filesystem::path& log_path, McpServerState& state, ThreadPool& pool,
                    StartOptions options = {});

// The command: the two paths in the application data folder, then start_server.
Status start_mcp_server(std::uint16_t port, McpServerState& state, ThreadPool& pool);

}  // namespace corvane::mcp
