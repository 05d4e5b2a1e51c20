#include "shell/http/http_cookies.hpp"

#include <curl/curl.h>

#include <sstream>
#include <vector>

#include "http/hop.hpp"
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
