// The wire between the page and the native side. The page posts one JSON text per call,
// {id, operation, args, secret}; each call is answered once with a script that runs
// `window.__corvane.settle(id, ok, value)`, and events reach the page through
// `window.__corvane.event(name, payload)`.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/command_table.hpp"
#include "shell/bridge/facility_table.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::shell {

// The page is served from this scheme at one fixed origin.
inline constexpr std::string_view kPageScheme = "corvane";
inline constexpr std::string_view kPageOrigin = "corvane://app";

struct PageCall {
  std::int64_t id = 0;
  std::string operation;
  Json args;
};

// A fresh secret for one page load: 32 random bytes as hex. The shell hands it to the top
// frame's own script alone; any other frame that reaches the message handler cannot know it.
std::string make_page_secret();

// Fails when the text is not a call the page's bridge would send, or lacks `secret` (the secret
// of the page load now shown; empty refuses every message).
Result<PageCall> parse_page_message(std::string_view text, std::string_view secret);

std::string settle_script(std::int64_t id, const Result<Json>& result);
// The same for a command's written answer (compact, ASCII only): the bytes settle_script writes
// for the value it stands for.
std::string settle_script(std::int64_t id, app::WrittenAnswer answer);
std::string event_script(const std::string& name, const Json& payload);

// True for "corvane://app" and every path below it.
bool is_own_origin(std::string_view uri);

struct BridgeTargets {
  const app::CommandTable& commands;
  app::AppContext& context;
  const FacilityTable& facilities;
  const PermissionTable& permissions;
};

// Commands go by bare name and pass no permission check; "facility.operation" names go through
// the permission table. `reply` runs once, possibly on a pool thread.
void route_page_call(BridgeTargets& targets, const std::string& window, PageCall call,
                     std::function<void(Result<Json>)> reply,
                     std::function<void(app::WrittenAnswer)> written = {});

// Carries work to the main loop from any thread for as long as the shell lives. Closing it
// (the shell going away) drops what is still queued and whatever is handed over later, so an
// answer that a pool thread finishes during shutdown never reaches the shell's freed state.
class MainLoopGate : public std::enable_shared_from_this<MainLoopGate> {
 public:
  using Queue = std::function<void(std::function<void()>)>;  // runs a task on the main loop

  explicit MainLoopGate(Queue queue) : queue_(std::move(queue)) {}

  // Any thread. The task runs on the main loop unless the gate is closed by then.
  void post(std::function<void()> task);
  // Main thread, before the state that posted tasks use is freed.
  void close() { open_ = false; }
  bool is_open() const { return open_; }

 private:
  Queue queue_;
  std::atomic<bool> open_{true};
};

// An answer this long that is a text (a response body, say) goes to the page as the text
// itself where the shell can hand it over so.
inline constexpr std::size_t kLongTextAnswer = 64 * 1024;

// How answers reach the page, on the main loop.
struct PageDelivery {
  std::function<void(std::string script)> script;
  // Settles call `id` with a long text, valid UTF-8, without a script. Answers false, with the
  // text untouched, where the page cannot take it that way now. Optional.
  std::function<bool(std::int64_t id, std::string& text)> text;
};

// The reply of one page call: the first answer becomes the settle script, or a long text goes
// to `deliver.text`; both on the main loop. Later answers, and answers after the gate has
// closed, are dropped.
std::function<void(Result<Json>)> page_reply(std::shared_ptr<MainLoopGate> gate, std::int64_t id,
                                             PageDelivery deliver);
// The same for a command's written answer: its settle script, on the main loop.
std::function<void(app::WrittenAnswer)> page_written_reply(std::shared_ptr<MainLoopGate> gate,
                                                           std::int64_t id, PageDelivery deliver);

}  // namespace corvane::shell
