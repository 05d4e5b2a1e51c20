// The endpoint's HTTP connections without a thread each. One poller holds every connection that
// sits idle or is still sending its request head; a fixed set of workers serves requests whose
// head has arrived. Every connection has a deadline, so clients that send slowly or not at all
// are closed instead of holding a worker.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>

#include "mcp_server/connection_limits.hpp"

namespace corvane::mcp {

// Called by a route handler that answers without reading the request's whole body: the rest of
// the connection's input is drained for a moment and the connection closed after the answer.
void close_after_answer();

// When the request a route handler serves must have been read whole: its first byte's time and
// the request's allowance. The far future outside a request.
std::chrono::steady_clock::time_point request_deadline();

class PolledServer : public httplib::Server {
 public:
  explicit PolledServer(ConnectionLimits limits);
  ~PolledServer() override;

 private:
  class Engine;
  class EngineQueue;

  // The library hands every accepted socket here (on its accept thread).
  bool process_and_close_socket(socket_t sock) override;

  ConnectionLimits limits_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace corvane::mcp
