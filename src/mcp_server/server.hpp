// The MCP endpoint inside the process: port checks and reservation, the bind on 127.0.0.1, and
// the server task that serves until it is asked to stop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "mcp_server/connection_limits.hpp"
#include "mcp_server/handler.hpp"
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

// Where a run reads its routes and writes its log.
struct ServerFiles {
  std::filesystem::path database;
  std::filesystem::path log;
};

// At most one run at a time. Every run has a number, so that the end of an old run never clears
// the port of a newer one; its task keeps the run's slots alive on its own, so it may outlive
// this object.
class McpServer {
 public:
  explicit McpServer(ThreadPool& pool);
  ~McpServer();  // asks a run still going to stop
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  // With the database and log in the application data folder.
  Status start(std::uint16_t port);
  Status start(std::uint16_t port, const ServerFiles& files, StartOptions options = {});
  // Asks the running (or starting) server to stop and frees its port slot at once; does not
  // wait for the server to finish.
  Status stop();
  // The port of the running or starting server.
  std::optional<std::uint16_t> port() const;

  struct Slots;

 private:
  ThreadPool& pool_;
  std::shared_ptr<Slots> slots_;
};

}  // namespace corvane::mcp
