// The page's "http" facility: "http.fetch" starts a transfer and answers its id,
// "http.fetch_send" the final head, "http.fetch_read_body" the body as text or base64 (or, as
// "utf-8", as text when it is valid UTF-8 and else as {"bytes": base64}),
// "http.fetch_cancel" stops the transfer in any phase and "http.fetch_cancel_body" drops an
// unread body; "http.clear_cookies" forgets the cookies kept for one origin's host. Only http
// and https URLs within the grant's patterns are fetched.
#pragma once

#include <memory>

#include "shell/bridge/facility_table.hpp"
#include "shell/http/http_client.hpp"

namespace corvane::shell {

void register_http_facility(FacilityTable& table, std::shared_ptr<HttpClient> client);
// With the cookie file `.cookies` of the application data folder.
void register_http_facility(FacilityTable& table, FacilityServices& services);

// The head as the page reads it.
Json head_json(const HttpHead& head);

}  // namespace corvane::shell
