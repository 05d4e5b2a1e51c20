// The outgoing HTTP client of send_request: http and https only, redirects followed as a
// browser does, one total timeout over the whole exchange, connections reused. It words the
// transfer core's failures for the assistant.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "http/blocking_client.hpp"
#include "support/result.hpp"

namespace corvane::mcp {

using HeaderPairs = http::HeaderList;

struct OutgoingRequest {
  std::string method;  // GET, POST, PUT, PATCH or DELETE
  std::string url;
  HeaderPairs headers;
  std::optional<std::string> body;  // JSON text
};

struct HttpResponse {
  int status = 0;
  HeaderPairs headers;  // lower-cased names, values as received, in arrival order
  std::string body;
  std::chrono::milliseconds time_to_head{0};
};

enum class FailureStage { Sending, Reading };

struct HttpFailure {
  FailureStage stage;  // Reading once the final response head had arrived
  std::string text;
};

class HttpClient {
 public:
  static constexpr int kMaxRedirects = http::kMaxRedirects;
  static constexpr std::size_t kMaxBodyBytes = http::kMaxBodyBytes;

  explicit HttpClient(std::chrono::milliseconds total_timeout);

  Result<HttpResponse, HttpFailure> send(OutgoingRequest request);

 private:
  std::chrono::milliseconds total_timeout_;
  http::BlockingClient client_;
};

// The one client of the process, with the 30-second timeout, built by its first caller.
HttpClient& shared_http_client();

// Values may hold tab and visible bytes but no other control byte.
bool is_valid_header_value(std::string_view value);

}  // namespace corvane::mcp
