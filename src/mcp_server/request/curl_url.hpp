// libcurl's URL parser held in a handle that frees itself, and the parts read out of it as
// texts: the one reading of URLs that both hand-made redirect followers share.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace corvane::mcp {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

// Nothing when the URL lacks the part.
inline std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

}  // namespace corvane::mcp
