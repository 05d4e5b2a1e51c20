/*
 * Serves the HTTP side of the MCP JSON-RPC endpoint. post checks the content type and the body's
 * shape before parsing, then finds or creates the session. It answers each message through
 * answer_message and joins the replies into one HTTP answer. Sessions live in a map under mutex_,
 * each stamped from a counter on use so the least recently used is evicted when the map is full. A
 * new session is stored only once its initialize succeeded, and end_session removes one by id.
 */
#include "mcp_server/endpoint.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "mcp_server/json_text.hpp"
#include "mcp_server/unicode_text.hpp"
#include "support/random_hex.hpp"

namespace corvane::mcp {

namespace {

constexpr int kParseError = -32700;
constexpr std::size_t kMaxRequestNesting = 128;

// Builds a JSON-RPC error object; id is null when the request's own id cannot be used.
Json error_envelope(const Json& id, int code, std::string message) {
  Json envelope = Json::object();
  envelope["jsonrpc"] = "2.0";
  envelope["id"] = id;
  Json error = Json::object();
  error["code"] = code;
  error["message"] = std::move(message);
  envelope["error"] = std::move(error);
  return envelope;
}

HttpAnswer json_answer(int status, const Json& body) {
  return HttpAnswer{status, compact_text(body), {}};
}

HttpAnswer rpc_failure(int status, int code, std::string message) {
  return json_answer(status, error_envelope(nullptr, code, std::move(message)));
}

}  // namespace

struct McpEndpoint::Reply {
  std::string text;  // compact JSON
  bool succeeded = false;
  bool invalid_request = false;
  bool too_large = false;
};

namespace {

// invalid_request is set only for kInvalidRequest, so a lone reply of that kind becomes HTTP 400.
McpEndpoint::Reply error_reply(const Json& id, int code, std::string message) {
  return {compact_text(error_envelope(id, code, std::move(message))), false,
          code == kInvalidRequest};
}

// The cap is shown in whole MiB, rounded down: 1.5 MiB shows as 1.
McpEndpoint::Reply too_large_reply(const Json& id, std::size_t cap) {
  McpEndpoint::Reply reply = error_reply(
      id, kInternalError,
      fmt::format("Answer too large: the replies to one request may hold at most {} MiB",
                  cap / (1024 * 1024)));
  reply.too_large = true;
  return reply;
}

McpEndpoint::Reply envelope(const Json& id, RpcOutcome outcome) {
  if (!outcome) {
    RpcError error = std::move(outcome).failure();
    return error_reply(id, error.code, std::move(error.text));
  }
  RpcResult result = std::move(outcome).value();
  if (auto* value = std::get_if<Json>(&result)) {
    Json reply = Json::object();
    reply["jsonrpc"] = "2.0";
    reply["id"] = id;
    reply["result"] = std::move(*value);
    return {compact_text(reply), true};
  }
  // The members the value form would write go around the result as it was written; its writer
  // left room for them, so the text moves once within its own buffer.
  std::string text = std::move(std::get<WrittenJson>(result).text);
  // For id 7 and a written result {"a":1}, the text becomes
  // {"jsonrpc":"2.0","id":7,"result":{"a":1}}.
  text.insert(0, R"({"jsonrpc":"2.0","id":)" + compact_text(id) + R"(,"result":)");
  text += '}';
  return {std::move(text), true};
}

bool is_valid_id(const Json& id) {
  // Only strings and integers are usable ids; a fractional number, null, bool, array or object is
  // not.
  return id.is_string() || id.is_number_integer() || id.is_number_unsigned();
}

bool is_initialize(const Json& message) {
  // A notification has no id, so it cannot open a session even when its method is initialize.
  return message.is_object() && message.contains("id") &&
         message.value("method", Json()) == "initialize";
}

}  // namespace

namespace {

enum class Ipv6Loopback { Accepted, Refused };

// "host" or "host:port", matched whole, host one of the loopback names.
bool is_loopback_authority(std::string_view rest, Ipv6Loopback ipv6) {
  std::string_view host = rest;
  std::string_view port;
  // A bracketed host keeps its brackets so it can compare with "[::1]"; anything after "]" must be
  // a colon and a non-empty port.
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return false;
    host = rest.substr(0, close + 1);
    rest.remove_prefix(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (port.empty()) return false;
    }
  } else if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (port.empty()) return false;
  }
  // localhost matches in any letter case; the addresses must match exactly.
  if (!ascii_iequal(host, "localhost") && host != "127.0.0.1" &&
      !(ipv6 == Ipv6Loopback::Accepted && host == "[::1]")) {
    return false;
  }
  // Five digits at most keeps stoul far from overflow, and 65536 to 99999 still fail the last
  // check; an empty port is accepted.
  if (port.size() > 5) return false;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return port.empty() || std::stoul(std::string(port)) <= 65535;
}

}  // namespace

bool is_loopback_origin(std::string_view origin) {
  // The rest after the scheme is matched whole, so a path or a trailing slash after the authority
  // makes the origin fail.
  if (origin.size() > 7 && ascii_iequal(origin.substr(0, 7), "http://")) {
    return is_loopback_authority(origin.substr(7), Ipv6Loopback::Accepted);
  }
  if (origin.size() > 8 && ascii_iequal(origin.substr(0, 8), "https://")) {
    return is_loopback_authority(origin.substr(8), Ipv6Loopback::Accepted);
  }
  return false;
}

// The server binds 127.0.0.1 alone, so [::1] never reaches it.
bool is_listening_host(std::string_view host) {
  return is_loopback_authority(host, Ipv6Loopback::Refused);
}

bool is_json_media_type(std::string_view value) {
  // Parameters after ";" are ignored and spaces or tabs trimmed, so "Application/JSON ;
  // charset=utf-8" matches.
  const std::string_view essence = value.substr(0, value.find(';'));
  std::size_t begin = 0, end = essence.size();
  while (begin < end && (essence[begin] == ' ' || essence[begin] == '\t')) ++begin;
  while (end > begin && (essence[end - 1] == ' ' || essence[end - 1] == '\t')) --end;
  return ascii_iequal(essence.substr(begin, end - begin), "application/json");
}

HttpAnswer payload_too_large(std::size_t cap) {
  return rpc_failure(
      413, kInvalidRequest,
      fmt::format("Payload Too Large: the request body exceeds {} MiB", cap / (1024 * 1024)));
}

HttpAnswer no_long_body_turn() {
  return rpc_failure(503, kInternalError,
                     fmt::format("Service Unavailable: the server is reading {} other requests of "
                                 "{} KiB or more; send this one again later",
                                 McpEndpoint::kLongBodiesAtOnce, McpEndpoint::kLongBody / 1024));
}

HttpAnswer internal_error_answer() {
  return rpc_failure(500, kInternalError, "Internal error");
}

std::string new_session_id() {
  return random_hex(16);
}

McpEndpoint::McpEndpoint(McpHandlerFactory factory, std::size_t max_answer_bytes)
    : factory_(std::move(factory)), max_answer_bytes_(max_answer_bytes) {}

std::shared_ptr<McpEndpoint::Session> McpEndpoint::find_session(const std::string& id) {
  // Each lookup stamps the session with the next counter value under the lock, making it the most
  // recently used.
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return nullptr;
  found->second->last_used = ++clock_;
  return found->second;
}

std::string McpEndpoint::add_session(std::shared_ptr<Session> session) {
  std::lock_guard lock(mutex_);
  // When the map is full, a linear scan finds the smallest stamp, and that session is erased
  // before the new one goes in.
  if (sessions_.size() >= kMaxSessions) {
    auto oldest = sessions_.begin();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (it->second->last_used < oldest->second->last_used) oldest = it;
    }
    sessions_.erase(oldest);
  }
  std::string id = new_session_id();
  session->last_used = ++clock_;
  sessions_.emplace(id, std::move(session));
  return id;
}

std::optional<McpEndpoint::Reply> McpEndpoint::answer_message(const Json& message, Session& session,
                                                              std::size_t room) {
  // The checks run in a fixed order: object, version, method, method type, notification, id, then
  // params. Each failure answers Invalid Request, with the id only when it is usable.
  if (!message.is_object()) return error_reply(nullptr, kInvalidRequest, "Invalid Request");
  const Json id = message.contains("id") ? message["id"] : Json();
  const bool id_usable = message.contains("id") && is_valid_id(id);
  if (message.value("jsonrpc", Json()) != "2.0") {
    return error_reply(id_usable ? id : Json(), kInvalidRequest, "Invalid Request");
  }
  if (!message.contains("method")) {
    // A client's answer to a server request; we never send any, so it is taken and dropped.
    if (message.contains("id") && (message.contains("result") || message.contains("error"))) {
      return std::nullopt;
    }
    return error_reply(id_usable ? id : Json(), kInvalidRequest, "Invalid Request");
  }
  if (!message["method"].is_string()) {
    return error_reply(id_usable ? id : Json(), kInvalidRequest, "Invalid Request");
  }
  // A well-formed notification gets no reply and is not dispatched.
  if (!message.contains("id")) return std::nullopt;  // a notification
  if (!id_usable) return error_reply(nullptr, kInvalidRequest, "Invalid Request");
  const std::string method = message["method"].get<std::string>();
  static const Json kNoParams = Json::object();
  const auto given = message.find("params");
  const Json& params = given != message.end() ? *given : kNoParams;
  if (!params.is_object() && !params.is_null()) {
    return error_reply(id, kInvalidParams, "Invalid params");
  }
  // No room left means earlier replies in the batch used the whole budget, so the method is not
  // run.
  if (room == 0) return too_large_reply(id, max_answer_bytes_);
  try {
    Reply reply;
    if (method == "initialize") {
      // Only initialize may write session.info, and under its lock; every other method gets a
      // throwaway SessionInfo.
      std::lock_guard lock(session.info_mutex);
      reply = envelope(id, session.handler->dispatch_mcp_request(method, params, session.info));
    } else {
      SessionInfo unused;
      reply = envelope(id, session.handler->dispatch_mcp_request(method, params, unused));
    }
    // The reply is built in full before its size is checked, so an oversized result is computed
    // and then replaced by an error.
    if (reply.text.size() > room) return too_large_reply(id, max_answer_bytes_);
    return reply;
  } catch (const std::exception& failure) {
    return error_reply(id, kInternalError, fmt::format("Internal error: {}", failure.what()));
  } catch (...) {
    return error_reply(id, kInternalError, "Internal error");
  }
}

HttpAnswer McpEndpoint::post(const std::optional<std::string>& session_id,
                             const std::optional<std::string>& content_type, std::string_view body,
                             LongBodyTurn turn) {
  if (!content_type || !is_json_media_type(*content_type)) {
    return rpc_failure(415, kInvalidRequest,
                       "Unsupported Media Type: Content-Type must be application/json");
  }
  // A body of kLongBody bytes or more takes a long-body turn unless the caller already holds one;
  // the turn is released right after parsing.
  if (body.size() >= kLongBody && !turn.held()) turn = long_body_turn();
  // Every bound holds before anything is parsed: the parse is what costs.
  const JsonShape shape = measure_json_shape(body);
  // Depth is checked first, so a deeply nested body is refused as a parse error before the batch
  // and token bounds are looked at.
  if (shape.depth > kMaxRequestNesting) {
    return rpc_failure(400, kParseError, "Parse error: nesting too deep");
  }
  if (shape.array_items && *shape.array_items > kMaxBatchItems) {
    return rpc_failure(
        400, kInvalidRequest,
        fmt::format("Invalid Request: a batch may hold at most {} messages", kMaxBatchItems));
  }
  if (shape.tokens > kMaxRequestTokens) {
    return rpc_failure(413, kInvalidRequest,
                       fmt::format("Payload Too Large: a request may hold at most {} JSON tokens",
                                   kMaxRequestTokens));
  }
  std::optional<Json> read = read_request_json(body);
  // Released whether or not the parse succeeded, since the costly step is over.
  turn.release();
  if (!read) return rpc_failure(400, kParseError, "Parse error");
  const Json message = std::move(*read);
  const bool batch = message.is_array();
  // An empty batch gets one error object, not an empty array.
  if (batch && message.empty()) return rpc_failure(400, kInvalidRequest, "Invalid Request");

  std::shared_ptr<Session> session;
  std::optional<std::string> created;
  if (!session_id) {
    // Without a session header, only a single initialize request may come; its session is stored
    // only after its reply succeeds.
    if (batch || !is_initialize(message)) {
      return rpc_failure(400, kInvalidRequest, "Bad Request: Mcp-Session-Id header is required");
    }
    session = std::make_shared<Session>();
    session->handler = factory_();
  } else {
    session = find_session(*session_id);
    if (!session) return rpc_failure(404, kInvalidRequest, "Session not found");
  }

  std::vector<Reply> replies;
  std::vector<const Json*> messages;
  if (batch) {
    for (const auto& item : message) messages.push_back(&item);
  } else {
    messages.push_back(&message);
  }
  std::size_t used = 0;
  for (const Json* item : messages) {
    // The remaining budget is the cap minus what earlier replies used, and used never exceeds the
    // cap, so this cannot wrap.
    auto reply = answer_message(*item, *session, max_answer_bytes_ - used);
    if (!reply) continue;
    // Once one reply did not fit, the rest of the batch is not run.
    used = reply->too_large ? max_answer_bytes_
                            : std::min(max_answer_bytes_, used + reply->text.size() + 1);
    // The +1 counts the comma between batch entries. With a cap of 100, replies of 30 and 40 bytes
    // leave used at 31 and then 72.
    replies.push_back(std::move(*reply));
  }
  if (!session_id) {
    // The first reply is the initialize reply; if it failed, the new session is never stored and
    // goes away with its shared pointer.
    if (!replies.empty() && replies.front().succeeded) created = add_session(session);
  }
  // Only notifications or client answers came, so the answer is 202 with no body.
  if (replies.empty()) return HttpAnswer{202, {}, {}};
  HttpAnswer answer;
  // A batch answer keeps HttpAnswer's default status whatever its replies hold; only a single
  // reply can turn into a 400.
  if (batch) {
    answer.body = "[";
    for (std::size_t i = 0; i < replies.size(); ++i) {
      if (i > 0) answer.body += ',';
      answer.body += replies[i].text;
    }
    answer.body += ']';
  } else {
    answer.status = replies.front().invalid_request ? 400 : 200;
    answer.body = std::move(replies.front().text);
  }
  // Set only when this request created and stored a session.
  if (created) answer.headers.emplace_back(std::string(kSessionHeader), *created);
  return answer;
}

HttpAnswer McpEndpoint::end_session(const std::optional<std::string>& session_id) {
  if (!session_id) {
    return rpc_failure(400, kInvalidRequest, "Bad Request: Mcp-Session-Id header is required");
  }
  std::lock_guard lock(mutex_);
  // An unknown id erases nothing and is answered 404; a request still holding the session's shared
  // pointer keeps it alive until it finishes.
  if (sessions_.erase(*session_id) == 0)
    return rpc_failure(404, kInvalidRequest, "Session not found");
  return HttpAnswer{200, {}, {}};
}

}  // namespace corvane::mcp
