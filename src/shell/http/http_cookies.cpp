#include "shell/http/http_cookies.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <sstream>
#include <vector>

#include "http/hop.hpp"
#include "http/url.hpp"
#include "support/app_data_dir.hpp"
#include "support/ascii.hpp"
#include "support/private_file.hpp"

namespace corvane::shell {

namespace {

constexpr std::string_view kFileHeader = "# Netscape HTTP Cookie File\n";
constexpr std::string_view kHttpOnlyMark = "#HttpOnly_";

// An IPv6 host is named in brackets in a URL and without them in the store.
std::string_view bare_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

}  // namespace

bool cookie_line_matches_host(std::string_view line, std::string_view host) {
  // "domain TAB includes-subdomains TAB path TAB secure TAB expiry TAB name TAB value"
  if (line.starts_with(kHttpOnlyMark)) line.remove_prefix(kHttpOnlyMark.size());
  const auto tab = line.find('\t');
  if (tab == std::string_view::npos) return false;
  std::string domain = lower_ascii(line.substr(0, tab));
  const std::string_view rest = line.substr(tab + 1);
  const bool whole_domain = rest.starts_with("TRUE");
  if (domain.starts_with('.')) domain.erase(0, 1);
  const std::string target = lower_ascii(bare_host(host));
  if (domain == target) return true;
  return whole_domain && target.size() > domain.size() && !domain.empty() &&
         target.ends_with("." + domain);
}

namespace {

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0;;) {
    const auto tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
    if (tab == std::string_view::npos) return fields;
    at = tab + 1;
  }
}

// RFC 6265's path match: the same path, or a folder above it.
bool path_matches(std::string_view cookie_path, std::string_view request_path) {
  if (cookie_path.empty() || !request_path.starts_with(cookie_path)) return false;
  return request_path.size() == cookie_path.size() || cookie_path.ends_with('/') ||
         request_path[cookie_path.size()] == '/';
}

}  // namespace

Result<CookieRequest> cookie_request(const std::string& url) {
  const auto parsed = TRY(http::parse_http_url(url));
  auto scheme = http::url_part(parsed.get(), CURLUPART_SCHEME);
  auto host = http::url_part(parsed.get(), CURLUPART_HOST);
  auto path = http::url_part(parsed.get(), CURLUPART_PATH);
  if (!scheme || !host) return make_error("the URL is not valid");
  CookieRequest request;
  request.host = *host;
  request.path = path && path->starts_with('/') ? *path : "/";
  request.secure = lower_ascii(*scheme) == "https";
  return request;
}

std::optional<std::string> cookie_line_sent(std::string_view line, const CookieRequest& request,
                                            std::int64_t now) {
  if (!cookie_line_matches_host(line, request.host)) return std::nullopt;
  if (line.starts_with(kHttpOnlyMark)) line.remove_prefix(kHttpOnlyMark.size());
  // domain, includes-subdomains, path, secure, expiry, name, value
  const auto fields = fields_of(line);
  if (fields.size() < 7) return std::nullopt;
  if (!path_matches(fields[2], request.path)) return std::nullopt;
  if (fields[3] == "TRUE" && !request.secure) return std::nullopt;
  std::int64_t expiry = 0;
  const auto expiry_text = fields[4];
  if (std::from_chars(expiry_text.data(), expiry_text.data() + expiry_text.size(), expiry).ec !=
      std::errc()) {
    return std::nullopt;
  }
  if (expiry != 0 && expiry <= now) return std::nullopt;
  return std::string(fields[5]) + "=" + std::string(fields[6]);
}

CookieJar::CookieJar(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
  http::init_libcurl();
  share_.reset(curl_share_init());
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  handle_ = http::new_easy_handle();
  CURL* handle = handle_.get();
  curl_easy_setopt(handle, CURLOPT_SHARE, share_.get());
  curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
  if (file_) {
    auto read = read_whole_file(*file_);
    std::istringstream lines(read ? std::move(read).value() : std::string());
    std::string line;
    while (std::getline(lines, line)) {
      // "#HttpOnly_" marks a cookie line; every other line starting with "#" is a comment.
      if (line.empty() || (line[0] == '#' && !line.starts_with(kHttpOnlyMark))) continue;
      curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
    }
  }
  saved_ = snapshot();
}

CookieJar::~CookieJar() = default;

std::string CookieJar::snapshot() const {
  curl_slist* list = nullptr;
  curl_easy_getinfo(handle_.get(), CURLINFO_COOKIELIST, &list);
  std::string text(kFileHeader);
  for (curl_slist* item = list; item; item = item->next) {
    text += item->data;
    text += '\n';
  }
  curl_slist_free_all(list);
  return text;
}

void CookieJar::forget_host(std::string_view host) {
  CURL* handle = handle_.get();
  curl_slist* list = nullptr;
  curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &list);
  std::vector<std::string> kept;
  for (curl_slist* item = list; item; item = item->next) {
    if (!cookie_line_matches_host(item->data, host)) kept.emplace_back(item->data);
  }
  curl_slist_free_all(list);
  // libcurl removes no single cookie: the store is emptied and the others are put back.
  curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
  for (const auto& line : kept) curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
}

std::string CookieJar::cookie_header(const CookieRequest& request, std::int64_t now) const {
  curl_slist* list = nullptr;
  curl_easy_getinfo(handle_.get(), CURLINFO_COOKIELIST, &list);
  struct Sent {
    std::size_t path, domain, name;
    std::string pair;
  };
  std::vector<Sent> sent;
  for (curl_slist* item = list; item; item = item->next) {
    std::string_view line = item->data;
    auto pair = cookie_line_sent(line, request, now);
    if (!pair) continue;
    if (line.starts_with(kHttpOnlyMark)) line.remove_prefix(kHttpOnlyMark.size());
    const auto fields = fields_of(line);
    const std::size_t dot = fields[0].starts_with('.') ? 1 : 0;
    sent.push_back({fields[2].size(), fields[0].size() - dot, fields[5].size(), std::move(*pair)});
  }
  curl_slist_free_all(list);
  // The order in which libcurl writes them: the longer path, then domain, then name first.
  std::stable_sort(sent.begin(), sent.end(), [](const Sent& a, const Sent& b) {
    if (a.path != b.path) return a.path > b.path;
    if (a.domain != b.domain) return a.domain > b.domain;
    return a.name > b.name;
  });
  std::string header;
  for (const auto& cookie : sent) {
    if (!header.empty()) header += "; ";
    header += cookie.pair;
  }
  return header;
}

Status CookieJar::save() {
  if (!file_) return success();
  std::string now = snapshot();
  if (now == saved_) return success();
  if (auto folder = ensure_private_dir(file_->parent_path()); !folder) return folder;
  if (auto written = replace_file(*file_, now); !written) return written;
  saved_ = std::move(now);
  return success();
}

}  // namespace corvane::shell
