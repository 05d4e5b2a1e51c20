// The program's side of each MCP session: server information, the tool list, and dispatch of
// every request method to its answer or protocol error.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "mcp_server/tool_answer.hpp"
#include "mcp_server/tools/catalogue.hpp"
#include "support/credential_store.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::mcp {

class HttpClient;

inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr const char* kProtocolVersion = "2025-03-26";

struct RpcError {
  int code;
  std::string text;  // the error's message
};

// A JSON-RPC result as a value, or already written: a tool's answer, which can run to megabytes,
// is written once in its final form.
using RpcResult = std::variant<Json, WrittenJson>;

// A JSON-RPC result, or an error without data.
struct RpcOutcome : Result<RpcResult, RpcError> {
  using Result::Result;
  RpcOutcome(Json value) : Result(RpcResult(std::move(value))) {}
  RpcOutcome(WrittenJson written) : Result(RpcResult(std::move(written))) {}
};

// What the tool bodies reach outside the database; tests put fakes here.
struct ToolServices {
  std::shared_ptr<CredentialStore> credentials;  // null: no secret can be resolved
  std::shared_ptr<HttpClient> http;              // null: the process-wide client
};

class McpRouteHandler;

// The call's arguments object, or null for a call without one; read in place, never copied (a
// call's arguments may run to megabytes).
using ToolCallEntry = std::function<RpcOutcome(const McpRouteHandler&, const Json* arguments)>;

struct ToolRoute {
  ToolRecord record;
  ToolCallEntry call;
};

// Each catalogue record with the body of its name. A record that no body names answers every
// call with an internal error that says so; a body that no record names is never reached.
std::unordered_map<std::string, ToolRoute> pair_tool_routes(
    std::vector<ToolRecord> records, std::vector<std::pair<std::string, ToolCallEntry>> bodies);

// Per-session state the protocol layer keeps for the handler.
struct SessionInfo {
  std::optional<Json> client_params;
};

class McpRouteHandler {
 public:
  McpRouteHandler(std::filesystem::path db_path, std::filesystem::path log_path,
                  ToolServices services = {});

  static Json get_info();
  std::vector<Json> list_tool_records() const;
  std::optional<ToolRecord> find_tool_record(const std::string& name) const;
  RpcOutcome route_tool_call(const std::string& name, const Json* arguments) const;
  RpcOutcome dispatch_mcp_request(const std::string& method, const Json& params,
                                  SessionInfo& session) const;

  const std::filesystem::path& db_path() const { return db_path_; }
  const std::filesystem::path& log_path() const { return log_path_; }
  const ToolServices& services() const { return services_; }

 private:
  std::filesystem::path db_path_;
  std::filesystem::path log_path_;
  std::unordered_map<std::string, ToolRoute> tool_router_;
  ToolServices services_;
};

// Builds one handler per session from copies of the two paths.
using McpHandlerFactory = std::function<std::unique_ptr<McpRouteHandler>()>;
McpHandlerFactory make_mcp_handler(std::filesystem::path db_path, std::filesystem::path log_path,
                                   ToolServices services = {});

}  // namespace corvane::mcp
