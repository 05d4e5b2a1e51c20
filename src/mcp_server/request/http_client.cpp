#include "mcp_server/request/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>

#include "mcp_server/request/redirect_target.hpp"
#include "mcp_server/unicode_text.hpp"
#include "support/ascii.hpp"

namespace corvane::mcp {

namespace {

constexpr std::chrono::seconds kRequestTimeout{30};

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

struct Exchange {
  HttpResponse response;
  bool head_done = false;
  bool too_large = false;
  std::chrono::steady_clock::time_point started;
};

std::string_view trim_header(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    exchange.response.headers.clear();
    exchange.head_done = false;
  } else if (line == "\r\n" || line == "\n") {
    // An interim 1xx head is followed by a status line again, which starts over.
    exchange.head_done = true;
    exchange.response.time_to_head = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - exchange.started);
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    exchange.response.headers.emplace_back(lower_ascii(line.substr(0, colon)),
                                           std::string(trim_header(line.substr(colon + 1))));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (exchange.response.body.size() + size * count > HttpClient::kMaxBodyBytes) {
    exchange.too_large = true;
    return 0;  // ends the transfer
  }
  exchange.response.body.append(data, size * count);
  return size * count;
}

bool is_named(const std::pair<std::string, std::string>& header, std::string_view name) {
  return ascii_iequal(header.first, name);
}

}  // namespace

bool is_valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  for (const char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && kExtra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool is_valid_header_value(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte <= 0x08) || (byte >= 0x0A && byte <= 0x1F) || byte == 0x7F) return false;
  }
  return true;
}

HttpClient::HttpClient(std::chrono::milliseconds total_timeout) : total_timeout_(total_timeout) {
  init_curl_once();
}

HttpClient::~HttpClient() {
  for (void* handle : idle_) curl_easy_cleanup(static_cast<CURL*>(handle));
}

void* HttpClient::take_handle() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      void* handle = idle_.back();
      idle_.pop_back();
      return handle;
    }
  }
  return curl_easy_init();
}

void HttpClient::give_back(void* handle) {
  std::lock_guard lock(mutex_);
  idle_.push_back(handle);
}

Result<HttpResponse, HttpFailure> HttpClient::send(OutgoingRequest request) {
  for (const auto& [name, value] : request.headers) {
    if (!is_valid_header_name(name)) {
      return HttpFailure{FailureStage::Sending,
                         fmt::format("invalid header name {}", debug_text(name))};
    }
    if (!is_valid_header_value(value)) {
      return HttpFailure{FailureStage::Sending,
                         fmt::format("invalid value for header {}", debug_text(name))};
    }
  }
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + total_timeout_;
  CURL* curl = static_cast<CURL*>(take_handle());
  if (!curl) return HttpFailure{FailureStage::Sending, "could not create an HTTP handle"};

  for (int redirects = 0;; ++redirects) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) {
      give_back(curl);
      return HttpFailure{FailureStage::Sending, "Timeout was reached"};
    }
    curl_easy_reset(curl);
    Exchange exchange;
    exchange.started = started;
    char error_text[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);

    const bool has_custom_type =
        std::any_of(request.headers.begin(), request.headers.end(),
                    [](const auto& h) { return is_named(h, "content-type"); });
    curl_slist* raw_list = nullptr;
    for (const auto& [name, value] : request.headers) {
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      raw_list = curl_slist_append(raw_list, line.c_str());
    }
    const bool sends_fields = request.body || request.method == "POST" || request.method == "PUT" ||
                              request.method == "PATCH";
    if (!has_custom_type) {
      // Without a body libcurl would announce a form; with one, the body is JSON.
      if (request.body)
        raw_list = curl_slist_append(raw_list, "Content-Type: application/json");
      else if (sends_fields)
        raw_list = curl_slist_append(raw_list, "Content-Type:");
    }
    raw_list = curl_slist_append(raw_list, "Expect:");
    Slist header_list(raw_list);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());

    if (sends_fields) {
      const std::string& fields = request.body ? *request.body : std::string();
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(fields.size()));
      curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, fields.c_str());
      if (request.method != "POST")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
      std::string description = curl_easy_strerror(code);
      if (error_text[0]) description = error_text;
      if (exchange.too_large) {
        description =
            fmt::format("the response body is larger than {} MiB", kMaxBodyBytes / (1024 * 1024));
      }
      curl_easy_reset(curl);
      give_back(curl);
      return HttpFailure{exchange.head_done ? FailureStage::Reading : FailureStage::Sending,
                         description};
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    exchange.response.status = static_cast<int>(status);
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    const bool redirect =
        (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
        location && *location;
    if (!redirect) {
      curl_easy_reset(curl);
      give_back(curl);
      return std::move(exchange.response);
    }
    if (redirects == kMaxRedirects) {
      curl_easy_reset(curl);
      give_back(curl);
      return HttpFailure{FailureStage::Sending,
                         fmt::format("Maximum ({}) redirects followed", kMaxRedirects)};
    }
    const auto next = redirect_target(request.url, location);
    if (!next) {
      curl_easy_reset(curl);
      give_back(curl);
      return HttpFailure{FailureStage::Sending, "the redirect's Location is not a valid URL"};
    }
    if (status != 307 && status != 308) {
      // As browsers do: the redirected request is a GET without its body.
      request.method = "GET";
      request.body.reset();
      std::erase_if(request.headers, [](const auto& h) { return is_named(h, "content-type"); });
    }
    if (url_origin(*next) != url_origin(request.url)) {
      std::erase_if(request.headers, [](const auto& h) {
        return is_named(h, "authorization") || is_named(h, "cookie");
      });
    }
    request.url = *next;
  }
}

HttpClient& shared_http_client() {
  static HttpClient client(kRequestTimeout);
  return client;
}

}  // namespace corvane::mcp
