// Our MCP transport over plain HTTP (streamable HTTP, protocol 2025-03-26): JSON-RPC 2.0
// framing, stateful sessions named by the Mcp-Session-Id header, one JSON answer per POST.
// The server never speaks first, so there is no event stream.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp_server/handler.hpp"

namespace corvane::mcp {

inline constexpr std::string_view kSessionHeader = "Mcp-Session-Id";

struct HttpAnswer {
  int status = 200;
  std::string body;  // JSON when not empty
  std::vector<std::pair<std::string, std::string>> headers;
};

class McpEndpoint {
 public:
  // Clients that never end their sessions would otherwise grow the store without bound; the
  // least recently used session goes first.
  static constexpr std::size_t kMaxSessions = 256;
  // A batch is answered whole, in one text held in memory: without these bounds one request of
  // the allowed size asked for hundreds of megabytes and a minute of work.
  static constexpr std::size_t kMaxBatchItems = 50;
  static constexpr std::size_t kMaxAnswerBytes = 64 * 1024 * 1024;
  // What one request may cost before any of it is parsed: a parsed token takes tens of bytes,
  // so a body of the allowed size made of small tokens would otherwise take a hundred
  // megabytes and more. Tool arguments, a request body among them, stay far below.
  static constexpr std::size_t kMaxRequestTokens = 100'000;
  // Bodies at least this long are read and parsed a few at a time, so that what they take at
  // their peak is bounded whatever the number of clients; shorter ones never wait for them.
  static constexpr std::size_t kLongBody = 256 * 1024;
  static constexpr std::ptrdiff_t kLongBodiesAtOnce = 2;
  using LongBodySlots = std::counting_semaphore<kLongBodiesAtOnce>;

  // A long body's turn, taken before its bytes are read and given back once its value is built.
  class LongBodyTurn {
   public:
    LongBodyTurn() noexcept : slots_(nullptr) {}
    explicit LongBodyTurn(LongBodySlots& slots) : slots_(&slots) { slots_->acquire(); }
    // Not held when no turn came before the deadline.
    LongBodyTurn(LongBodySlots& slots, std::chrono::steady_clock::time_point deadline)
        : slots_(slots.try_acquire_until(deadline) ? &slots : nullptr) {}
    LongBodyTurn(LongBodyTurn&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)) {}
    LongBodyTurn& operator=(LongBodyTurn&& other) noexcept {
      release();
      slots_ = std::exchange(other.slots_, nullptr);
      return *this;
    }
    LongBodyTurn(const LongBodyTurn&) = delete;
    LongBodyTurn& operator=(const LongBodyTurn&) = delete;
    ~LongBodyTurn() { release(); }
    bool held() const { return slots_ != nullptr; }
    void release() {
      if (slots_) slots_->release();
      slots_ = nullptr;
    }

   private:
    LongBodySlots* slots_;
  };
  LongBodyTurn long_body_turn() { return LongBodyTurn(long_bodies_); }
  LongBodyTurn long_body_turn(std::chrono::steady_clock::time_point deadline) {
    return LongBodyTurn(long_bodies_, deadline);
  }

  // `max_answer_bytes` bounds the replies of one POST together; a reply that would pass it, and
  // every message of its batch after it, is answered with an error instead of being sent.
  explicit McpEndpoint(McpHandlerFactory factory, std::size_t max_answer_bytes = kMaxAnswerBytes);

  // One reply as written, with what the status of its POST depends on.
  struct Reply;

  // `turn` is the body's, where the caller took it before reading the body; a long body without
  // one waits for its own.
  HttpAnswer post(const std::optional<std::string>& session_id,
                  const std::optional<std::string>& content_type, std::string_view body,
                  LongBodyTurn turn = {});
  HttpAnswer end_session(const std::optional<std::string>& session_id);

 private:
  struct Session {
    std::unique_ptr<McpRouteHandler> handler;
    std::mutex info_mutex;
    SessionInfo info;
    std::uint64_t last_used = 0;
  };

  std::shared_ptr<Session> find_session(const std::string& id);
  std::string add_session(std::shared_ptr<Session> session);
  // The response to one message, or nothing for a notification or a client's response.
  // `room` is what is left of the answer's bytes; without any, the message is not run.
  std::optional<Reply> answer_message(const Json& message, Session& session, std::size_t room);

  McpHandlerFactory factory_;
  std::size_t max_answer_bytes_;
  LongBodySlots long_bodies_{kLongBodiesAtOnce};
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  std::uint64_t clock_ = 0;
};

// http or https with host localhost, 127.0.0.1 or [::1] and any port, matched whole.
bool is_loopback_origin(std::string_view origin);

// A Host header naming what the server listens on: localhost or 127.0.0.1, with or without a
// port. A page whose own name was made to point at 127.0.0.1 sends its name here instead.
bool is_listening_host(std::string_view host);

// application/json, parameters allowed, the type compared without regard to case.
bool is_json_media_type(std::string_view value);

// 413 with a JSON-RPC error that names the cap.
HttpAnswer payload_too_large(std::size_t cap);

// 503 with a JSON-RPC error: a long body's turn did not come within its request's time.
HttpAnswer no_long_body_turn();

// 500 with the JSON-RPC internal error, for a failure no request can be named in.
HttpAnswer internal_error_answer();

// 128 random bits as 32 lower-case hexadecimal digits.
std::string new_session_id();

}  // namespace corvane::mcp
