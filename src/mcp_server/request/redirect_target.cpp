/*
 * Parses URLs with libcurl's URL API to compare their origins and to resolve a redirect's Location
 * against the URL that answered it. A parse failure gives an empty handle, which both public
 * functions turn into nothing. CURLU_NON_SUPPORT_SCHEME lets any scheme parse.
 */
#include "mcp_server/request/redirect_target.hpp"

#include "mcp_server/request/curl_url.hpp"
#include "support/ascii.hpp"

namespace corvane::mcp {

namespace {

std::optional<Origin> origin_of(CURLU* url) {
  auto scheme = url_part(url, CURLUPART_SCHEME);
  auto host = url_part(url, CURLUPART_HOST);
  auto port = url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{lower_ascii(*scheme), lower_ascii(*host), *port};
}

UrlHandle parsed(const std::string& url) {
  UrlHandle handle(curl_url());
  if (handle && curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                    CURLUE_OK) {
    handle.reset();
  }
  return handle;
}

}  // namespace

std::optional<Origin> url_origin(const std::string& url) {
  const UrlHandle handle = parsed(url);
  if (!handle) return std::nullopt;
  return origin_of(handle.get());
}

std::optional<std::string> redirect_target(const std::string& current,
                                           const std::string& location) {
  const UrlHandle base = parsed(current);
  if (!base) return std::nullopt;
  // Setting a URL on a copy of the base resolves a relative Location against that base.
  UrlHandle target(curl_url_dup(base.get()));
  if (!target || curl_url_set(target.get(), CURLUPART_URL, location.c_str(),
                              CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  for (auto which : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
    curl_url_set(target.get(), which, nullptr, 0);
  }
  const auto from = origin_of(base.get());
  if (from && from == origin_of(target.get())) {
    for (auto which : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
      if (auto value = url_part(base.get(), which))
        curl_url_set(target.get(), which, value->c_str(), 0);
    }
  }
  return url_part(target.get(), CURLUPART_URL);
}

}  // namespace corvane::mcp
