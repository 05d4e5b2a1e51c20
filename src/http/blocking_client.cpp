/*
 * Sends a request from the calling thread on a pooled easy handle, one hop per turn of the loop,
 * and follows redirects itself until a final answer or a failure. `take_handle` and `give_back`
 * share the idle list under the mutex; each call takes a handle on entry and a scope guard returns
 * it on every exit. One deadline, fixed at the start, bounds all hops together, so each hop gets
 * only the time that remains.
 */
#include "http/blocking_client.hpp"

namespace corvane::http {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

BlockingClient::BlockingClient(TransferSettings settings) : settings_(std::move(settings)) {}

EasyHandle BlockingClient::take_handle() {
  {
    std::lock_guard lock(mutex_);
    // The lock covers only the list: a new handle is made after it is released, so other threads
    // are not held up by the allocation.
    if (!idle_.empty()) {
      EasyHandle handle = std::move(idle_.back());
      idle_.pop_back();
      return handle;
    }
  }
  return new_easy_handle();
}

void BlockingClient::give_back(EasyHandle handle) {
  // The handle keeps its connections; nothing of the finished call stays set on it.
  curl_easy_reset(handle.get());
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(handle));
}

Result<Response, TransferFailure> BlockingClient::send(Request request, const Events& events) {
  const auto started = Clock::now();
  std::optional<Clock::time_point> deadline;
  if (request.timeout) deadline = started + *request.timeout;
  EasyHandle easy = take_handle();
  // The guard is built only after this check, so a null handle never enters the pool.
  if (!easy) {
    return TransferFailure{TransferFailure::Kind::Transfer, "out of memory", request.url,
                           TransferError{CURLE_OUT_OF_MEMORY}};
  }
  // Returns the handle on every path out of the loop below, failures included.
  struct GiveBack {
    BlockingClient& client;
    EasyHandle& easy;
    ~GiveBack() { client.give_back(std::move(easy)); }
  } give_back{*this, easy};

  Response response;
  Hop::Events hop_events = events.hop;
  // Hop calls this only for the final head, so `time_to_head` spans every redirect since the call
  // began.
  hop_events.head = [&](const ResponseHead& head) -> Status {
    response.time_to_head =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    return events.hop.head ? events.hop.head(head) : success();
  };
  auto failure = [&](TransferFailure::Kind kind, std::string text, TransferError detail = {}) {
    return TransferFailure{kind, std::move(text), request.url, detail};
  };

  for (int redirects = 0;; ++redirects) {
    std::optional<std::chrono::milliseconds> time_limit;
    if (deadline) {
      // For example, a 5000 ms timeout with 4800 ms spent on earlier hops leaves this hop 200 ms.
      time_limit = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      if (time_limit->count() <= 0) {
        return failure(TransferFailure::Kind::TimedOut,
                       curl_easy_strerror(CURLE_OPERATION_TIMEDOUT),
                       TransferError{CURLE_OPERATION_TIMEDOUT});
      }
    }
    auto hop = Hop::start(easy.get(), request, settings_, hop_events, time_limit);
    if (!hop) {
      return failure(TransferFailure::Kind::Transfer, hop.error(),
                     TransferError{CURLE_OUT_OF_MEMORY});
    }
    const CURLcode code = curl_easy_perform(easy.get());
    Hop& answered = **hop;
    if (answered.redirecting()) {
      // `redirects` counts redirects already followed: with a maximum of 3, the fourth redirect
      // answer fails here.
      if (redirects == settings_.redirects.max_redirects) {
        return failure(TransferFailure::Kind::TooManyRedirects, {});
      }
      // `location` is set whenever `redirecting()` is, since the hop stops at a redirect only when
      // the head has a Location.
      auto next = follow_redirect(request, answered.head().status, *answered.head().location,
                                  settings_.redirects);
      if (!next) {
        const bool not_http = next.failure().kind == RedirectRefusal::Kind::NotHttp;
        return failure(
            not_http ? TransferFailure::Kind::NotHttp : TransferFailure::Kind::InvalidLocation,
            next.error());
      }
      if (events.redirect) {
        if (auto allowed = events.redirect(next->url); !allowed) {
          return failure(TransferFailure::Kind::Refused, allowed.error());
        }
      }
      // The next turn sends the followed request on the same handle, which `Hop::start` resets.
      request = std::move(*next);
      continue;
    }
    // A callback that ends the hop makes `curl_easy_perform` fail as well, so refusal and the size
    // cap are checked before `code` to report the real cause.
    if (answered.refusal())
      return failure(TransferFailure::Kind::Refused, answered.refusal()->text);
    if (answered.body_too_large()) {
      return failure(TransferFailure::Kind::BodyTooLarge, {}, answered.error(code));
    }
    if (code != CURLE_OK) {
      return failure(TransferFailure::Kind::Transfer, answered.description(code),
                     answered.error(code));
    }
    response.head = answered.head();
    response.url = answered.effective_url();
    // Moved out, as the hop goes at the end of this turn.
    response.body = std::move(answered.body());
    return response;
  }
}

}  // namespace corvane::http
