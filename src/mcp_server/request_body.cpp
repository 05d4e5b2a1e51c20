#include "mcp_server/request_body.hpp"

#include "mcp_server/http_connections.hpp"

namespace corvane::mcp {

std::variant<RequestBody, HttpAnswer> read_request_body(
    std::optional<std::uint64_t> length, const httplib::ContentReader& reader,
    McpEndpoint& endpoint, std::chrono::steady_clock::time_point deadline) {
  if (length && *length > kMaxRequestBytes) {
    close_after_answer();
    return payload_too_large(kMaxRequestBytes);
  }
  RequestBody body;
  if (length && *length >= McpEndpoint::kLongBody) {
    // Waiting, it holds no memory of ours.
    body.turn = endpoint.long_body_turn(deadline);
    if (!body.turn.held()) {
      close_after_answer();
      return no_long_body_turn();
    }
  }
  // Grown by doubling, the text would hold twice its length at its last step.
  if (length) body.text.reserve(*length);
  bool too_large = false;
  bool no_turn = false;
  const bool complete = reader([&](const char* data, std::size_t size) {
    if (body.text.size() + size > kMaxRequestBytes) {
      too_large = true;
      return false;
    }
    if (!body.turn.held() && body.text.size() + size >= McpEndpoint::kLongBody) {
      // A chunked body that has grown long waits here, holding what it has read so far.
      body.turn = endpoint.long_body_turn(deadline);
      if (!body.turn.held()) {
        no_turn = true;
        return false;
      }
    }
    body.text.append(data, size);
    return true;
  });
  if (too_large || no_turn || !complete) close_after_answer();
  if (too_large) return payload_too_large(kMaxRequestBytes);
  if (no_turn) return no_long_body_turn();
  if (!complete) return HttpAnswer{400, {}, {}};
  return body;
}

}  // namespace corvane::mcp
