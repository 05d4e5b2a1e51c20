// The page's HTTP client: transfers on one libcurl multi handle driven by a thread of its own,
// so a slow server never holds the window. A call has two phases: the head (final status line
// and headers, redirects followed here) and then the body, read once or released. Every
// answer comes through a callback on the client's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/request.hpp"
#include "shell/http/http_cookies.hpp"
#include "shell/http/http_request.hpp"
#include "support/result.hpp"

namespace corvane::shell {

struct HttpHead {
  int status = 0;
  std::string status_text;
  std::string url;           // after redirects
  http::HeaderList headers;  // names in lower case, in the order received
  std::vector<std::string> set_cookies;
};

using http::kMaxBodyBytes;

struct HttpClientOptions {
  // Where the cookies are kept between runs; none keeps them in memory.
  std::optional<std::filesystem::path> cookie_file;
  // A response whose body is neither read nor released is dropped after this long.
  std::chrono::milliseconds unread_release = std::chrono::minutes(1);
  std::size_t max_body = kMaxBodyBytes;
  // Trusted certificate authorities instead of the system's (tests use their own).
  std::optional<std::filesystem::path> ca_file;
};

class HttpClient {
 public:
  using HeadDone = std::function<void(Result<HttpHead>)>;
  using BodyDone = std::function<void(Result<std::string>)>;

  explicit HttpClient(HttpClientOptions options = {});
  // Ends every transfer; waiting callbacks answer with the cancel text.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The request must have passed `parse_wire_request`; the URL is checked here.
  Result<std::uint64_t> start(http::Request request);
  // Answers once the final head is in, or the failure.
  void head(std::uint64_t id, HeadDone done);
  // Answers the whole body (bytes as received, decompressed) or the failure; then the
  // response is gone.
  void body(std::uint64_t id, BodyDone done);
  // Stops the transfer in any phase; a waiting head or body answers with the cancel text.
  void cancel(std::uint64_t id);
  // Drops the response without reading its body.
  void release(std::uint64_t id);
  // Forgets the cookies that requests to `host` would carry and writes the cookie file;
  // answers once the file is written, or why it could not be.
  void clear_cookies(std::string host, std::function<void(Status)> done);
  // The Cookie header that a request to the URL would carry now (empty: none).
  void cookie_header(CookieRequest request, std::function<void(std::string)> done);

  // Transfers still held: started and not yet read, released, cancelled or dropped.
  std::size_t open_count() const;

  struct Engine;

 private:
  std::unique_ptr<Engine> engine_;
};

}  // namespace corvane::shell
