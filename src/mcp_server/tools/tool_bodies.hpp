// The bodies of the three tools: each answers its result text, or its answer written whole, or its
// error text, which the adapters turn into the protocol's answer or a -32603 error.
#pragma once

#include <string>

#include "mcp_server/tool_answer.hpp"
#include "mcp_server/tools/arguments.hpp"
#include "support/result.hpp"

namespace corvane::mcp {

class McpRouteHandler;

Result<WrittenJson> list_routes_body(const McpRouteHandler& handler,
                                     const ListRoutesParams& params);
Result<WrittenJson> search_routes_body(const McpRouteHandler& handler,
                                       const SearchRoutesParams& params);
Result<std::string> send_request_body(const McpRouteHandler& handler,
                                      const SendRequestParams& params);

}  // namespace corvane::mcp
