/*
 * Runs every HTTP transfer on one libcurl multi handle from a single thread owned by Engine.
 * HttpClient's public methods only post closures onto the engine's task queue and wake the multi
 * handle. Each round, the thread runs the queued tasks, drives libcurl, routes finished hops back
 * to their Transfer through Hop::owner, saves cookies and checks timers before polling again. A
 * Transfer stays in the map from begin until its last answer is given, it is cancelled, or its
 * release time passes with nobody waiting.
 */
#include "shell/http/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "http/hop.hpp"
#include "shell/http/http_cookies.hpp"
#include "shell/http/http_request.hpp"
#include "support/standard_error.hpp"

namespace corvane::shell {

namespace {

using Clock = std::chrono::steady_clock;

// The longest the thread sleeps without looking at its own timers.
constexpr std::chrono::milliseconds kLongestWait{1000};

}  // namespace

// Touched only on the client thread, inside run or a posted task.
struct Transfer {
  std::uint64_t id = 0;
  http::Request request;  // the hop being sent
  // Redirects already followed, checked against settings.redirects.max_redirects.
  int redirects = 0;
  std::optional<Clock::time_point> deadline;

  http::EasyHandle easy;
  // After the handle: it goes first.
  std::unique_ptr<http::Hop> hop;
  // Records whether the easy handle sits in the multi handle, so detach removes it at most once.
  bool in_multi = false;

  std::optional<HttpHead> head;  // the final head
  std::string body;
  bool body_complete = false;
  std::optional<std::string> failure;
  // Once set, check_timers drops the transfer at this time if nobody is waiting on it.
  std::optional<Clock::time_point> release_at;

  HttpClient::HeadDone head_waiter;
  HttpClient::BodyDone body_waiter;
};

struct HttpClient::Engine {
  explicit Engine(HttpClientOptions chosen)
      : options(std::move(chosen)), jar(options.cookie_file), multi(curl_multi_init()) {
    settings.max_body = options.max_body;
    settings.decompress = true;
    settings.cookie_share = jar.share();
    settings.ca_file = options.ca_file;
    // Started last, once settings is filled, because run() uses settings and the multi handle
    // straight away.
    thread = std::thread([this] { run(); });
  }

  ~Engine() {
    {
      std::lock_guard lock(mutex);
      // Set under the mutex so run sees it at its next check; the wakeup below cuts short any
      // curl_multi_poll in progress.
      stopping = true;
    }
    curl_multi_wakeup(multi.get());
    thread.join();
    // Reset only after join, since the thread uses the multi handle until run returns.
    multi.reset();
  }

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
    }
    // Wakes curl_multi_poll so the task runs now rather than after the current wait of up to
    // kLongestWait.
    curl_multi_wakeup(multi.get());
  }

  // --- the client thread -------------------------------------------------------------------

  void run() {
    for (;;) {
      std::deque<std::function<void()>> ready;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        // Swapping out the whole queue lets the tasks run without the lock, so a task that posts
        // another cannot deadlock; anything posted meanwhile runs in the next round.
        ready.swap(tasks);
      }
      for (auto& task : ready) task();
      int running = 0;
      curl_multi_perform(multi.get(), &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        http::Hop* hop = http::Hop::of(message->easy_handle);
        const CURLcode result = message->data.result;
        // A hop whose owner is not set is ignored.
        if (hop && hop->owner) hop_done(*static_cast<Transfer*>(hop->owner), result);
      }
      save_cookies();
      const auto wait = check_timers();
      curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    // At shutdown each remaining transfer is taken out of libcurl and its waiters hear the cancel
    // text, then cookies are saved one last time.
    for (auto& [id, transfer] : transfers) {
      detach(*transfer);
      answer_waiters(*transfer, std::string(kCancelledText));
    }
    transfers.clear();
    save_cookies();
  }

  void save_cookies() {
    if (!cookies_changed) return;
    cookies_changed = false;
    if (auto saved = jar.save(); !saved) {
      write_error_line("[corvane] http: could not write the cookie file: " + saved.error());
    }
  }

  // Ends the transfers whose time is up and answers how long the thread may sleep.
  std::chrono::milliseconds check_timers() {
    const auto now = Clock::now();
    // Starting from now + kLongestWait caps every sleep at about a second.
    auto next = now + kLongestWait;
    std::vector<std::uint64_t> expired;
    for (auto& [id, transfer] : transfers) {
      Transfer& t = *transfer;
      // Deadlines apply only while a transfer is unfinished; a complete body waiting to be read is
      // never timed out.
      const bool finished = t.failure || t.body_complete;
      if (t.deadline && !finished) {
        if (*t.deadline <= now) {
          detach(t);
          // deadline is set in begin only when request.timeout has a value, so this reads the
          // configured timeout.
          fail(t, timed_out_text(*t.request.timeout));
        } else {
          next = std::min(next, *t.deadline);
        }
      }
      // Dropped only when no body waiter exists and no head waiter is still without its head; a
      // head that was read but whose body was never asked for goes after unread_release, one
      // minute by default.
      if (t.release_at && !t.body_waiter && !(t.head_waiter && !t.head)) {
        if (*t.release_at <= now) {
          expired.push_back(id);
        } else {
          next = std::min(next, *t.release_at);
        }
      }
    }
    // Ids are collected first and discarded after the loop, because discard erases from the map
    // being iterated.
    for (auto id : expired) discard(id);
    sweep();
    // The extra millisecond keeps the rounded-down wait from ending just short of the next time;
    // 0.4 ms left becomes 1 ms rather than 0.
    return std::chrono::duration_cast<std::chrono::milliseconds>(next - now) +
           std::chrono::milliseconds(1);
  }

  Transfer* find(std::uint64_t id) {
    auto found = transfers.find(id);
    return found == transfers.end() ? nullptr : found->second.get();
  }

  void begin(std::shared_ptr<Transfer> owned) {
    Transfer& t = *owned;
    transfers.emplace(t.id, std::move(owned));
    // count mirrors the map size for open_count, which reads it from other threads.
    count.store(transfers.size());
    if (t.request.timeout) t.deadline = Clock::now() + *t.request.timeout;
    t.easy = http::new_easy_handle();
    // fail keeps the transfer in the map with its failure, so a later head or body call reports
    // it.
    if (!t.easy) return fail(t, send_failure_text(t.request.url, "out of memory"));
    begin_hop(t);
  }

  void begin_hop(Transfer& t) {
    http::Hop::Events events;
    // Holds t by reference: the Transfer stays in the map while its hop is in the multi handle,
    // because discard detaches before letting go of it.
    events.head = [this, &t](const http::ResponseHead&) {
      head_ready(t);
      return success();
    };
    auto hop = http::Hop::start(t.easy.get(), t.request, settings, std::move(events));
    if (!hop) return fail(t, send_failure_text(t.request.url, hop.error()));
    t.hop = std::move(*hop);
    t.hop->owner = &t;
    if (curl_multi_add_handle(multi.get(), t.easy.get()) != CURLM_OK) {
      return fail(t, send_failure_text(t.request.url, "out of memory"));
    }
    t.in_multi = true;
  }

  // Takes the transfer out of the multi handle.
  void detach(Transfer& t) {
    if (t.in_multi) curl_multi_remove_handle(multi.get(), t.easy.get());
    t.in_multi = false;
  }

  void hop_done(Transfer& t, CURLcode result) {
    detach(t);
    // A redirect's head may have set cookies too.
    cookies_changed = true;
    http::Hop& hop = *t.hop;
    if (hop.redirecting()) {
      // redirects counts those already followed, so with a limit of 5 the sixth redirect is
      // refused.
      if (t.redirects >= settings.redirects.max_redirects) {
        return fail(t, too_many_redirects_text(t.request.url));
      }
      auto next = http::follow_redirect(t.request, hop.head().status, *hop.head().location,
                                        settings.redirects);
      if (!next) return fail(t, redirect_refused_text(t.request.url, next.error()));
      t.request = std::move(*next);
      ++t.redirects;
      // Starts a new Hop for the redirected request on the same easy handle and Transfer.
      return begin_hop(t);
    }
    // Success needs both CURLE_OK and a head seen; an OK result without a head falls through to
    // the failure path.
    if (result == CURLE_OK && t.head) {
      t.body = std::move(hop.body());
      t.body_complete = true;
      if (t.body_waiter) {
        auto waiter = std::move(t.body_waiter);
        t.body_waiter = nullptr;
        waiter(std::move(t.body));
        // Once the body has been handed over nothing more can be asked, so sweep drops the id at
        // the end of check_timers.
        gone.push_back(t.id);
      }
      return;
    }
    if (hop.body_too_large()) return fail(t, body_too_large_text(options.max_body));
    fail(t, transfer_failure_text(t.request.url, hop.error(result)));
  }

  void head_ready(Transfer& t) {
    const http::ResponseHead& received = t.hop->head();
    cookies_changed = true;
    HttpHead head;
    head.status = received.status;
    head.status_text = received.reason;
    head.url = t.hop->effective_url();
    head.headers = received.headers;
    head.set_cookies = received.set_cookies;
    t.head = std::move(head);
    // The unread clock starts when the head arrives.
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
    // shrink_to_fit frees a partly received body at once, since a failed transfer can stay in the
    // map until release_at.
    t.body.clear();
    t.body.shrink_to_fit();
    if (t.hop) t.hop->body() = std::string();
    t.release_at = Clock::now() + options.unread_release;
    // With no one waiting, the transfer stays so that a later head or body call can report the
    // failure.
    if (answer_waiters(t, *t.failure)) gone.push_back(t.id);
  }

  // Answers the waiting callbacks with `text`; true when one was told.
  bool answer_waiters(Transfer& t, const std::string& text) {
    bool told = false;
    // Only a head waiter still without its head hears the error.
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
    // Moved out before erasing, so the Transfer outlives its map entry while it is detached and
    // its waiters are answered.
    std::shared_ptr<Transfer> owned = std::move(found->second);
    transfers.erase(found);
    count.store(transfers.size());
    detach(*owned);
    answer_waiters(*owned, std::string(kCancelledText));
  }

  // Drops the transfers that have given their last answer.
  void sweep() {
    // discard ignores ids that are already gone, so repeated ids do nothing.
    for (auto id : gone) discard(id);
    gone.clear();
  }

  HttpClientOptions options;
  http::TransferSettings settings;
  CookieJar jar;
  http::MultiHandle multi;
  std::thread thread;

  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;

  // The client thread's own.
  std::map<std::uint64_t, std::shared_ptr<Transfer>> transfers;
  std::vector<std::uint64_t> gone;
  bool cookies_changed = false;

  std::atomic<std::uint64_t> next_id{1};
  std::atomic<std::size_t> count{0};
};

HttpClient::HttpClient(HttpClientOptions options)
    : engine_(std::make_unique<Engine>(std::move(options))) {}

HttpClient::~HttpClient() = default;

Result<std::uint64_t> HttpClient::start(http::Request request) {
  if (auto origin = http::http_origin(request.url); !origin) {
    return make_error(send_failure_text(request.url, origin.error()));
  }
  auto transfer = std::make_shared<Transfer>();
  // The counter starts at 1, so 0 is never handed out.
  transfer->id = engine_->next_id.fetch_add(1);
  transfer->request = std::move(request);
  const auto id = transfer->id;
  Engine* engine = engine_.get();
  // The id is returned before begin runs; head and body tasks queue behind this one in order, so
  // they still find the transfer.
  engine->post([engine, transfer]() mutable { engine->begin(std::move(transfer)); });
  return id;
}

void HttpClient::head(std::uint64_t id, HeadDone done) {
  Engine* engine = engine_.get();
  engine->post([engine, id, done = std::move(done)]() mutable {
    Transfer* t = engine->find(id);
    if (!t) return done(make_error(fmt::format("no open request with id {}", id)));
    // A head that is already in answers at once, and the transfer stays for its body.
    if (t->head) return done(*t->head);
    if (t->failure) {
      done(make_error(*t->failure));
      // A failure reported through head ends the transfer; a later body call finds no such id.
      return engine->discard(id);
    }
    // A second head call replaces the first, whose callback hears an error.
    if (t->head_waiter) t->head_waiter(make_error("another wait for this head took its place"));
    t->head_waiter = std::move(done);
  });
}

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
      // The body is handed over once and the transfer removed, so a second body call gets "no open
      // response".
      done(std::move(t->body));
      return engine->discard(id);
    }
    t->body_waiter = std::move(done);
  });
}

void HttpClient::cancel(std::uint64_t id) {
  Engine* engine = engine_.get();
  engine->post([engine, id] { engine->discard(id); });
}

void HttpClient::release(std::uint64_t id) {
  // Releasing and cancelling both discard, so an unread response answers any waiter with the
  // cancel text.
  cancel(id);
}

void HttpClient::clear_cookies(std::string host, std::function<void(Status)> done) {
  Engine* engine = engine_.get();
  engine->post([engine, host = std::move(host), done = std::move(done)] {
    engine->jar.forget_host(host);
    // Both steps run on the client thread, so the file already lacks the host's cookies when done
    // is called.
    done(engine->jar.save());
  });
}

void HttpClient::cookie_header(CookieRequest request, std::function<void(std::string)> done) {
  Engine* engine = engine_.get();
  engine->post([engine, request = std::move(request), done = std::move(done)] {
    done(engine->jar.cookie_header(request));
  });
}

std::size_t HttpClient::open_count() const {
  // Counted only once begin has run on the client thread, so a start whose task is still queued is
  // not yet included.
  return engine_->count.load();
}

}  // namespace corvane::shell
