// Reading a POST's body on the endpoint: under the cap whatever its framing, and a long body only
// in its turn, so that what bodies being read take at once is bounded whatever the number of
// clients, while short ones never wait for long ones.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "mcp_server/endpoint.hpp"

namespace corvane::mcp {

inline constexpr std::size_t kMaxRequestBytes = 8 * 1024 * 1024;

struct RequestBody {
  std::string text;
  McpEndpoint::LongBodyTurn turn;  // held for a long body
};

// The body, or the answer that refuses it. `length` is the Content-Length, absent for a chunked
// body. A body announced as long takes its turn before any of it is read; a chunked one is read
// without a turn until it reaches the long-body size, and waits for one there. A turn that has
// not come by `deadline` refuses the request (503). Bytes past the cap are never read. A refusal
// leaves the rest of the body unread and marks the connection to be closed after the answer.
std::variant<RequestBody, HttpAnswer> read_request_body(
    std::optional<std::uint64_t> length, const httplib::ContentReader& reader,
    McpEndpoint& endpoint, std::chrono::steady_clock::time_point deadline);

}  // namespace corvane::mcp
