// The outgoing HTTP client of send_request on libcurl: http and https only, redirects followed
// here as a browser does, one total timeout over the whole exchange, connections reused.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace corvane::mcp {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct OutgoingRequest {
  std::string method;  // GET, POST, PUT, PATCH or DELETE
  std::string url;
  HeaderPairs headers;
  std::optional<std::string> body;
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
  static constexpr int kMaxRedirects = 10;
  // Reading stops past this many body bytes: the answer keeps only the start of a body, and a
  // larger one would only fill memory.
  static constexpr std::size_t kMaxBodyBytes = 50 * 1024 * 1024;

  explicit HttpClient(std::chrono::milliseconds total_timeout);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  Result<HttpResponse, HttpFailure> send(OutgoingRequest request);

 private:
  void* take_handle();
  void give_back(void* handle);

  std::chrono::milliseconds total_timeout_;
  std::mutex mutex_;
  std::vector<void*> idle_;
};

// The one client of the process, with the 30-second timeout, built by its first caller.
HttpClient& shared_http_client();

// RFC 9110 token; values may hold tab and visible bytes but no other control byte.
bool is_valid_header_name(std::string_view name);
bool is_valid_header_value(std::string_view value);

}  // namespace corvane::mcp
