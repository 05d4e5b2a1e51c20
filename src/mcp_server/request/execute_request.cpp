/*
 * Sends one HTTP request for a tool call and shapes the reply as JSON. The reply holds the status
 * and its reason, the headers grouped by name with non-printable values blanked, the cookies, and
 * the decoded, possibly truncated body. It also carries the timing and an echo of the request.
 * Text bodies are cut only on UTF-8 character boundaries.
 */
#include "mcp_server/request/execute_request.hpp"

#include <fmt/format.h>

#include "mcp_server/json_text.hpp"
#include "mcp_server/request/response_body.hpp"
#include "mcp_server/request/status_text.hpp"
#include "mcp_server/unicode_text.hpp"

namespace corvane::mcp {

namespace {

bool is_visible_text(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

bool is_supported_method(const std::string& method) {
  return method == "GET" || method == "POST" || method == "PUT" || method == "PATCH" ||
         method == "DELETE";
}

}  // namespace

// Cuts at limit and backs up over UTF-8 continuation bytes so no character is split. With limit 5
// and "abcd" followed by a two-byte character at 4-5, text[5] is a continuation byte and the cut
// lands at 4.
std::pair<std::string, bool> truncate_body(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return {std::string(text), false};
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return {std::string(text.substr(0, cut)), true};
}

// Gathers every header of the same exact name right after its first occurrence, keeping their
// relative order: a, b, a becomes a, a, b. Values with bytes outside printable ASCII (tab allowed)
// become empty strings.
HeaderPairs response_header_pairs(const HeaderPairs& received) {
  HeaderPairs pairs;
  std::vector<bool> taken(received.size(), false);
  for (std::size_t i = 0; i < received.size(); ++i) {
    if (taken[i]) continue;
    for (std::size_t j = i; j < received.size(); ++j) {
      if (taken[j] || received[j].first != received[i].first) continue;
      taken[j] = true;
      const std::string& value = received[j].second;
      pairs.emplace_back(received[j].first, is_visible_text(value) ? value : std::string());
    }
  }
  return pairs;
}

Result<Json> execute_request(HttpClient* client, std::string_view method, const std::string& url,
                             const std::optional<Json>& body, const HeaderMap& headers) {
  HttpClient& http = client ? *client : shared_http_client();
  // The method is upper-cased before the check, so "get" is sent as GET; the refusal quotes the
  // method as given.
  const std::string upper = to_upper_full(method);
  if (!is_supported_method(upper)) {
    return make_error(fmt::format("Unsupported HTTP method: {}", method));
  }
  OutgoingRequest request{upper, url, HeaderPairs(headers.begin(), headers.end()), std::nullopt};
  // JSON bodies are sent compact with keys sorted.
  if (body) request.body = compact_text(with_sorted_keys(*body));
  auto outcome = http.send(std::move(request));
  if (!outcome) {
    if (outcome.failure().stage == FailureStage::Reading) {
      return make_error(fmt::format("Failed to read response: {}", outcome.error()));
    }
    return make_error(fmt::format("Request failed: {}", outcome.error()));
  }
  auto& response = outcome.value();
  const HeaderPairs pairs = response_header_pairs(response.headers);
  std::optional<std::string> content_type;
  Json header_list = Json::array();
  Json cookies = Json::array();
  for (const auto& [name, value] : pairs) {
    header_list.push_back(Json::array({name, value}));
    // Names are compared exactly in lower case, so cookies and the content type come only from
    // headers received with lower-case names; only the first content-type decides how the body is
    // decoded.
    if (name == "set-cookie") cookies.push_back(value);
    if (name == "content-type" && !content_type) content_type = value;
  }
  AnsweredBody answered = answer_body(response.body, content_type);

  Json result = Json::object();
  result["status"] = response.status;
  result["status_text"] = std::string(status_reason(response.status));
  result["headers"] = std::move(header_list);
  result["cookies"] = std::move(cookies);
  result["body"] = std::move(answered.body);
  result["time_ms"] = static_cast<std::uint64_t>(response.time_to_head.count());
  result["size_bytes"] = answered.size_bytes;
  result["truncated"] = answered.truncated;
  result["request"] = Json{{"url", url}, {"method", upper}};
  return result;
}

}  // namespace corvane::mcp
