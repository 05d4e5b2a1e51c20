#include "mcp_server/server.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

#include "mcp_server/endpoint.hpp"
#include "mcp_server/http_connections.hpp"
#include "mcp_server/mcp_log.hpp"
#include "mcp_server/request_body.hpp"
#include "support/app_data_dir.hpp"

namespace corvane::mcp {

namespace {

constexpr const char* kListenAddress = "127.0.0.1";
// Longest time start waits for one of our own listeners to free a port before reporting it in use.
constexpr std::chrono::seconds kPortReleaseWait{5};

// Ports whose listener belongs to a server of ours that has not closed it yet. A restart on
// the same port waits for that close instead of failing with "in use".
class PortHolds {
 public:
  // A multiset, so the same port held twice stays held until it has been released twice.
  void hold(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    held_.insert(port);
  }
  void release(std::uint16_t port) {
    {
      std::lock_guard lock(mutex_);
      // Erasing through the iterator removes one occurrence only, not every hold on that port.
      if (auto found = held_.find(port); found != held_.end()) held_.erase(found);
    }
    // Notified after unlocking so woken waiters can take the mutex at once.
    released_.notify_all();
  }
  // True when the port was held by us and has been released within the wait.
  bool wait_released(std::uint16_t port) {
    std::unique_lock lock(mutex_);
    // A port we do not hold answers false at once, so a port taken by another program fails
    // without waiting.
    if (!held_.count(port)) return false;
    // The predicate form returns whether the port was freed, after at most kPortReleaseWait.
    return released_.wait_for(lock, kPortReleaseWait, [&] { return !held_.count(port); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::multiset<std::uint16_t> held_;
};

PortHolds& port_holds() {
  // A function-local static, built once on first use even when several threads get here together.
  static PortHolds holds;
  return holds;
}

struct Listener {
  std::unique_ptr<PolledServer> server;
  std::shared_ptr<McpEndpoint> endpoint;
  // Filled in by the socket-options callback when the socket is created, so start can close it if
  // the run is abandoned.
  int fd = -1;
  std::uint16_t port = 0;
  std::atomic<bool> port_released{false};

  void release_port() {
    // exchange makes the release happen once per listener, though the stopper, the task's end and
    // an abandoned start may all call it.
    if (!port_released.exchange(true)) port_holds().release(port);
  }
};

std::optional<std::string> header_value(const httplib::Request& request, const char* name) {
  // Absent and empty headers are kept apart: absent gives nullopt.
  if (!request.has_header(name)) return std::nullopt;
  return request.get_header_value(name);
}

// The body is moved, not copied: a route list can be megabytes.
void send_answer(httplib::Response& response, HttpAnswer answer) {
  response.status = answer.status;
  for (const auto& [name, value] : answer.headers) response.set_header(name, value);
  // An empty body leaves the response without content and without a JSON Content-Type.
  if (answer.body.empty()) return;
  response.body = std::move(answer.body);
  // Erased first so a Content-Type that came in through answer.headers does not stay beside the
  // JSON one.
  response.headers.erase("Content-Type");
  response.set_header("Content-Type", "application/json");
}

std::optional<std::uint64_t> content_length(const httplib::Request& request) {
  if (!request.has_header("Content-Length")) return std::nullopt;
  const std::string value = request.get_header_value("Content-Length");
  std::uint64_t length = 0;
  const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), length);
  // The whole value must be digits: "12x", "-1", an empty value or a number beyond 64 bits all
  // count as no length.
  if (failure != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return length;
}

void mount_routes(httplib::Server& server, std::shared_ptr<McpEndpoint> endpoint) {
  // Web pages may reach loopback ports; only the developer's own tools, or local pages, pass. A
  // second Origin could say something else to whoever reads the other one, and a page of a
  // foreign name that resolves to 127.0.0.1 is told by its Host.
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    const std::size_t origins = request.get_header_value_count("Origin");
    const bool foreign_origin =
        origins > 1 || (origins == 1 && !is_loopback_origin(request.get_header_value("Origin")));
    // Exactly one Host header is required, and it must name the listening host.
    const bool foreign_host = request.get_header_value_count("Host") != 1 ||
                              !is_listening_host(request.get_header_value("Host"));
    if (foreign_origin || foreign_host) {
      response.status = 403;
      response.set_content("Forbidden", "text/plain");
      close_after_answer();
      // Handled ends the request here, so no route handler runs and no body is read.
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Every request that may carry a body comes here, so no body is read without the cap.
  const auto with_body = [endpoint](const httplib::Request& request, httplib::Response& response,
                                    const httplib::ContentReader& reader) {
    const bool post = request.method == "POST";
    // Anything other than POST or DELETE on /mcp, including PUT and PATCH, which are routed here
    // too, gets 404.
    if (request.path != "/mcp" || (!post && request.method != "DELETE")) {
      response.status = 404;
      close_after_answer();
      return;
    }
    const auto session = header_value(request, kSessionHeader.data());
    if (!post) {
      // Ending a session takes no body; one that was sent is left unread.
      if (request.has_header("Transfer-Encoding") || content_length(request).value_or(0) > 0) {
        close_after_answer();
      }
      send_answer(response, endpoint->end_session(session));
      return;
    }
    const auto content_type = header_value(request, "Content-Type");
    // A missing or non-JSON Content-Type still goes to the endpoint, with an empty body, so the
    // endpoint writes the refusal.
    if (!(content_type && is_json_media_type(*content_type))) {
      // Refused before its body is looked at.
      close_after_answer();
      send_answer(response, endpoint->post(session, content_type, {}));
      return;
    }
    // Gives either a refusal answer (too large, too slow, bad length) or the body text together
    // with the value passed on as the turn.
    auto body = read_request_body(content_length(request), reader, *endpoint, request_deadline());
    if (auto* refused = std::get_if<HttpAnswer>(&body)) {
      send_answer(response, std::move(*refused));
      return;
    }
    auto& read = std::get<RequestBody>(body);
    send_answer(response, endpoint->post(session, content_type, read.text, std::move(read.turn)));
  };
  // Registered through the content-reader form for every path, so these four methods reach
  // with_body before any body is read.
  server.Post(".*", with_body);
  server.Put(".*", with_body);
  server.Patch(".*", with_body);
  server.Delete(".*", with_body);
  server.Delete("/mcp", [endpoint](const httplib::Request& request, httplib::Response& response) {
    send_answer(response, endpoint->end_session(header_value(request, kSessionHeader.data())));
  });
  // GET on /mcp is answered 405 with the allowed methods; other GET paths fall to the library's
  // default.
  server.Get("/mcp", [](const httplib::Request&, httplib::Response& response) {
    response.status = 405;
    response.set_header("Allow", "POST, DELETE");
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        // A handler that throws becomes the endpoint's internal-error answer rather than a dropped
        // connection.
        send_answer(response, internal_error_answer());
      });
}

// Each listener gets its own endpoint and handler; a retried bind builds a new listener from the
// same arguments.
std::unique_ptr<Listener> make_listener(std::uint16_t port, ToolServices services,
                                        const ConnectionLimits& limits,
                                        const std::filesystem::path& db_path,
                                        const std::filesystem::path& log_path) {
  auto listener = std::make_unique<Listener>();
  listener->port = port;
  listener->endpoint =
      std::make_shared<McpEndpoint>(make_mcp_handler(db_path, log_path, std::move(services)));
  listener->server = std::make_unique<PolledServer>(limits);
  auto& server = *listener->server;
  server.set_address_family(AF_INET);
  server.set_tcp_nodelay(true);
  // The library's default adds SO_REUSEPORT, which would let a second server share the port
  // without an error.
  server.set_socket_options([raw = listener.get()](int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    raw->fd = socket;
  });
  server.set_keep_alive_max_count(100000);
  // The idle limit is truncated to whole seconds.
  server.set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(limits.idle).count());
  server.set_payload_max_length(kMaxRequestBytes);
  mount_routes(server, listener->endpoint);
  return listener;
}

}  // namespace

// Shared by McpServer and every task it started, so a task may finish after the server object is
// gone.
struct McpServer::Slots {
  std::mutex mutex;
  std::optional<std::uint16_t> port;
  std::optional<std::stop_source> stop;
  std::uint64_t run = 0;  // the run the slots belong to
  std::uint64_t runs_started = 0;

  // Empties the slots when they still belong to `run`.
  void finish(std::uint64_t finished) {
    std::lock_guard lock(mutex);
    if (run != finished) return;
    port.reset();
    stop.reset();
  }
};

namespace {

// Serves one run until its stop token is requested, then frees the port and clears the slots if
// they are still this run's.
void run_mcp_server_task(std::shared_ptr<Listener> listener, std::stop_token stop,
                         std::filesystem::path log_path, std::shared_ptr<McpServer::Slots> slots,
                         std::uint64_t run) {
  std::atomic<bool> serving_done{false};
  // Waits for the stop, then closes the listener. A stop that arrives before the accept loop
  // has started would be lost by the library, so it is repeated.
  std::thread stopper([&] {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
      // The predicate is always false, so the wait ends only on a stop request or after 50 ms;
      // each timeout lets the loop notice that serving ended on its own.
      woken.wait_for(lock, stop, std::chrono::milliseconds(50), [] { return false; });
      if (serving_done) return;
    }
    // After a stop request, this polls every 5 ms until the accept loop is running before calling
    // stop().
    while (!serving_done) {
      if (listener->server->is_running()) {
        listener->server->stop();
        // The port is released right after stop(), so a waiting start on the same port can bind
        // without waiting for this task to end.
        listener->release_port();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const bool clean = listener->server->listen_after_bind();
  // errno is read at once, before other calls can overwrite it.
  const int failure = errno;
  // Set before join so that a stopper still waiting for a stop, or for the loop to start, returns.
  serving_done = true;
  stopper.join();
  // Covers the end without a stop request; a second call does nothing.
  listener->release_port();
  if (!clean) {
    write_mcp_log_line(log_path, "ERROR",
                       fmt::format("HTTP server crashed: {}", std::strerror(failure)));
  }
  // Reached when serving has ended, by a stop or by a failure.
  slots->finish(run);
  write_mcp_log_line(log_path, "INFO", "Server stopped");
}

}  // namespace

McpServer::McpServer(ThreadPool& pool) : pool_(pool), slots_(std::make_shared<Slots>()) {}

McpServer::~McpServer() {
  (void)stop();
}

Status McpServer::stop() {
  std::lock_guard lock(slots_->mutex);
  // Port and stop are cleared at once, so port() reads empty and a new start may reserve while the
  // old task is still shutting down.
  if (slots_->stop) slots_->stop->request_stop();
  slots_->stop.reset();
  slots_->port.reset();
  return success();
}

std::optional<std::uint16_t> McpServer::port() const {
  std::lock_guard lock(slots_->mutex);
  return slots_->port;
}

Status McpServer::start(std::uint16_t port, const ServerFiles& files, StartOptions options) {
  // Ports from 1024 up are accepted.
  if (port < kMinMcpPort) {
    return make_error(fmt::format("Port {} is not allowed. Use a port above 1024.", port));
  }
  std::uint64_t run = 0;
  {
    std::lock_guard lock(slots_->mutex);
    // The port is reserved before binding, so a second start fails at once and port() already
    // reports this run while it starts.
    if (slots_->port) return make_error("MCP server is already running. Stop it first.");
    // Run numbers start at 1 and only grow; the finish and abandon checks compare against them.
    run = ++slots_->runs_started;
    slots_->port = port;
    slots_->run = run;
  }
  if (options.after_reservation) options.after_reservation();

  ToolServices services = std::move(options.services);
  if (!services.credentials && options.use_secret_service) {
    services.credentials = secret_service_store();
  }
  const std::filesystem::path& db_path = files.database;
  const std::filesystem::path& log_path = files.log;
  std::shared_ptr<Listener> listener =
      make_listener(port, services, options.limits, db_path, log_path);
  // errno is zeroed so a stale value is not reported; a bind that fails with errno still 0 is
  // reported as EINVAL.
  errno = 0;
  bool bound = listener->server->bind_to_port(kListenAddress, port);
  int bind_error = errno;
  // Example: stop then start on the same port; the first bind gets EADDRINUSE, wait_released
  // returns once the old stopper has released the port, and a fresh listener binds.
  if (!bound && bind_error == EADDRINUSE && port_holds().wait_released(port)) {
    listener = make_listener(port, services, options.limits, db_path, log_path);
    errno = 0;
    bound = listener->server->bind_to_port(kListenAddress, port);
    bind_error = errno;
  }
  if (!bound) {
    // Clears the reservation only if no stop and new start has taken the slots meanwhile.
    slots_->finish(run);
    const std::string message =
        bind_error == EADDRINUSE
            ? fmt::format("Port {} is already in use. Choose a different port.", port)
            : fmt::format("Failed to bind to port {}: {}", port,
                          std::strerror(bind_error ? bind_error : EINVAL));
    write_mcp_log_line(log_path, "ERROR", message);
    return make_error(message);
  }

  // Paired with release_port on every later path: abandoned start, stop, or end of serving.
  port_holds().hold(port);
  std::stop_source stop;
  {
    std::lock_guard lock(slots_->mutex);
    // A stop(), or a stop followed by another start, may have happened during the bind; then this
    // run no longer owns the slots.
    if (!(slots_->port && slots_->run == run)) {
      // Stopped between the reservation and the bind: nobody would ever stop this listener.
      ::close(listener->fd);
      listener->release_port();
      return make_error("MCP server was stopped while starting.");
    }
    slots_->stop = stop;
  }
  write_mcp_log_line(log_path, "INFO",
                     fmt::format("Server started on http://127.0.0.1:{}/mcp", port));
  // The task holds the listener and slots by shared pointer, so they stay alive until it returns.
  pool_.submit([listener, token = stop.get_token(), log_path, slots = slots_, run] {
    run_mcp_server_task(listener, token, log_path, slots, run);
  });
  return success();
}

Status McpServer::start(std::uint16_t port) {
  // Falls back to corvane.db and corvane.log in the application data folder; default options
  // apply.
  auto dir = resolve_app_data_dir();
  if (!dir) return make_error(fmt::format("Failed to get app data dir: {}", dir.error()));
  return start(port, ServerFiles{*dir / "corvane.db", *dir / "corvane.log"});
}

}  // namespace corvane::mcp
