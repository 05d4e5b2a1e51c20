// The page's HTTP requests as the host facility takes them: reading the wire form, the checks
// that keep a page value from changing what goes on the wire, the redirect rules, and the
// failure texts that the interface sorts by their words.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp_server/request/redirect_target.hpp"
#include "support/ascii.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct MultipartPart {
  std::string name;
  std::string data;  // the text value, or the file's bytes
  // Set for a file part.
  std::optional<std::string> file_name;
  std::string content_type;
};

enum class BodyKind { None, Text, Bytes, Multipart };

struct RequestBody {
  BodyKind kind = BodyKind::None;
  std::string data;  // text or bytes
  std::vector<MultipartPart> parts;
};

enum class CertificateCheck { Verify, AcceptInvalid };

struct HttpRequest {
  std::string method;
  std::string url;
  HeaderList headers;
  RequestBody body;
  CertificateCheck certificates = CertificateCheck::Verify;
  std::optional<std::chrono::milliseconds> timeout;
};

// The `request` object of "http.fetch"; errors name the operation and the member.
Result<HttpRequest> parse_wire_request(std::string_view operation, const Json& request);

// Header names are tokens; values hold no CR, LF or NUL, so no value can start a header of
// its own.
bool is_header_token(std::string_view text);
bool is_header_value(std::string_view value);
// Header names compare without regard to ASCII letter case.
bool has_header(const HeaderList& headers, std::string_view name);

// Scheme, host and port of an absolute http or https URL, with the port spelt out; fails for
// every other URL.
using UrlOrigin = mcp::Origin;
Result<UrlOrigin> http_origin(const std::string& url);

// An origin as the page names one: "<scheme>://<host>" with or without a port, http or https,
// and nothing after it (no user information, path, query or fragment).
Result<UrlOrigin> parse_origin(const std::string& text);

// The URL with its port always written ("http://host:80/path"), so that patterns such as
// "http://*:*" match a URL that leaves its default port out.
Result<std::string> url_with_port(const std::string& url);

inline constexpr int kMaxRedirects = 10;

bool is_redirect_status(int status);

// The request that follows a redirect answer: `location` resolved against the current URL,
// without user information of its own; 301, 302 and 303 become a GET without body, 307 and 308
// keep method and body; credentials stay behind when the origin changes. Fails for a target
// that is not http or https.
Result<HttpRequest> follow_redirect(const HttpRequest& current, int status,
                                    const std::string& location);

// Failure texts. A cancel and a timeout carry none of the words by which the interface tells
// a refused connection, a certificate, a failed send or a failed name resolution apart.
inline constexpr std::string_view kCancelledText = "Request was cancelled";
std::string timed_out_text(std::chrono::milliseconds limit);
std::string too_many_redirects_text(const std::string& url);
std::string body_too_large_text(std::size_t limit);

// What a libcurl transfer reported, made into this facility's own words. `os_errno` is the
// system error of a failed connect, `verify_result` the TLS library's certificate verdict.
struct TransferError {
  int code = 0;  // CURLcode
  long os_errno = 0;
  long verify_result = 0;
  bool head_received = false;  // the failure came while the body was read
};
std::string transfer_failure_text(const std::string& url, const TransferError& error);

}  // namespace corvane::shell
