// Where a redirect leads, for the two clients that follow redirects by hand (send_request's and
// the page's): the Location resolved against the URL that answered it.
#pragma once

#include <optional>
#include <string>

namespace corvane::mcp {

// User information in the Location is never taken: libcurl would build an Authorization
// header from it for whatever host the server names. The current URL's own user information
// stays while the origin (scheme, host and port) does, as the other credentials do. Nothing
// when the Location does not resolve to a URL; its scheme is not checked here.
std::optional<std::string> redirect_target(const std::string& current, const std::string& location);

// Scheme, host (in lower case) and port (the scheme's default when the URL names none) of an
// absolute URL, or nothing for text that is no absolute URL.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};
std::optional<Origin> url_origin(const std::string& url);

}  // namespace corvane::mcp
