// How long and how much one client of the endpoint may take; tests shorten the times.
#pragma once

#include <chrono>
#include <cstddef>

namespace corvane::mcp {

struct ConnectionLimits {
  // Between two requests, and before the first.
  std::chrono::milliseconds idle{5000};
  // From the first byte of a request to the last byte of its body.
  std::chrono::milliseconds request{10000};
  std::size_t workers = 32;
  // Bytes one request may bring (head, body and chunk framing) before its read fails; the route
  // handlers answer an oversized body long before this.
  std::size_t max_request_bytes = 32 * 1024 * 1024;
};

}  // namespace corvane::mcp
