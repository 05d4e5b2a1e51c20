/*
 * Carries calls between the page and the native side: each message must hold the secret of the
 * current page load and an id the page can read back exactly. parse_page_message checks the
 * message, and route_page_call sends the call to a facility or a command. The answer goes to a
 * reply made by page_reply or page_written_reply, which post the delivery through a MainLoopGate.
 * On the main loop the delivery gets either a settle script or a long text. Every posted task
 * holds the gate, and closing the gate makes queued tasks skip their work.
 */
#include "shell/bridge/bridge.hpp"

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "support/random_hex.hpp"
#include "support/utf8.hpp"

namespace corvane::shell {

namespace {

// ASCII-only JSON is also a valid script literal, whatever the strings hold.
std::string script_literal(const Json& value) {
  // Compact output with non-ASCII escaped keeps the one-line, ASCII-only literal that
  // script_literal's comment relies on.
  return dump_json(value, JsonLayout::Compact, NonAscii::Escaped);
}

// The page reads the id of a settle back as a double: past 2^53 it would round, and a reply
// could settle another call than its own.
constexpr std::int64_t kMaxExactId = (std::int64_t{1} << 53) - 1;

bool is_exact_in_page(const Json& id) {
  // An id held as unsigned is compared as unsigned: 9007199254740991 passes, 9007199254740992
  // (2^53) is refused.
  if (id.is_number_unsigned()) return id.get<std::uint64_t>() <= std::uint64_t{kMaxExactId};
  const std::int64_t value = id.get<std::int64_t>();
  return value >= -kMaxExactId && value <= kMaxExactId;
}

// Takes as long for a wrong secret as for a right one, whatever their common start.
bool same_secret(std::string_view given, std::string_view expected) {
  // Only a difference in length ends early; for equal lengths the loop below always visits every
  // byte.
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    // The OR of the XORs stays zero only if every byte pair matches, so no branch depends on where
    // a mismatch lies.
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

}  // namespace

// Without randomness no secret can be made; an empty one lets no message through.
std::string make_page_secret() {
  return random_hex(32);
}

Result<PageCall> parse_page_message(std::string_view text, std::string_view secret) {
  // Any failure of the bounded parse is reported as not JSON.
  auto parsed = parse_json_bounded(text);
  if (!parsed) return make_error("bridge message is not JSON");
  Json& message = *parsed;
  if (!message.is_object()) return make_error("bridge message is not an object");
  auto given = message.find("secret");
  // The secret is checked before any other field, so a message without it gets this one error
  // whatever else it holds.
  if (secret.empty() || given == message.end() || !given->is_string() ||
      !same_secret(given->get_ref<const std::string&>(), secret)) {
    return make_error("bridge message lacks the page's secret");
  }
  auto id = message.find("id");
  auto operation = message.find("operation");
  if (id == message.end() || !id->is_number_integer())
    return make_error("bridge message has no id");
  // Refuses ids the page would round, such as 2^53 or -2^53.
  if (!is_exact_in_page(*id)) return make_error("bridge message id is out of range");
  if (operation == message.end() || !operation->is_string() ||
      operation->get_ref<const std::string&>().empty()) {
    return make_error("bridge message has no operation");
  }
  PageCall call{id->get<std::int64_t>(), operation->get<std::string>(), Json::object()};
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    // The parsed message is thrown away after this, so args are moved out rather than copied.
    call.args = std::move(*args);
  }
  return call;
}

std::string settle_script(std::int64_t id, const Result<Json>& result) {
  // The answer is not copied: it can be a body of many megabytes.
  std::string literal = result ? script_literal(*result) : script_literal(Json(result.error()));
  // The prefix is inserted in front of the finished literal, so the answer is written out once and
  // then shifted, not formatted again into a new string.
  literal.insert(0, fmt::format("window.__corvane&&window.__corvane.settle({},{},", id,
                                result ? "true" : "false"));
  literal += ')';
  return literal;
}

std::string settle_script(std::int64_t id, app::WrittenAnswer answer) {
  // The written answer is already compact ASCII JSON and is used as the literal as it stands; ok
  // is always true on this path.
  std::string literal = std::move(answer.json);
  literal.insert(0, fmt::format("window.__corvane&&window.__corvane.settle({},true,", id));
  literal += ')';
  return literal;
}

std::string event_script(const std::string& name, const Json& payload) {
  return fmt::format("window.__corvane&&window.__corvane.event({},{})", script_literal(Json(name)),
                     script_literal(payload));
}

bool is_own_origin(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return false;
  const auto rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest[0] == '/';
}

void route_page_call(BridgeTargets& targets, const std::string& window, PageCall call,
                     std::function<void(Result<Json>)> reply,
                     std::function<void(app::WrittenAnswer)> written) {
  if (call.operation.find('.') != std::string::npos) {
    FacilityCall facility_call{std::move(call.operation), std::move(call.args), window, {}};
    dispatch_facility(targets.facilities, targets.permissions, std::move(facility_call),
                      std::move(reply));
    return;
  }
  const std::string name = call.operation;
  app::CommandRequest request{std::move(call.operation), std::move(call.args)};
  if (!app::app_invoke_handler(targets.commands, targets.context, std::move(request), reply,
                               std::move(written))) {
    reply(make_error(app::not_found_text(name)));
  }
}

void MainLoopGate::post(std::function<void()> task) {
  // A closed gate drops the task without queueing it.
  if (!open_) return;
  // The task holds the gate, so the gate outlives the queue. shared_from_this requires the gate to
  // be owned by a shared_ptr. The open check runs again on the main loop, so a close() between
  // post and run still drops the task.
  queue_([gate = shared_from_this(), task = std::move(task)] {
    if (gate->is_open()) task();
  });
}

std::function<void(Result<Json>)> page_reply(std::shared_ptr<MainLoopGate> gate, std::int64_t id,
                                             PageDelivery deliver) {
  // Shared by every copy of the reply function: exchange lets the first answer through, and any
  // later answer, even one racing on another thread, returns here.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [gate = std::move(gate), id, deliver = std::move(deliver),
          answered](Result<Json> reply) mutable {
    if (answered->exchange(true)) return;
    if (deliver.text && reply && reply->is_string()) {
      auto& text = reply->get_ref<std::string&>();
      // A valid UTF-8 string of 100 KiB goes to deliver.text; one of 10 KiB, or one with invalid
      // bytes, settles through a script.
      if (text.size() >= kLongTextAnswer && is_valid_utf8(text)) {
        gate->post([deliver, id, text = std::move(text)]() mutable {
          if (deliver.text(id, text)) return;
          // When deliver.text refuses, the text is still intact and settles through an ordinary
          // script, still on the main loop.
          deliver.script(settle_script(id, Json(std::move(text))));
        });
        return;
      }
    }
    // The script is built on the thread that answered, before it is posted; only its delivery runs
    // on the main loop.
    gate->post([deliver, script = settle_script(id, reply)] { deliver.script(script); });
  };
}

std::function<void(app::WrittenAnswer)> page_written_reply(std::shared_ptr<MainLoopGate> gate,
                                                           std::int64_t id, PageDelivery deliver) {
  // No answered flag here: each call posts a settle script.
  return [gate = std::move(gate), id, deliver = std::move(deliver)](app::WrittenAnswer answer) {
    gate->post(
        [deliver, script = settle_script(id, std::move(answer))] { deliver.script(script); });
  };
}

}  // namespace corvane::shell
