#include "mcp_server/tools/catalogue.hpp"

#include <map>

namespace corvane::mcp {

namespace {

constexpr const char* kMetaSchema = "https://json-schema.org/draft/2020-12/schema";

enum class Kind { Text, OptionalText, OptionalMap, AnyValue };

struct Property {
  const char* name;
  Kind kind;
  const char* description;
};

Json property_schema(const Property& property) {
  Json schema = Json::object();
  switch (property.kind) {
    case Kind::Text:
      schema["description"] = property.description;
      schema["type"] = "string";
      break;
    case Kind::OptionalText:
      schema["description"] = property.description;
      schema["type"] = Json::array({"string", "null"});
      break;
    case Kind::OptionalMap:
      schema["additionalProperties"] = Json{{"type", "string"}};
      schema["description"] = property.description;
      schema["type"] = Json::array({"object", "null"});
      break;
    case Kind::AnyValue:
      schema["description"] = property.description;
      break;
  }
  return schema;
}

// `properties` listed in declaration order; written sorted by name.
Json build_schema(const char* title, std::vector<Property> properties) {
  Json required = Json::array();
  for (const auto& property : properties) {
    if (property.kind == Kind::Text) required.push_back(property.name);
  }
  std::sort(properties.begin(), properties.end(),
            [](const Property& a, const Property& b) { return std::string(a.name) < b.name; });
  Json schema = Json::object();
  schema["$schema"] = kMetaSchema;
  Json members = Json::object();
  for (const auto& property : properties) members[property.name] = property_schema(property);
  schema["properties"] = std::move(members);
  if (!required.empty()) schema["required"] = std::move(required);
  schema["title"] = title;
  schema["type"] = "object";
  return schema;
}

Json build_schema(ArgumentRecord record) {
  switch (record) {
    case ArgumentRecord::ListRoutes:
      return build_schema(
          "ListRoutesParams",
          {{"project_path", Kind::OptionalText,
            "Absolute path to the Laravel project directory. If omitted and only one project is "
            "open, it will be auto-selected."},
           {"method", Kind::OptionalText, "Filter by HTTP method: GET, POST, PUT, PATCH, DELETE"}});
    case ArgumentRecord::SearchRoutes:
      return build_schema(
          "SearchRoutesParams",
          {{"query", Kind::Text,
            "Search term \u2014 matches URI, route name, and controller (case-insensitive)"},
           {"project_path", Kind::OptionalText, "Absolute path to the Laravel project directory"},
           {"method", Kind::OptionalText, "Filter by HTTP method: GET, POST, PUT, PATCH, DELETE"}});
    case ArgumentRecord::SendRequest:
      return build_schema(
          "SendRequestParams",
          {{"method", Kind::Text, "HTTP method: GET, POST, PUT, PATCH, DELETE"},
           {"uri", Kind::Text, "Route URI (e.g., 'api/users/{user}')"},
           {"project_path", Kind::OptionalText, "Absolute path to the Laravel project directory"},
           {"parameters", Kind::OptionalMap, "Route parameters (e.g., {\"user\": \"1\"})"},
           {"body", Kind::AnyValue, "Request body for POST/PUT/PATCH (JSON object)"},
           {"query", Kind::OptionalMap, "Query string parameters (e.g., {\"page\": \"1\"})"},
           {"headers", Kind::OptionalMap, "Custom HTTP headers (override defaults)"},
           {"environment", Kind::OptionalText,
            "Live Request environment name (default: 'Local')"}});
  }
  return Json::object();
}

}  // namespace

std::shared_ptr<const Json> tool_input_schema(ArgumentRecord record) {
  thread_local std::map<ArgumentRecord, std::shared_ptr<const Json>> cache;
  auto& slot = cache[record];
  if (!slot) slot = std::make_shared<const Json>(build_schema(record));
  return slot;
}

std::vector<ToolRecord> tool_catalogue() {
  return {
      {"list_routes",
       "List all routes in a Laravel project. Returns route method, URI, name, controller, "
       "middleware, parameters, and body fields.",
       tool_input_schema(ArgumentRecord::ListRoutes)},
      {"search_routes",
       "Search routes by URI, route name, or controller name. Case-insensitive matching.",
       tool_input_schema(ArgumentRecord::SearchRoutes)},
      {"send_request",
       "Send an HTTP request to a Laravel route. Resolves base URL, injects auth headers, and "
       "replaces route parameters.",
       tool_input_schema(ArgumentRecord::SendRequest)},
  };
}

Json tool_record_json(const ToolRecord& record) {
  Json tool = Json::object();
  tool["name"] = record.name;
  tool["description"] = record.description;
  tool["inputSchema"] = *record.input_schema;
  return tool;
}

}  // namespace corvane::mcp
