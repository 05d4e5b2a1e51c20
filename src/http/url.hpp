// URLs as libcurl's parser reads them: the one reading that transfers, redirects and origin
// checks share, so that no two places disagree on where a URL leads.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace corvane::http {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

// Nothing when the URL lacks the part.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0);

// libcurl reads URLs as C strings: a NUL would cut the URL short, and other control bytes or
// blanks are never part of a URL that a server should see.
bool is_plain_url_text(std::string_view url);

// An absolute http or https URL in plain text, parsed; the failure says which it is not.
Result<UrlHandle> parse_http_url(const std::string& url);

// Scheme, host (in lower case) and port (the scheme's default when the URL names none).
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

// The origin of an absolute http or https URL; fails for every other URL.
Result<Origin> http_origin(const std::string& url);

// Where a redirect leads: the Location resolved against the URL that answered it. User
// information in the Location is never taken: libcurl would build an Authorization header from
// it for whatever host the server names. The current URL's own user information stays while
// the origin does, as the other credentials do. Nothing when the Location does not resolve to a
// URL; its scheme is not checked here.
std::optional<std::string> redirect_target(const std::string& current, const std::string& location);

}  // namespace corvane::http
