/*
 * Builds the request that follows a redirect answer. follow_redirect resolves the Location against
 * the current URL and refuses anything that is not http or https. By the policy, it turns some
 * statuses into a bodiless GET and strips credential headers when the origin changes.
 */
#include "http/redirects.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "http/url.hpp"
#include "support/ascii.hpp"

namespace corvane::http {

// This is a linear search over the policy's list, so a status that is not listed, such as 304, is
// no redirect.
bool RedirectPolicy::is_redirect(int status) const {
  return std::find(redirects.begin(), redirects.end(), status) != redirects.end();
}

Result<Request, RedirectRefusal> follow_redirect(const Request& current, int status,
                                                 const std::string& location,
                                                 const RedirectPolicy& policy) {
  // A Location holding blanks or control bytes is refused before libcurl parses it, the same as
  // one that does not resolve.
  auto target = is_plain_url_text(location) ? redirect_target(current.url, location) : std::nullopt;
  if (!target) {
    return RedirectRefusal{RedirectRefusal::Kind::InvalidLocation,
                           "the Location header is not a valid URL"};
  }
  // http_origin fails for every scheme but http and https, so an ftp: target is refused here, with
  // the target named in the text.
  auto next_origin = http_origin(*target);
  if (!next_origin) {
    return RedirectRefusal{RedirectRefusal::Kind::NotHttp,
                           fmt::format("refused to follow a redirect to {}", *target)};
  }
  Request next = current;
  next.url = *target;
  // With the default policy this covers 301, 302 and 303: a POST becomes a GET and loses its body
  // and body headers, while a 307 or 308 keeps method and body.
  if (std::find(policy.to_get.begin(), policy.to_get.end(), status) != policy.to_get.end()) {
    if (!ascii_iequal(next.method, "HEAD")) next.method = "GET";
    next.body = RequestBody{};
    drop_headers(next.headers, policy.body_headers);
  }
  // A current URL without an http origin counts as a change of origin, so the credential headers
  // are dropped then too.
  auto previous_origin = http_origin(current.url);
  if (!previous_origin || !(*previous_origin == *next_origin)) {
    drop_headers(next.headers, policy.origin_headers);
  }
  return next;
}

}  // namespace corvane::http
