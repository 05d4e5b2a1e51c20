#include "http/hop.hpp"

#include <algorithm>
#include <mutex>

#include "support/ascii.hpp"

namespace corvane::http {

namespace {

constexpr const char* kAcceptedEncodings = "gzip, deflate, br";

// A setting that guards the hop (the protocols it may speak, how it checks TLS, whom it
// trusts) must hold: without it libcurl would run the hop less guarded than asked.
Status guard(CURLcode set, const char* what) {
  if (set == CURLE_OK) return success();
  return make_error(std::string("could not set ") + what + ": " + curl_easy_strerror(set));
}

}  // namespace

void init_libcurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

EasyHandle new_easy_handle() {
  init_libcurl();
  return EasyHandle(curl_easy_init());
}

Hop::Hop(CURL* easy, const Request& request, const TransferSettings& settings, Events events)
    : easy_(easy), request_(request), settings_(settings), events_(std::move(events)) {}

Hop::~Hop() {
  curl_slist_free_all(header_list_);
  curl_mime_free(mime_);
}

Result<std::unique_ptr<Hop>> Hop::start(CURL* easy, const Request& request,
                                        const TransferSettings& settings, Events events,
                                        std::optional<std::chrono::milliseconds> time_limit) {
  if (!easy) return make_error("out of memory");
  std::unique_ptr<Hop> hop(new Hop(easy, request, settings, std::move(events)));
  TRY(hop->set_up(time_limit));
  return hop;
}

Hop* Hop::of(CURL* easy) {
  Hop* hop = nullptr;
  curl_easy_getinfo(easy, CURLINFO_PRIVATE, &hop);
  return hop;
}

Status Hop::set_up(std::optional<std::chrono::milliseconds> time_limit) {
  curl_easy_reset(easy_);
  TRY(set_up_connection(time_limit));
  set_up_headers();
  return set_up_method_and_body();
}

Status Hop::set_up_connection(std::optional<std::chrono::milliseconds> time_limit) {
  CURL* e = easy_;
  const Request& r = request_;
  const char* protocols = settings_.https_only ? "https" : "http,https";
  curl_easy_setopt(e, CURLOPT_PRIVATE, this);
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  // The URL goes out as built: libcurl would resolve "/files/../orders" to "/orders", a value
  // typed as a path parameter would reach another route.
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  TRY(guard(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols), "the allowed protocols"));
  TRY(guard(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols), "the allowed protocols"));
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text_);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  if (settings_.cookie_share) {
    curl_easy_setopt(e, CURLOPT_SHARE, settings_.cookie_share);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
  }
  if (settings_.decompress) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, kAcceptedEncodings);
  if (settings_.ca_file) {
    TRY(guard(curl_easy_setopt(e, CURLOPT_CAINFO, settings_.ca_file->c_str()),
              "the trusted certificate authorities"));
  }
  if (r.certificates == CertificateCheck::AcceptInvalid) {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  if (!settings_.user_agent.empty()) {
    curl_easy_setopt(e, CURLOPT_USERAGENT, settings_.user_agent.c_str());
  }
  if (settings_.connect_timeout) {
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings_.connect_timeout->count()));
  }
  if (settings_.stall_limit) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.stall_limit->count()));
  }
  if (time_limit) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit->count()));
  return success();
}

// Whether the request is a POST or PUT without a body, which is sent with a length of 0.
bool Hop::posts_nothing() const {
  return request_.body.kind == BodyKind::None &&
         (ascii_iequal(request_.method, "POST") || ascii_iequal(request_.method, "PUT"));
}

void Hop::set_up_headers() {
  const Request& r = request_;
  const bool posts_nothing = this->posts_nothing();
  curl_slist* list = nullptr;
  for (const auto& [name, value] : r.headers) {
    // "Name:" would delete a header; "Name;" sends it with an empty value.
    std::string line = name;
    line += value.empty() ? ";" : ": ";
    line += value;
    list = curl_slist_append(list, line.c_str());
  }
  if (!has_header(r.headers, "content-type")) {
    if (r.body.kind == BodyKind::Data && !r.body.default_type.empty()) {
      list = curl_slist_append(list, ("Content-Type: " + r.body.default_type).c_str());
    } else if (r.body.kind == BodyKind::Data || posts_nothing) {
      // libcurl would announce a form.
      list = curl_slist_append(list, "Content-Type:");
    }
  }
  // libcurl would wait for a "100 Continue" before a larger body.
  if (!has_header(r.headers, "expect")) list = curl_slist_append(list, "Expect:");
  header_list_ = list;
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, list);
}

Status Hop::set_up_method_and_body() {
  CURL* e = easy_;
  const Request& r = request_;
  const bool posts_nothing = this->posts_nothing();
  switch (r.body.kind) {
    case BodyKind::None:
      if (ascii_iequal(r.method, "GET")) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      } else if (ascii_iequal(r.method, "HEAD")) {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
      } else if (posts_nothing) {
        // Sent with a length of 0, as servers expect of these methods.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
      }
      break;
    case BodyKind::Data:
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.data.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data.data());
      break;
    case BodyKind::Multipart: {
      mime_ = curl_mime_init(e);
      if (!mime_) return make_error("out of memory");
      for (const auto& part : r.body.parts) {
        curl_mimepart* piece = curl_mime_addpart(mime_);
        curl_mime_name(piece, part.name.c_str());
        curl_mime_data(piece, part.data.data(), part.data.size());
        if (part.file_name) {
          curl_mime_filename(piece, part.file_name->c_str());
          curl_mime_type(piece, part.content_type.c_str());
        }
      }
      curl_easy_setopt(e, CURLOPT_MIMEPOST, mime_);
      break;
    }
  }
  const bool sets_method = r.body.kind != BodyKind::None || posts_nothing ||
                           !(ascii_iequal(r.method, "GET") || ascii_iequal(r.method, "HEAD"));
  if (!ascii_iequal(r.method, "POST") && sets_method) {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  return success();
}

std::size_t Hop::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto& hop = *static_cast<Hop*>(self);
  const std::size_t length = size * count;
  if (hop.parser_.feed(std::string_view(data, length)) != HeadParser::Step::Complete) {
    return length;
  }
  const ResponseHead& head = hop.parser_.head();
  if (head.location && hop.settings_.redirects.is_redirect(head.status)) {
    // The redirect's own body is not wanted: stopping here ends the hop.
    hop.redirecting_ = true;
    return 0;
  }
  if (hop.events_.head) {
    if (auto taken = hop.events_.head(head); !taken) {
      hop.refusal_ = Error{taken.error()};
      return 0;
    }
  }
  // A body of an announced length is kept in one allocation instead of growing into it, which
  // copies it again at every step. Never more than the cap, whatever the server announces.
  if (const auto announced = head.content_length(); announced && !hop.events_.body) {
    hop.body_.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(*announced, hop.settings_.max_body)));
  }
  return length;
}

std::size_t Hop::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto& hop = *static_cast<Hop*>(self);
  const std::size_t length = size * count;
  // Counted before anything is kept: a body without a length stops at the cap too.
  if (hop.received_ + length > hop.settings_.max_body) {
    hop.too_large_ = true;
    hop.body_.clear();
    hop.body_.shrink_to_fit();
    return 0;
  }
  hop.received_ += length;
  if (!hop.events_.body) {
    hop.body_.append(data, length);
    return length;
  }
  if (auto taken = hop.events_.body(std::string_view(data, length)); !taken) {
    hop.refusal_ = Error{taken.error()};
    return 0;
  }
  return length;
}

std::string Hop::effective_url() const {
  char* effective = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
  return effective ? effective : request_.url;
}

TransferError Hop::error(CURLcode code) const {
  long os_errno = 0;
  long verify_result = 0;
  curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &os_errno);
  curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verify_result);
  return TransferError{code, os_errno, verify_result, head_received()};
}

std::string Hop::description(CURLcode code) const {
  return error_text_[0] ? std::string(error_text_) : std::string(curl_easy_strerror(code));
}

}  // namespace corvane::http
