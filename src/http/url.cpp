/*
 * Wraps libcurl's URL parser in owned handles and reads parts out of it. It checks that a URL is
 * absolute http or https and takes a URL's origin. It also resolves a redirect Location against
 * the URL that answered it. The local helpers parsed and origin_of serve both http_origin and
 * redirect_target, so every origin is computed the same way.
 */
#include "http/url.hpp"

#include <algorithm>

#include "support/ascii.hpp"

namespace corvane::http {

namespace {

std::optional<Origin> origin_of(CURLU* url) {
  auto scheme = url_part(url, CURLUPART_SCHEME);
  auto host = url_part(url, CURLUPART_HOST);
  auto port = url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{lower_ascii(*scheme), lower_ascii(*host), *port};
}

// Unlike parse_http_url, this accepts any scheme and gives no reason; a failed parse leaves an
// empty handle.
UrlHandle parsed(const std::string& url) {
  UrlHandle handle(curl_url());
  if (handle && curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                    CURLUE_OK) {
    handle.reset();
  }
  return handle;
}

}  // namespace

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK) return std::nullopt;
  // The copy is taken before curl_free releases libcurl's buffer.
  std::string text(value);
  curl_free(value);
  return text;
}

bool is_plain_url_text(std::string_view url) {
  return std::none_of(url.begin(), url.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Space, every byte below it and DEL are refused; bytes from 0x80 up pass.
    return byte <= 0x20 || byte == 0x7F;
  });
}

Result<UrlHandle> parse_http_url(const std::string& url) {
  if (!is_plain_url_text(url)) return make_error("the URL holds blanks or control characters");
  UrlHandle handle(curl_url());
  if (!handle) return make_error("out of memory");
  if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return make_error("the URL is not an absolute URL");
  }
  const auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https")) {
    return make_error("the URL is neither http nor https");
  }
  return handle;
}

Result<Origin> http_origin(const std::string& url) {
  // TRY hands the parse failure back as this function's own, reason included.
  const auto handle = TRY(parse_http_url(url));
  auto origin = origin_of(handle.get());
  if (!origin) return make_error("the URL has no host");
  return std::move(*origin);
}

std::optional<std::string> redirect_target(const std::string& current,
                                           const std::string& location) {
  const UrlHandle base = parsed(current);
  if (!base) return std::nullopt;
  // Setting a URL on a copy of the base lets libcurl resolve a relative Location against it; an
  // absolute one replaces it.
  UrlHandle target(curl_url_dup(base.get()));
  if (!target || curl_url_set(target.get(), CURLUPART_URL, location.c_str(),
                              CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  for (auto which : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
    // Clears user, password and options that the Location brought, or that were copied from the
    // base.
    curl_url_set(target.get(), which, nullptr, 0);
  }
  const auto from = origin_of(base.get());
  // Only when scheme, host and port both match does the base's own user information go back in; an
  // origin that cannot be read never matches.
  if (from && from == origin_of(target.get())) {
    for (auto which : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
      if (auto value = url_part(base.get(), which))
        curl_url_set(target.get(), which, value->c_str(), 0);
    }
  }
  // Nothing when libcurl cannot write the resolved URL back as text.
  return url_part(target.get(), CURLUPART_URL);
}

}  // namespace corvane::http
