#include "shell/http/http_cookies.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <sstream>
#include <utility>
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

}  // namespace

Result<CookieRequest> cookie_request(const std::string& url) {
  const auto checked = TRY(http::parse_http_url(url));
  const auto scheme = http::url_part(checked.get(), CURLUPART_SCHEME);
  if (!scheme || !http::url_part(checked.get(), CURLUPART_HOST)) {
    return make_error("the URL is not valid");
  }
  // Read again with its dot segments as they stand, as a fetch sends the URL as built.
  http::UrlHandle parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK) {
    return make_error("the URL is not valid");
  }
  for (auto part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_FRAGMENT}) {
    curl_url_set(parsed.get(), part, nullptr, 0);
  }
  curl_url_set(parsed.get(), CURLUPART_SCHEME, "http", 0);
  auto probe = http::url_part(parsed.get(), CURLUPART_URL);
  if (!probe) return make_error("the URL is not valid");
  return CookieRequest{std::move(*probe), lower_ascii(*scheme) == "https"};
}

namespace {

// Names that libcurl keeps only for a secure cookie.
constexpr std::string_view kSecurePrefixes[] = {"__Secure-", "__Host-"};
// What may stand in for the second "_" of such a name: the stand-in keeps the length, which
// orders the cookies of a header, and carries no rule.
constexpr std::string_view kStandInMarks = "~!#$%&*+^|";

// The copy of the store that answers an https request. The probe goes over http, which
// carries no secure cookie to a host that is not a loopback name, while https carries them
// all: each cookie is marked not secure, and a name that only a secure cookie may carry goes
// under a stand-in that no other cookie has, noted in `stand_ins` to be put back.
std::vector<std::string> lines_for_https(
    const std::vector<std::string>& lines,
    std::vector<std::pair<std::string, std::string>>& stand_ins) {
  std::set<std::string> names;
  for (std::string_view line : lines) {
    if (line.starts_with(kHttpOnlyMark)) line.remove_prefix(kHttpOnlyMark.size());
    const auto fields = fields_of(line);
    if (fields.size() >= 7) names.emplace(fields[5]);
  }
  std::vector<std::string> out;
  for (std::string_view line : lines) {
    std::string copy;
    if (line.starts_with(kHttpOnlyMark)) {
      copy = kHttpOnlyMark;
      line.remove_prefix(kHttpOnlyMark.size());
    }
    const auto fields = fields_of(line);
    if (fields.size() < 7) {
      out.push_back(copy + std::string(line));
      continue;
    }
    std::string name(fields[5]);
    const bool prefixed = std::any_of(
        std::begin(kSecurePrefixes), std::end(kSecurePrefixes), [&](std::string_view prefix) {
          return lower_ascii(name.substr(0, prefix.size())) == lower_ascii(prefix);
        });
    if (prefixed) {
      for (const char mark : kStandInMarks) {
        std::string stand_in = name;
        stand_in[1] = mark;
        if (names.insert(stand_in).second) {
          stand_ins.emplace_back(stand_in, name);
          name = std::move(stand_in);
          break;
        }
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) copy += '\t';
      copy += i == 3 ? std::string_view("FALSE") : i == 5 ? std::string_view(name) : fields[i];
    }
    out.push_back(std::move(copy));
  }
  return out;
}

// The probe's peer: a listener on a loopback address of the process's own, which takes the
// probe's connection and hands it an empty answer before the request is written, so that
// libcurl writes its request there and reads the answer back without reaching anything else.
// Any local process may connect to a listener, so the peer takes only libcurl's own connection,
// the one whose far end is the address libcurl connected from; every other is closed unanswered,
// and none can read the request, answer it or stand in for libcurl.
class ProbePeer {
 public:
  ProbePeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* named = reinterpret_cast<sockaddr*>(&address);
    if (::bind(listener_, named, sizeof address) == 0 && ::listen(listener_, kBacklog) == 0 &&
        ::getsockname(listener_, named, &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~ProbePeer() {
    for (int socket : {listener_, accepted_}) {
      if (socket >= 0) ::close(socket);
    }
  }
  ProbePeer(const ProbePeer&) = delete;
  ProbePeer& operator=(const ProbePeer&) = delete;

  // 0 when there is no listener.
  int port() const { return port_; }

  // Called once libcurl is connected, before it sends, with the address it connected from: its
  // connection is in the backlog, maybe behind others.
  static int answer(void* data, char*, char* local_ip, int, int local_port) {
    auto* peer = static_cast<ProbePeer*>(data);
    peer->accepted_ = peer->accept_from(local_ip, local_port);
    if (peer->accepted_ < 0) return CURL_PREREQFUNC_ABORT;
    constexpr std::string_view kAnswer =
        "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const auto sent = ::send(peer->accepted_, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
    return sent == static_cast<ssize_t>(kAnswer.size()) ? CURL_PREREQFUNC_OK
                                                        : CURL_PREREQFUNC_ABORT;
  }

  // What libcurl wrote.
  std::string written() const {
    std::string text;
    if (accepted_ < 0) return text;
    char buffer[4096];
    for (;;) {
      const auto got = ::recv(accepted_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got <= 0) return text;
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  static constexpr int kBacklog = 16;
  // libcurl's connection is complete when it asks; a backlog that others filled may hold it
  // back a little, and others connecting all the while cannot keep the peer waiting longer.
  static constexpr std::chrono::milliseconds kAcceptWait{2000};

  // The connection whose far end is `ip`:`port`, or -1; every other one is closed.
  int accept_from(const char* ip, int port) const {
    in_addr wanted{};
    if (::inet_pton(AF_INET, ip, &wanted) != 1) return -1;
    const auto give_up = std::chrono::steady_clock::now() + kAcceptWait;
    while (std::chrono::steady_clock::now() < give_up) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const int socket =
          ::accept4(listener_, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
      if (socket >= 0) {
        if (from.sin_family == AF_INET && from.sin_addr.s_addr == wanted.s_addr &&
            ntohs(from.sin_port) == port) {
          return socket;
        }
        ::close(socket);
        continue;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      pollfd ready{listener_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          give_up - std::chrono::steady_clock::now());
      if (::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) {
        return -1;
      }
    }
    return -1;
  }

  int listener_ = -1;
  int accepted_ = -1;
  int port_ = 0;
};

// The value of the Cookie line in a request head; empty when it has none.
std::string cookie_line_of(std::string_view head) {
  constexpr std::string_view kName = "\r\nCookie: ";
  const auto at = head.find(kName);
  if (at == std::string_view::npos) return {};
  const auto start = at + kName.size();
  return std::string(head.substr(start, head.find("\r\n", start) - start));
}

std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

}  // namespace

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

std::string CookieJar::cookie_header(const CookieRequest& request) const {
  // A copy of the store, in its own order (the order in which libcurl made the cookies, which
  // decides between cookies that are otherwise alike), so that the probe changes nothing.
  curl_slist* list = nullptr;
  curl_easy_getinfo(handle_.get(), CURLINFO_COOKIELIST, &list);
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::string>> stand_ins;
  for (curl_slist* item = list; item; item = item->next) lines.emplace_back(item->data);
  curl_slist_free_all(list);
  if (lines.empty()) return {};
  if (request.secure) lines = lines_for_https(lines, stand_ins);

  // The handle goes before the share it joined.
  http::ShareHandle share(curl_share_init());
  curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  http::EasyHandle probe = http::new_easy_handle();
  CURL* handle = probe.get();
  curl_easy_setopt(handle, CURLOPT_SHARE, share.get());
  curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
  for (const auto& line : lines) curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());

  ProbePeer peer;
  if (peer.port() == 0) return {};
  // Never a name lookup: every host is reached at the peer.
  const std::string connect_to = fmt::format("::127.0.0.1:{}", peer.port());
  curl_slist* anywhere = curl_slist_append(nullptr, connect_to.c_str());
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_CONNECT_TO, anywhere);
  curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &ProbePeer::answer);
  curl_easy_setopt(handle, CURLOPT_PREREQDATA, &peer);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discard_body);
  curl_easy_perform(handle);
  curl_slist_free_all(anywhere);

  std::string header = cookie_line_of(peer.written());
  if (stand_ins.empty()) return header;
  // The names put back: each pair is "name=value", the pairs joined by "; ".
  std::string restored;
  for (std::size_t at = 0; at <= header.size();) {
    auto end = header.find("; ", at);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(at, end - at);
    const std::string name = pair.substr(0, pair.find('='));
    for (const auto& [stand_in, original] : stand_ins) {
      if (name == stand_in) {
        pair.replace(0, name.size(), original);
        break;
      }
    }
    if (!restored.empty()) restored += "; ";
    restored += pair;
    at = end + 2;
  }
  return restored;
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
