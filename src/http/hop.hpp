// One request and its answer on one libcurl easy handle: the one place where a transfer is set
// up (protocols, headers, method and body, TLS, limits) and where its head and body are read.
// A redirect ends the hop at its head; the sender follows it with the next hop.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/head_parser.hpp"
#include "http/redirects.hpp"
#include "http/request.hpp"
#include "support/result.hpp"

namespace corvane::http {

// libcurl's process-wide set-up, done once before the first handle of any kind is made.
void init_libcurl();

struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyFree>;
struct MultiFree {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiFree>;
struct ShareFree {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using ShareHandle = std::unique_ptr<CURLSH, ShareFree>;
// A fresh easy handle, libcurl set up first; null when memory is short.
EasyHandle new_easy_handle();

// What a sender chooses for all its hops.
struct TransferSettings {
  // Plain http too, or https alone.
  bool https_only = false;
  // Body bytes beyond this end the hop.
  std::size_t max_body = kMaxBodyBytes;
  // Offers gzip, deflate and br and hands the body over decoded.
  bool decompress = false;
  // The share whose cookies the hop sends and fills; none: no cookies are kept.
  CURLSH* cookie_share = nullptr;
  // Trusted certificate authorities instead of the system's.
  std::optional<std::filesystem::path> ca_file;
  std::string user_agent;  // empty: no User-Agent header
  std::optional<std::chrono::milliseconds> connect_timeout;
  // The transfer ends when fewer than one byte a second arrives for this long.
  std::optional<std::chrono::seconds> stall_limit;
  RedirectPolicy redirects;
};

// What libcurl reported for a failed hop. `os_errno` is the system error of a failed connect,
// `verify_result` the TLS library's certificate verdict.
struct TransferError {
  int code = 0;  // CURLcode
  long os_errno = 0;
  long verify_result = 0;
  bool head_received = false;  // the failure came while the body was read
};

class Hop {
 public:
  struct Events {
    // The final head, not a redirect's; a failure ends the hop with it.
    std::function<Status(const ResponseHead&)> head;
    // Each piece of the body, within the cap; a failure ends the hop with it. Unset: the body
    // is kept in `body()`.
    std::function<Status(std::string_view)> body;
  };

  // Resets `easy` and sets it up to send `request`, which must outlive the hop; `time_limit` is
  // the most the hop may take. The hop answers the handle's callbacks until it goes, so it
  // stays where it was made.
  static Result<std::unique_ptr<Hop>> start(
      CURL* easy, const Request& request, const TransferSettings& settings, Events events = {},
      std::optional<std::chrono::milliseconds> time_limit = {});
  ~Hop();
  Hop(const Hop&) = delete;
  Hop& operator=(const Hop&) = delete;

  // The hop that `easy` was last set up for.
  static Hop* of(CURL* easy);
  // Whatever the sender keeps with its hop.
  void* owner = nullptr;

  const ResponseHead& head() const { return parser_.head(); }
  // The final head is in (a redirect's does not count).
  bool head_received() const { return parser_.complete() && !redirecting_; }
  // The hop ended at a redirect's head; its target is the head's Location.
  bool redirecting() const { return redirecting_; }
  bool body_too_large() const { return too_large_; }
  // The failure of an event that ended the hop.
  const std::optional<Error>& refusal() const { return refusal_; }
  std::string& body() { return body_; }

  // The URL libcurl sent the hop to.
  std::string effective_url() const;
  // The failure `code` with what the handle knows about it.
  TransferError error(CURLcode code) const;
  // libcurl's own description of the failure `code`.
  std::string description(CURLcode code) const;

 private:
  Hop(CURL* easy, const Request& request, const TransferSettings& settings, Events events);
  // Resets the handle, then sets it up in three steps.
  Status set_up(std::optional<std::chrono::milliseconds> time_limit);
  // Where the hop goes and how: URL, protocols, callbacks, cookies, decoding, TLS and limits.
  Status set_up_connection(std::optional<std::chrono::milliseconds> time_limit);
  // The request's header lines, with what libcurl would add on its own taken out.
  void set_up_headers();
  // The method and the body.
  Status set_up_method_and_body();
  bool posts_nothing() const;
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);

  CURL* easy_;
  const Request& request_;
  const TransferSettings& settings_;
  Events events_;
  curl_slist* header_list_ = nullptr;
  curl_mime* mime_ = nullptr;
  char error_text_[CURL_ERROR_SIZE] = {};

  HeadParser parser_;
  bool redirecting_ = false;
  bool too_large_ = false;
  std::optional<Error> refusal_;
  std::size_t received_ = 0;
  std::string body_;
};

}  // namespace corvane::http
