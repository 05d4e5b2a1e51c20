// Sending one send_request call and shaping its answer record: status, headers, cookies, the
// decoded body cut to the answer limit, size, timing and the request as sent.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "mcp_server/request/auth_header.hpp"
#include "mcp_server/request/http_client.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::mcp {

inline constexpr std::size_t kResponseBodyLimit = 20000;

// The text cut at the largest character boundary not above `limit`, and whether it was cut.
std::pair<std::string, bool> truncate_body(std::string_view text, std::size_t limit);

// One pair per header, names together in order of first appearance; a value with a byte
// outside tab and 0x20-0x7E is given as the empty text.
HeaderPairs response_header_pairs(const HeaderPairs& received);

// The SendRequestResult record, in its field order. `client` null: the process-wide client.
Result<Json> execute_request(HttpClient* client, std::string_view method, const std::string& url,
                             const std::optional<Json>& body, const HeaderMap& headers);

}  // namespace corvane::mcp
