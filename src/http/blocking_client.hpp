// Requests sent from the calling thread, redirects followed by the sender's policy, easy handles
// kept between calls so that connections are reused. Any thread may send; each call has a
// handle of its own.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "http/hop.hpp"
#include "support/result.hpp"

namespace corvane::http {

struct Response {
  ResponseHead head;
  std::string url;                            // after redirects
  std::string body;                           // empty when the sender took the body piece by piece
  std::chrono::milliseconds time_to_head{0};  // from the start of the call to the final head
};

struct TransferFailure {
  enum class Kind {
    Transfer,          // libcurl's: `detail` and `text` (its own description) tell which
    TimedOut,          // the request's time was up before a hop could start
    BodyTooLarge,      // past the settings' cap
    Refused,           // an event or the redirect check refused: `text` is its failure
    TooManyRedirects,  // past the policy's number
    InvalidLocation,   // a redirect's Location is no URL
    NotHttp,           // a redirect to a target that is not http or https: `text` names it
  } kind;
  std::string text;
  std::string url;  // of the hop that failed
  TransferError detail;
};

class BlockingClient {
 public:
  struct Events {
    Hop::Events hop;
    // Asked before a redirect target is sent anything; a failure refuses it.
    std::function<Status(const std::string& target)> redirect;
  };

  explicit BlockingClient(TransferSettings settings);
  BlockingClient(const BlockingClient&) = delete;
  BlockingClient& operator=(const BlockingClient&) = delete;

  Result<Response, TransferFailure> send(Request request, const Events& events = {});

 private:
  EasyHandle take_handle();
  void give_back(EasyHandle handle);

  TransferSettings settings_;
  std::mutex mutex_;
  std::vector<EasyHandle> idle_;
};

}  // namespace corvane::http
