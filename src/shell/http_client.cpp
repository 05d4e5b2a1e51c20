/*
 * Runs the page's HTTP requests on one background thread that drives a libcurl multi handle. The
 * public HttpClient methods never touch a transfer themselves; they post closures to the engine's
 * queue, and the thread runs them before each curl_multi_perform, then handles finished hops,
 * saves cookies, checks timers and sleeps. Each Transfer keeps one easy handle across its redirect
 * hops: on_header and on_body fill it, head_ready publishes the final head, and hop_done either
 * starts the next hop or ends the transfer with a body or a failure. A caller calls start, then
 * head and body with callbacks. A transfer goes away once its body or failure is handed over, on
 * cancel or release, or when it stays unread past unread_release.
 */
#include "shell/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "shell/http_cookies.hpp"
#include "support/ascii.hpp"

namespace corvane::shell {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl both sends this list and decodes the answer, so on_body sees decoded bytes and max_body
// limits the decoded size.
constexpr std::string_view kAcceptedEncodings = "gzip, deflate, br";
constexpr std::string_view kTextType = "Content-Type: text/plain;charset=UTF-8";
// The longest the thread sleeps without looking at its own timers.
constexpr std::chrono::milliseconds kLongestWait{1000};

// "HTTP/1.1 404 Not Found" -> 404, "Not Found".
std::pair<int, std::string> parse_status_line(std::string_view line) {
  // libcurl passes the line with its CRLF, which the trim removes. "HTTP/2 200" gives 200 and an
  // empty reason; a line without a space gives status 0.
  line = trim_ascii_blank(line);
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return {0, {}};
  std::string_view rest = line.substr(space + 1);
  int status = 0;
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
    status = status * 10 + (rest[digits] - '0');
    ++digits;
  }
  return {status, std::string(trim_ascii_blank(rest.substr(digits)))};
}

}  // namespace

// One request across all its hops. It is owned through a shared_ptr in Engine::transfers, while
// libcurl's callbacks get a raw pointer, so it must not move while its handle is in the multi
// handle.
struct Transfer {
  std::uint64_t id = 0;
  HttpClient::Engine* engine = nullptr;
  // CURLOPT_POSTFIELDS points into this request's body, so it has to live until the hop ends;
  // hop_done replaces it with the next hop's request.
  HttpRequest request;  // the hop being sent
  int redirects = 0;
  // Set once in begin, so the timeout covers every hop together.
  std::optional<Clock::time_point> deadline;

  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_mime* mime = nullptr;
  bool in_multi = false;

  // The answer of the hop in flight.
  int status = 0;
  std::string reason;
  HeaderList received;
  std::vector<std::string> cookies;
  std::optional<std::string> location;
  // Set at the blank line that closes a non-1xx head; header lines after that are trailers.
  bool hop_head_done = false;
  // The hop was stopped on purpose by on_header, so hop_done follows the redirect instead of
  // reading the CURLcode as a failure.
  bool redirecting = false;

  // Once set, a later failure counts as happening while the body was read.
  std::optional<HttpHead> head;  // the final head
  std::string body;
  bool body_complete = false;
  bool too_large = false;
  std::optional<std::string> failure;
  // After this time check_timers discards the transfer if nobody waits on it; set when the head
  // arrives and on failure.
  std::optional<Clock::time_point> release_at;

  // Each waiter is cleared before it is called, so it is answered at most once.
  HttpClient::HeadDone head_waiter;
  HttpClient::BodyDone body_waiter;
};

struct HttpClient::Engine {
  explicit Engine(HttpClientOptions chosen)
      : options(std::move(chosen)), jar(options.cookie_file), multi(curl_multi_init()) {
    // The thread starts in the body, after every member (including mutex and tasks, declared after
    // thread) is built.
    thread = std::thread([this] { run(); });
  }

  // run answers every open transfer with the cancel text before join returns; the multi handle is
  // cleaned up only after the thread is done with it.
  ~Engine() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
    curl_multi_cleanup(multi);
  }

  // Callable from any thread; the wakeup ends curl_multi_poll early, so the task does not wait up
  // to kLongestWait.
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
    }
    curl_multi_wakeup(multi);
  }

  // --- the client thread -------------------------------------------------------------------

  void run() {
    for (;;) {
      // Tasks are run without the lock held, so a task may post again; those tasks run on the next
      // pass.
      std::deque<std::function<void()>> ready;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        ready.swap(tasks);
      }
      for (auto& task : ready) task();
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      // A finished hop arrives as CURLMSG_DONE. CURLINFO_PRIVATE returns the Transfer set in
      // begin_hop, and hop_done may put the same handle back for a redirect.
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        const CURLcode result = message->data.result;
        if (transfer) hop_done(*transfer, result);
      }
      save_cookies();
      const auto wait = check_timers();
      // Sleeps until socket activity, a curl_multi_wakeup or the next timer.
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    // Stopping: each open transfer is detached, its waiters hear the cancel text on this thread,
    // and its handle is freed.
    for (auto& [id, transfer] : transfers) {
      detach(*transfer);
      answer_waiters(*transfer, std::string(kCancelledText));
      curl_easy_cleanup(transfer->easy);
    }
    transfers.clear();
    save_cookies();
  }

  void save_cookies() {
    if (!cookies_changed) return;
    cookies_changed = false;
    if (auto saved = jar.save(); !saved) {
      std::fprintf(stderr, "[corvane] http: could not write the cookie file: %s\n",
                   saved.error().c_str());
    }
  }

  // Ends the transfers whose time is up and answers how long the thread may sleep.
  std::chrono::milliseconds check_timers() {
    const auto now = Clock::now();
    auto next = now + kLongestWait;
    std::vector<std::uint64_t> expired;
    for (auto& [id, transfer] : transfers) {
      Transfer& t = *transfer;
      const bool finished = t.failure || t.body_complete;
      if (t.deadline && !finished) {
        if (*t.deadline <= now) {
          // Detaching stops libcurl from going on with the hop before the failure is recorded.
          detach(t);
          fail(t, timed_out_text(*t.request.timeout));
        } else {
          next = std::min(next, *t.deadline);
        }
      }
      if (t.release_at && !t.body_waiter && !(t.head_waiter && !t.head)) {
        if (*t.release_at <= now) {
          expired.push_back(id);
        } else {
          next = std::min(next, *t.release_at);
        }
      }
    }
    // Discarding erases from transfers, so it waits until the loop over the map is finished.
    for (auto id : expired) discard(id);
    sweep();
    return std::chrono::duration_cast<std::chrono::milliseconds>(next - now) +
           std::chrono::milliseconds(1);
  }

  Transfer* find(std::uint64_t id) {
    auto found = transfers.find(id);
    return found == transfers.end() ? nullptr : found->second.get();
  }

  // The transfer is counted as soon as it is stored, so open_count includes it even if the handle
  // cannot be made.
  void begin(std::shared_ptr<Transfer> owned) {
    Transfer& t = *owned;
    transfers.emplace(t.id, std::move(owned));
    count.store(transfers.size());
    if (t.request.timeout) t.deadline = Clock::now() + *t.request.timeout;
    t.easy = curl_easy_init();
    if (!t.easy)
      return fail(t, "error sending request for url (" + t.request.url + "): out of memory");
    begin_hop(t);
  }

  // curl_easy_reset clears the previous hop's options. The per-hop answer fields are cleared so
  // that a redirect's head cannot leak into the next hop.
  void begin_hop(Transfer& t) {
    curl_easy_reset(t.easy);
    t.status = 0;
    t.reason.clear();
    t.received.clear();
    t.cookies.clear();
    t.location.reset();
    t.hop_head_done = false;
    t.redirecting = false;

    CURL* e = t.easy;
    const HttpRequest& r = t.request;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects go through hop_done and follow_redirect, so each hop is rebuilt under the redirect
    // rules.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SHARE, jar.share());
    // An empty name turns on the cookie engine without reading a file; the cookies come from the
    // jar's shared store.
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, kAcceptedEncodings.data());
    // Keeps a proxy's CONNECT answer out of on_header, which would otherwise take it for the hop's
    // head.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    if (options.ca_file) curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file->c_str());
    if (r.certificates == CertificateCheck::AcceptInvalid) {
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    }

    curl_slist* list = nullptr;
    for (const auto& [name, value] : r.headers) {
      // "Name:" would delete a header; "Name;" sends it with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      list = curl_slist_append(list, line.c_str());
    }
    const bool typed = has_header(r.headers, "content-type");
    // Example: a POST with no body and no Content-Type sets posts_nothing and gets
    // "Content-Type:", and sends no type.
    const bool posts_nothing = r.body.kind == BodyKind::None &&
                               (ascii_iequal(r.method, "POST") || ascii_iequal(r.method, "PUT"));
    if (!typed && r.body.kind == BodyKind::Text) {
      list = curl_slist_append(list, kTextType.data());
    } else if (!typed && (r.body.kind == BodyKind::Bytes || posts_nothing)) {
      // libcurl would announce a form.
      list = curl_slist_append(list, "Content-Type:");
    }
    // A bare "Expect:" keeps libcurl from adding "Expect: 100-continue" unless the page set an
    // Expect of its own.
    if (!has_header(r.headers, "expect")) list = curl_slist_append(list, "Expect:");
    // libcurl keeps using the list during the hop, so it is kept here and freed in detach.
    t.header_list = list;
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

    // POSTFIELDS and MIMEPOST already send POST, so only other methods need CURLOPT_CUSTOMREQUEST.
    const bool custom = !ascii_iequal(r.method, "POST");
    switch (r.body.kind) {
      case BodyKind::None:
        if (ascii_iequal(r.method, "GET")) {
          curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (ascii_iequal(r.method, "HEAD")) {
          curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else if (posts_nothing) {
          // An explicit zero size with an empty buffer sends a bodyless POST or PUT with
          // Content-Length 0.
          curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
          curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
        }
        break;
      case BodyKind::Text:
      case BodyKind::Bytes:
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(r.body.data.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data.data());
        break;
      case BodyKind::Multipart: {
        // The mime is owned by the transfer and freed in detach; only file parts carry a file name
        // and content type.
        t.mime = curl_mime_init(e);
        for (const auto& part : r.body.parts) {
          curl_mimepart* piece = curl_mime_addpart(t.mime);
          curl_mime_name(piece, part.name.c_str());
          curl_mime_data(piece, part.data.data(), part.data.size());
          if (part.file_name) {
            curl_mime_filename(piece, part.file_name->c_str());
            curl_mime_type(piece, part.content_type.c_str());
          }
        }
        curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
        break;
      }
    }
    // Examples: DELETE without a body sets the verb by name; a Text body with PUT is sent by
    // POSTFIELDS and renamed to PUT; a plain GET or HEAD sets nothing.
    const bool sets_method = r.body.kind != BodyKind::None || posts_nothing ||
                             !(ascii_iequal(r.method, "GET") || ascii_iequal(r.method, "HEAD"));
    if (custom && sets_method) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());

    // If the add fails, in_multi stays false, so detach does not try to remove the handle.
    if (curl_multi_add_handle(multi, e) != CURLM_OK) {
      return fail(t, "error sending request for url (" + r.url + "): out of memory");
    }
    t.in_multi = true;
  }

  // Takes the transfer out of the multi handle and frees what its hop used.
  void detach(Transfer& t) {
    // The list and mime are freed only after removal, because libcurl may use them until then.
    if (t.in_multi) curl_multi_remove_handle(multi, t.easy);
    t.in_multi = false;
    curl_slist_free_all(t.header_list);
    t.header_list = nullptr;
    curl_mime_free(t.mime);
    t.mime = nullptr;
  }

  // With kMaxRedirects 10, ten redirects are followed and an eleventh redirect answer fails. On
  // success the body either goes to a waiting reader at once or stays until body() or the release
  // time. too_large is checked before the generic text because on_body stopping the hop shows up
  // as a libcurl error.
  void hop_done(Transfer& t, CURLcode result) {
    long os_errno = 0;
    long verify_result = 0;
    curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &os_errno);
    curl_easy_getinfo(t.easy, CURLINFO_SSL_VERIFYRESULT, &verify_result);
    detach(t);
    if (t.redirecting) {
      if (t.redirects >= kMaxRedirects) return fail(t, too_many_redirects_text(t.request.url));
      auto next = follow_redirect(t.request, t.status, *t.location);
      if (!next) return fail(t, next.error());
      t.request = std::move(*next);
      ++t.redirects;
      return begin_hop(t);
    }
    if (result == CURLE_OK && t.head) {
      t.body_complete = true;
      if (t.body_waiter) {
        auto waiter = std::move(t.body_waiter);
        t.body_waiter = nullptr;
        waiter(std::move(t.body));
        gone.push_back(t.id);
      }
      return;
    }
    if (t.too_large) return fail(t, body_too_large_text(options.max_body));
    const TransferError error{result, os_errno, verify_result, t.head.has_value()};
    fail(t, transfer_failure_text(t.request.url, error));
  }

  // With redirects off in libcurl, the effective URL is this hop's URL. The head stays stored, so
  // later head calls get it again.
  void head_ready(Transfer& t) {
    HttpHead head;
    head.status = t.status;
    head.status_text = t.reason;
    char* effective = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
    head.url = effective ? effective : t.request.url;
    head.headers = t.received;
    head.set_cookies = t.cookies;
    t.head = std::move(head);
    t.release_at = Clock::now() + options.unread_release;
    if (t.head_waiter) {
      auto waiter = std::move(t.head_waiter);
      t.head_waiter = nullptr;
      waiter(*t.head);
    }
  }

  // The transfer has ended with `text`; whoever waits hears it.
  void fail(Transfer& t, std::string text) {
    t.failure = std::move(text);
    t.body.clear();
    t.body.shrink_to_fit();
    t.release_at = Clock::now() + options.unread_release;
    if (answer_waiters(t, *t.failure)) gone.push_back(t.id);
  }

  // Answers the waiting callbacks with `text`; true when one was told.
  bool answer_waiters(Transfer& t, const std::string& text) {
    bool told = false;
    if (t.head_waiter && !t.head) {
      auto waiter = std::move(t.head_waiter);
      t.head_waiter = nullptr;
      waiter(make_error(text));
      told = true;
    }
    if (t.body_waiter) {
      auto waiter = std::move(t.body_waiter);
      t.body_waiter = nullptr;
      waiter(make_error(text));
      told = true;
    }
    return told;
  }

  // Removes the transfer now, answering its waiters with the cancel text.
  void discard(std::uint64_t id) {
    auto found = transfers.find(id);
    if (found == transfers.end()) return;
    std::shared_ptr<Transfer> owned = std::move(found->second);
    transfers.erase(found);
    count.store(transfers.size());
    detach(*owned);
    answer_waiters(*owned, std::string(kCancelledText));
    curl_easy_cleanup(owned->easy);
  }

  // Drops the transfers that have given their last answer.
  void sweep() {
    for (auto id : gone) discard(id);
    gone.clear();
  }

  // libcurl calls this once per head line, status line and closing blank line included. Returning
  // 0 aborts the hop. A new status line, such as the final one after a 1xx, starts the head over.
  // A 3xx without Location is kept as an ordinary head.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (t.hop_head_done) return length;  // trailers after a chunked body
    if (line.starts_with("HTTP/")) {
      auto [status, reason] = parse_status_line(line);
      t.status = status;
      t.reason = std::move(reason);
      t.received.clear();
      t.cookies.clear();
      t.location.reset();
      return length;
    }
    if (trim_ascii_blank(line).empty()) {
      if (t.status >= 100 && t.status < 200) return length;  // an interim head; another follows
      t.hop_head_done = true;
      // The head may have stored Set-Cookie values in the shared store; save writes only if the
      // snapshot changed.
      t.engine->cookies_changed = true;
      if (is_redirect_status(t.status) && t.location) {
        // The redirect's own body is not wanted: stopping here ends the hop.
        t.redirecting = true;
        return 0;
      }
      t.engine->head_ready(t);
      return length;
    }
    // A folded line joins the previous value: "X-A: one" then " two" gives "one two".
    if ((line[0] == ' ' || line[0] == '\t') && !t.received.empty()) {
      t.received.back().second += ' ';
      t.received.back().second += trim_ascii_blank(line);
      return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    // Names are lowercased; repeated names are all kept, in order.
    std::string name = lower_ascii(trim_ascii_blank(line.substr(0, colon)));
    std::string value(trim_ascii_blank(line.substr(colon + 1)));
    if (name == "set-cookie") t.cookies.push_back(value);
    if (name == "location") t.location = value;
    t.received.emplace_back(std::move(name), std::move(value));
    return length;
  }

  // The limit applies to the whole body across calls. Example: with max_body 1000 and 900 bytes
  // stored, a 200-byte chunk makes 1100, so the body is dropped and 0 aborts the hop.
  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (t.body.size() + length > t.engine->options.max_body) {
      t.too_large = true;
      t.body.clear();
      t.body.shrink_to_fit();
      return 0;
    }
    t.body.append(data, length);
    return length;
  }

  // options is declared before jar because jar is built from options.cookie_file.
  HttpClientOptions options;
  CookieJar jar;
  CURLM* multi;
  std::thread thread;

  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;

  // The client thread's own.
  std::map<std::uint64_t, std::shared_ptr<Transfer>> transfers;
  // Transfers whose last answer was given; sweep discards them at the end of check_timers.
  std::vector<std::uint64_t> gone;
  bool cookies_changed = false;

  // start runs on the caller's thread, so ids are drawn atomically; they start at 1 and are never
  // reused.
  std::atomic<std::uint64_t> next_id{1};
  // Mirrors transfers.size() for open_count on other threads.
  std::atomic<std::size_t> count{0};
};

HttpClient::HttpClient(HttpClientOptions options)
    : engine_(std::make_unique<Engine>(std::move(options))) {}

HttpClient::~HttpClient() = default;

// A bad URL fails here at once. The id comes back before the transfer exists on the client thread;
// a later head or body task still finds it, because the queue runs in order on one thread.
Result<std::uint64_t> HttpClient::start(HttpRequest request) {
  if (auto origin = http_origin(request.url); !origin) {
    return make_error(
        fmt::format("error sending request for url ({}): {}", request.url, origin.error()));
  }
  auto transfer = std::make_shared<Transfer>();
  transfer->id = engine_->next_id.fetch_add(1);
  transfer->engine = engine_.get();
  transfer->request = std::move(request);
  const auto id = transfer->id;
  Engine* engine = engine_.get();
  engine->post([engine, transfer]() mutable { engine->begin(std::move(transfer)); });
  return id;
}

// A stored head is answered without being used up. After a failure is reported, the transfer is
// discarded. A new head wait replaces a pending one, which gets an error.
void HttpClient::head(std::uint64_t id, HeadDone done) {
  Engine* engine = engine_.get();
  engine->post([engine, id, done = std::move(done)]() mutable {
    Transfer* t = engine->find(id);
    if (!t) return done(make_error(fmt::format("no open request with id {}", id)));
    if (t->head) return done(*t->head);
    if (t->failure) {
      done(make_error(*t->failure));
      return engine->discard(id);
    }
    if (t->head_waiter) t->head_waiter(make_error("another wait for this head took its place"));
    t->head_waiter = std::move(done);
  });
}

// Only one reader at a time. A complete body is moved out and the transfer discarded, so the body
// can be read once; otherwise hop_done answers the reader.
void HttpClient::body(std::uint64_t id, BodyDone done) {
  Engine* engine = engine_.get();
  engine->post([engine, id, done = std::move(done)]() mutable {
    Transfer* t = engine->find(id);
    if (!t) {
      return done(make_error(
          fmt::format("no open response with id {}: it was read, released or cancelled", id)));
    }
    if (t->body_waiter) return done(make_error("the response body is already being read"));
    if (t->failure) {
      done(make_error(*t->failure));
      return engine->discard(id);
    }
    if (t->body_complete) {
      done(std::move(t->body));
      return engine->discard(id);
    }
    t->body_waiter = std::move(done);
  });
}

// An unknown id is ignored; waiters of a known one hear the cancel text.
void HttpClient::cancel(std::uint64_t id) {
  Engine* engine = engine_.get();
  engine->post([engine, id] { engine->discard(id); });
}

void HttpClient::release(std::uint64_t id) {
  cancel(id);
}

// Runs on the client thread, which owns the cookie store; done gets the result of writing the
// file.
void HttpClient::clear_cookies(std::string host, std::function<void(Status)> done) {
  Engine* engine = engine_.get();
  engine->post([engine, host = std::move(host), done = std::move(done)] {
    engine->jar.forget_host(host);
    done(engine->jar.save());
  });
}

// May not yet count a start whose task has not run.
std::size_t HttpClient::open_count() const {
  return engine_->count.load();
}

}  // namespace corvane::shell
