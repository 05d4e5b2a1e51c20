// The three tools the endpoint offers: names, descriptions and the input schemas that describe
// their argument records, each schema built once per thread and shared.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace corvane::mcp {

struct ToolRecord {
  std::string name;
  std::string description;
  std::shared_ptr<const Json> input_schema;
};

enum class ArgumentRecord { ListRoutes, SearchRoutes, SendRequest };

std::shared_ptr<const Json> tool_input_schema(ArgumentRecord record);

// The catalogue in registration order: list_routes, search_routes, send_request.
std::vector<ToolRecord> tool_catalogue();

// The protocol's tool object: name, description, inputSchema.
Json tool_record_json(const ToolRecord& record);

}  // namespace corvane::mcp
