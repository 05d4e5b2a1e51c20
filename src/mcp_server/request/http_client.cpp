/*
 * Checks each outgoing header, turns an OutgoingRequest into the transfer core's request under the
 * client's one total timeout, sends it through its BlockingClient, and hands back either status,
 * headers, body and time to the head, or an HttpFailure worded for the assistant. A failure's
 * stage is Reading once the response head had arrived and Sending before it. The two redirect
 * failures are always Sending. shared_http_client builds the process's client once, on its first
 * call.
 */
#include "mcp_server/request/http_client.hpp"

#include <fmt/format.h>

#include "mcp_server/unicode_text.hpp"

namespace corvane::mcp {

namespace {

constexpr std::chrono::seconds kRequestTimeout{30};

// Only these methods get an empty body when no JSON is given; GET and DELETE without JSON go out
// with no body at all.
bool sends_fields(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

http::Request transfer_request(OutgoingRequest outgoing, std::chrono::milliseconds timeout) {
  http::Request request;
  request.method = std::move(outgoing.method);
  request.url = std::move(outgoing.url);
  request.headers = std::move(outgoing.headers);
  request.timeout = timeout;
  if (outgoing.body) {
    request.body = {http::BodyKind::Data, std::move(*outgoing.body), {}, "application/json"};
  } else if (sends_fields(request.method)) {
    // An empty body still goes out with its length, without a type.
    request.body = {http::BodyKind::Data, {}, {}, {}};
  }
  return request;
}

HttpFailure failure_text(const http::TransferFailure& failure) {
  using Kind = http::TransferFailure::Kind;
  const FailureStage stage =
      failure.detail.head_received ? FailureStage::Reading : FailureStage::Sending;
  switch (failure.kind) {
    case Kind::BodyTooLarge:
      return HttpFailure{stage, fmt::format("the response body is larger than {} MiB",
                                            HttpClient::kMaxBodyBytes / (1024 * 1024))};
    case Kind::TooManyRedirects:
      return HttpFailure{FailureStage::Sending,
                         fmt::format("Maximum ({}) redirects followed", HttpClient::kMaxRedirects)};
    case Kind::InvalidLocation:
      return HttpFailure{FailureStage::Sending, "the redirect's Location is not a valid URL"};
    case Kind::Transfer:
    case Kind::TimedOut:
    case Kind::Refused:
    case Kind::NotHttp:
      break;
  }
  return HttpFailure{stage, failure.text};
}

}  // namespace

// Refuses 0x00-0x08, 0x0A-0x1F and 0x7F. Tab and every byte from 0x80 up pass, so UTF-8 text is
// kept, while "a\r\nX: y" is refused and cannot end the header line.
bool is_valid_header_value(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte <= 0x08) || (byte >= 0x0A && byte <= 0x1F) || byte == 0x7F) return false;
  }
  return true;
}

HttpClient::HttpClient(std::chrono::milliseconds total_timeout)
    : total_timeout_(total_timeout), client_(http::TransferSettings{}) {}

// Every header is checked before anything is sent. The first bad name or value ends the call as a
// Sending failure naming that header.
Result<HttpResponse, HttpFailure> HttpClient::send(OutgoingRequest request) {
  for (const auto& [name, value] : request.headers) {
    if (!http::is_header_token(name)) {
      return HttpFailure{FailureStage::Sending,
                         fmt::format("invalid header name {}", debug_text(name))};
    }
    if (!is_valid_header_value(value)) {
      return HttpFailure{FailureStage::Sending,
                         fmt::format("invalid value for header {}", debug_text(name))};
    }
  }
  auto sent = client_.send(transfer_request(std::move(request), total_timeout_));
  if (!sent) return failure_text(sent.failure());
  http::Response& response = sent.value();
  return HttpResponse{response.head.status, std::move(response.head.headers),
                      std::move(response.body), response.time_to_head};
}

// A function-local static is built once, on the first call, even when several threads call at
// once, and it lasts for the life of the process.
HttpClient& shared_http_client() {
  static HttpClient client(kRequestTimeout);
  return client;
}

}  // namespace corvane::mcp
