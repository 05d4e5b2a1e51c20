/*
 * Keeps the cookies of every transfer in one libcurl share object. The store is filled from a
 * Netscape-format cookie file at construction and written back only when its text has changed. A
 * private easy handle joined to the share is used only to load lines and list the cookies. save
 * compares a fresh listing with the last text read or written.
 */
#include "shell/http_cookies.hpp"

#include <curl/curl.h>

#include <mutex>
#include <sstream>

#include "support/app_data_dir.hpp"
#include "support/private_file.hpp"

namespace corvane::shell {

namespace {

constexpr std::string_view kFileHeader = "# Netscape HTTP Cookie File\n";

}  // namespace

CookieJar::CookieJar(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
  static std::once_flag once;
  // libcurl needs its global init before any handle; call_once does it once per process.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURLSH* share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  CURL* handle = curl_easy_init();
  curl_easy_setopt(handle, CURLOPT_SHARE, share);
  curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
  share_ = share;
  handle_ = handle;
  if (file_) {
    const FileRead read = read_whole_file(*file_);
    // A file that cannot be read gives an empty store.
    std::istringstream lines(read.outcome == ReadOutcome::Read ? read.text : std::string());
    std::string line;
    while (std::getline(lines, line)) {
      // "#HttpOnly_" marks a cookie line; every other line starting with "#" is a comment.
      if (line.empty() || (line[0] == '#' && !line.starts_with("#HttpOnly_"))) continue;
      curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
    }
  }
  // The starting text is recorded, so an unchanged store is never rewritten.
  saved_ = snapshot();
}

CookieJar::~CookieJar() {
  curl_easy_cleanup(static_cast<CURL*>(handle_));
  curl_share_cleanup(static_cast<CURLSH*>(share_));
}

// Lists every cookie as a Netscape line under the file header.
std::string CookieJar::snapshot() const {
  curl_slist* list = nullptr;
  curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_COOKIELIST, &list);
  std::string text(kFileHeader);
  for (curl_slist* item = list; item; item = item->next) {
    text += item->data;
    text += '\n';
  }
  curl_slist_free_all(list);
  return text;
}

Status CookieJar::save() {
  if (!file_) return success();
  std::string now = snapshot();
  // saved_ changes only after a successful write, so a failed write is tried again on the next
  // save.
  if (now == saved_) return success();
  if (auto folder = ensure_private_dir(file_->parent_path()); !folder) return folder;
  if (auto written = replace_file(*file_, now); !written) return written;
  saved_ = std::move(now);
  return success();
}

}  // namespace corvane::shell
