// The one cookie store of the page's HTTP calls: libcurl's cookie engine shared by every
// transfer, loaded from a file at start and written back whenever a response changed it, so
// that cookies (session cookies too) outlive the run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "http/hop.hpp"
#include "support/result.hpp"

namespace corvane::shell {

// What of a request's URL decides which cookies it carries: the URL itself, its scheme put
// to http (the cookie engine is asked over a transfer that never leaves the process), and
// whether it is https.
struct CookieRequest {
  std::string url;  // http, without user information or fragment
  bool secure = false;
};

// The request of an http or https URL; an error for any other.
Result<CookieRequest> cookie_request(const std::string& url);

class CookieJar {
 public:
  // Without a file the cookies live as long as the jar.
  explicit CookieJar(std::optional<std::filesystem::path> file);
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // The share that transfers join to use the store.
  CURLSH* share() const { return share_.get(); }

  // Writes the file (mode 0600, through a temporary file renamed into place) when the store
  // differs from what was last read or written. Call on the thread that runs the transfers.
  Status save();

  // Drops every cookie that a request to `host` would carry: its host-only cookies and the
  // domain cookies of it or of a domain above it, whatever their path, port or secure flag.
  // Call on the thread that runs the transfers; `save` writes the change.
  void forget_host(std::string_view host);

  // The Cookie header value a request carries: libcurl's own, written by its cookie engine
  // for a transfer of the URL that goes to a loopback peer of the jar's own and no further;
  // empty when it carries none. Call on the thread that runs the transfers.
  std::string cookie_header(const CookieRequest& request) const;

 private:
  std::string snapshot() const;

  // The handle goes before the share it joined.
  http::ShareHandle share_;
  http::EasyHandle handle_;  // a transfer handle that only reads and fills the store
  std::optional<std::filesystem::path> file_;
  std::string saved_;
};

// Whether a cookie, as one line of the cookie file, would be sent to `host`.
bool cookie_line_matches_host(std::string_view line, std::string_view host);

}  // namespace corvane::shell
