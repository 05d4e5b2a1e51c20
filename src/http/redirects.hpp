// How every sender follows a redirect by hand, as a browser does: libcurl's own following keeps
// a custom method across a 303 and knows nothing of the headers that must stay behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/request.hpp"
#include "support/result.hpp"

namespace corvane::http {

inline constexpr int kMaxRedirects = 10;

struct RedirectPolicy {
  int max_redirects = kMaxRedirects;
  // The statuses that are redirects when their answer names a Location.
  std::vector<int> redirects = {301, 302, 303, 307, 308};
  // Of those, the ones after which the request becomes a GET without body (a HEAD stays a HEAD)
  // and loses the headers that described the body.
  std::vector<int> to_get = {301, 302, 303};
  std::vector<std::string_view> body_headers = {"content-type", "content-encoding",
                                                "content-language", "content-location"};
  // Dropped when the redirect leaves the origin: credentials of the first one.
  std::vector<std::string_view> origin_headers = {"authorization", "cookie", "proxy-authorization",
                                                  "x-xsrf-token"};

  bool is_redirect(int status) const;
};

struct RedirectRefusal {
  enum class Kind { InvalidLocation, NotHttp } kind;
  std::string text;  // the reason, in words; for NotHttp it names the target
};

// The request that follows a redirect answer `status` with `location`, by `policy`. Fails for a
// Location that is no URL and for a target that is not http or https.
Result<Request, RedirectRefusal> follow_redirect(const Request& current, int status,
                                                 const std::string& location,
                                                 const RedirectPolicy& policy);

}  // namespace corvane::http
