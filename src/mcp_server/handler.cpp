/*
 * Builds the per-session request handler and answers each JSON-RPC method by name. At construction
 * the tool catalogue is paired by name with the tool bodies into a router, which is not changed
 * afterwards. On tools/call, the name and the shape of the arguments are checked first, then the
 * router finds the tool's adapter. The adapter parses the arguments into the tool's parameter
 * record and only then runs the body. Parameter failures become invalid-params errors and body
 * failures become internal errors. Per-session data lives only in the SessionInfo the caller
 * passes in, and initialize is the one method that writes to it.
 */
#include "mcp_server/handler.hpp"

#include <algorithm>
#include <type_traits>

#include "mcp_server/tools/arguments.hpp"
#include "mcp_server/tools/tool_bodies.hpp"
#include "support/app_data_dir.hpp"

namespace corvane::mcp {

namespace {

constexpr const char* kInstructions =
    "Corvane MCP server \u2014 query Laravel routes and send HTTP requests. Use list_routes to "
    "discover endpoints, search_routes to find specific routes, and send_request to execute "
    "HTTP requests.";

// Reads the arguments into the tool's record, then runs the body; a refused record never
// reaches the body, so it leaves no log line. A body answers its text, or its answer already
// written around the text.
template <class Params, class Answer>
ToolCallEntry tool_adapter(Result<Answer> (*body)(const McpRouteHandler&, const Params&)) {
  // The lambda captures only the function pointer, so every route built from the same body shares
  // no state between calls.
  return [body](const McpRouteHandler& handler, const Json* arguments) -> RpcOutcome {
    // A call without arguments is parsed exactly as if it had sent an empty object, so a record
    // whose fields are all optional accepts both forms.
    static const Json kNoArguments = Json::object();
    auto params = Params::from_arguments(arguments ? *arguments : kNoArguments);
    if (!params) {
      return RpcError{kInvalidParams, "failed to deserialize parameters: " + params.error()};
    }
    auto answer = body(handler, *params);
    if (!answer) return RpcError{kInternalError, answer.error()};
    // Chosen at compile time: bodies that already wrote their final answer pass it through
    // untouched, and the others have their text wrapped by tool_answer.
    if constexpr (std::is_same_v<Answer, WrittenJson>) {
      return std::move(answer).value();
    } else {
      return tool_answer(*answer);
    }
  };
}

// The body of each tool, under the name of its catalogue record.
std::vector<std::pair<std::string, ToolCallEntry>> tool_bodies() {
  // Each name here must equal a catalogue record's name. A misspelled name is never called, and
  // its record answers with the "has no body" error instead.
  return {{"list_routes", tool_adapter<ListRoutesParams>(list_routes_body)},
          {"search_routes", tool_adapter<SearchRoutesParams>(search_routes_body)},
          {"send_request", tool_adapter<SendRequestParams>(send_request_body)}};
}

// Builds a result whose single key holds an empty array, for the list methods that this server has
// nothing to list for.
Json empty_list(const char* key) {
  Json result = Json::object();
  result[key] = Json::array();
  return result;
}

}  // namespace

// The router is built once per handler, so a tool's route costs one hash lookup per call instead
// of a search through the catalogue.
McpRouteHandler::McpRouteHandler(std::filesystem::path db_path, std::filesystem::path log_path,
                                 ToolServices services)
    : db_path_(std::move(db_path)),
      log_path_(std::move(log_path)),
      tool_router_(pair_tool_routes(tool_catalogue(), tool_bodies())),
      services_(std::move(services)) {}

std::unordered_map<std::string, ToolRoute> pair_tool_routes(
    std::vector<ToolRecord> records, std::vector<std::pair<std::string, ToolCallEntry>> bodies) {
  std::unordered_map<std::string, ToolRoute> routes;
  for (auto& record : records) {
    // A linear search over the bodies for each record. With three tools this stays cheap, and when
    // two bodies share a name the first one wins.
    auto body = std::find_if(bodies.begin(), bodies.end(),
                             [&](const auto& named) { return named.first == record.name; });
    ToolCallEntry call;
    if (body != bodies.end()) {
      call = std::move(body->second);
    } else {
      call = [name = record.name](const McpRouteHandler&, const Json*) -> RpcOutcome {
        return RpcError{kInternalError, "the tool " + name + " has no body"};
      };
    }
    // The key is copied before the record is moved into the route, so the move cannot leave the
    // key empty. If two records share a name, emplace keeps the first and drops the later one.
    std::string name = record.name;
    routes.emplace(std::move(name), ToolRoute{std::move(record), std::move(call)});
  }
  return routes;
}

Json McpRouteHandler::get_info() {
  Json info = Json::object();
  info["protocolVersion"] = kProtocolVersion;
  info["capabilities"] = Json{{"tools", Json::object()}};
  info["serverInfo"] =
      Json{{"name", std::string(kProductName)}, {"version", std::string(kAppVersion)}};
  info["instructions"] = kInstructions;
  return info;
}

std::vector<Json> McpRouteHandler::list_tool_records() const {
  std::vector<const ToolRecord*> records;
  for (const auto& [name, route] : tool_router_) records.push_back(&route.record);
  // The router's hash order is unspecified, so the records are sorted by name to give tools/list a
  // stable order. Sorting pointers avoids copying the records.
  std::sort(records.begin(), records.end(),
            [](const ToolRecord* a, const ToolRecord* b) { return a->name < b->name; });
  std::vector<Json> listed;
  listed.reserve(records.size());
  for (const auto* record : records) listed.push_back(tool_record_json(*record));
  return listed;
}

std::optional<ToolRecord> McpRouteHandler::find_tool_record(const std::string& name) const {
  auto found = tool_router_.find(name);
  if (found == tool_router_.end()) return std::nullopt;
  return found->second.record;
}

RpcOutcome McpRouteHandler::route_tool_call(const std::string& name, const Json* arguments) const {
  auto found = tool_router_.find(name);
  if (found == tool_router_.end()) return RpcError{kInvalidParams, "tool not found"};
  return found->second.call(*this, arguments);
}

RpcOutcome McpRouteHandler::dispatch_mcp_request(const std::string& method, const Json& params,
                                                 SessionInfo& session) const {
  if (method == "initialize") {
    Json info = get_info();
    if (params.is_object()) {
      // Versions are date strings, so comparing them as text orders them by date. For example, a
      // client asking "2024-11-05" gets that version echoed back. A newer or non-string request
      // gets the server's own version.
      auto asked = params.find("protocolVersion");
      if (asked != params.end() && asked->is_string() &&
          asked->get<std::string>() < std::string(kProtocolVersion)) {
        info["protocolVersion"] = *asked;
      }
      // Only the first initialize of a session records the client's parameters; any later ones
      // leave them as they were.
      if (!session.client_params) session.client_params = params;
    }
    return info;
  }
  if (method == "ping") return Json::object();
  if (method == "tools/list") {
    Json result = Json::object();
    result["tools"] = list_tool_records();
    return result;
  }
  if (method == "tools/call") {
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string()) {
      return RpcError{kInvalidParams, "invalid params: missing field `name`"};
    }
    const std::string name = params["name"].get<std::string>();
    const Json* arguments = nullptr;
    // An absent or null arguments field reaches the tool as a null pointer. Any other non-object
    // value is refused here, before the tool is looked up.
    if (auto found = params.find("arguments"); found != params.end() && !found->is_null()) {
      if (!found->is_object()) {
        return RpcError{kInvalidParams, "invalid params: `arguments` must be an object"};
      }
      arguments = &*found;
    }
    const bool has_task = params.contains("task") && !params["task"].is_null();
    // Task-based calls are refused before routing. A known tool gives invalid params, and an
    // unknown name gives an internal error rather than "tool not found".
    if (has_task) {
      if (find_tool_record(name)) {
        return RpcError{kInvalidParams, "Tool does not support task-based invocation"};
      }
      return RpcError{kInternalError, "Task processing not implemented"};
    }
    return route_tool_call(name, arguments);
  }
  if (method == "prompts/list") return empty_list("prompts");
  if (method == "resources/list") return empty_list("resources");
  if (method == "resources/templates/list") return empty_list("resourceTemplates");
  if (method == "completion/complete") {
    Json result = Json::object();
    result["completion"] = empty_list("values");
    return result;
  }
  // The error's text is the unknown method name itself.
  return RpcError{kMethodNotFound, method};
}

McpHandlerFactory make_mcp_handler(std::filesystem::path db_path, std::filesystem::path log_path,
                                   ToolServices services) {
  // The paths and services are captured by value and copied into each new handler. The services'
  // shared pointers are therefore shared by all sessions.
  return [db_path = std::move(db_path), log_path = std::move(log_path),
          services = std::move(services)] {
    return std::make_unique<McpRouteHandler>(db_path, log_path, services);
  };
}

}  // namespace corvane::mcp
