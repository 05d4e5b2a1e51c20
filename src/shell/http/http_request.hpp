// The page's HTTP requests as the host facility takes them: reading the wire form, the checks
// that keep a page value from changing what goes on the wire, and the failure texts that the
// interface sorts by their words.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "http/hop.hpp"
#include "http/redirects.hpp"
#include "http/request.hpp"
#include "http/url.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::shell {

// The `request` object of "http.fetch"; errors name the operation and the member.
Result<http::Request> parse_wire_request(std::string_view operation, const Json& request);

// An origin as the page names one: "<scheme>://<host>" with or without a port, http or https,
// and nothing after it (no user information, path, query or fragment).
Result<http::Origin> parse_origin(const std::string& text);

// The URL with its port always written ("http://host:80/path"), so that patterns such as
// "http://*:*" match a URL that leaves its default port out.
Result<std::string> url_with_port(const std::string& url);

// Failure texts. A cancel and a timeout carry none of the words by which the interface tells
// a refused connection, a certificate, a failed send or a failed name resolution apart.
inline constexpr std::string_view kCancelledText = "Request was cancelled";
std::string timed_out_text(std::chrono::milliseconds limit);
std::string too_many_redirects_text(const std::string& url);
std::string redirect_refused_text(const std::string& url, std::string_view reason);
std::string body_too_large_text(std::size_t limit);
// A request that could not be sent, for `reason`.
std::string send_failure_text(const std::string& url, std::string_view reason);
// What a libcurl transfer reported, made into this facility's own words.
std::string transfer_failure_text(const std::string& url, const http::TransferError& error);

}  // namespace corvane::shell
