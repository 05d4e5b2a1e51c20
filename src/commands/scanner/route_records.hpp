// The records of a route scan: the route list Artisan prints (in), the scanned routes with
// their body fields (out), and the small transformations between them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::scanner {

// One element of `route:list --json`.
struct ArtisanRoute {
  std::string method;
  std::string uri;
  std::optional<std::string> name;
  std::optional<std::string> action;
  std::optional<std::vector<std::string>> middleware;
  std::optional<std::string> path;
};

struct BodyField {
  std::string name;
  std::string field_type;
  bool required = false;
  std::string rules_raw;
  std::string source;

  bool operator==(const BodyField&) const = default;
};

struct ScannedRoute {
  std::string method;
  std::string uri;
  std::optional<std::string> name;
  std::optional<std::string> controller;
  std::vector<std::string> middleware;
  std::vector<std::string> parameters;
  std::vector<BodyField> body_fields;
};

struct ScanResult {
  std::vector<ScannedRoute> routes;
  std::vector<std::string> errors;
};

// The whole text must be one JSON array of route objects. Unknown keys are skipped; a null
// optional field is absent. Failures name the field and where in the text it went wrong.
Result<std::vector<ArtisanRoute>> read_route_list(std::string_view text);

// Drops the framework's fallback, view and redirect routes, keeping the order of the rest.
void filter_artisan_routes(std::vector<ArtisanRoute>& routes);

// The methods that get a record each: every "|"-separated piece except "HEAD".
std::vector<std::string_view> split_route_methods(std::string_view method);

// The placeholder names of a URI, in order, repeats kept.
std::vector<std::string> extract_route_parameters(std::string_view uri);

// The scan's answer as the page receives it, written record by record as the scan makes them:
// the compact text of serialize_scan_result with every character past ASCII escaped.
class ScanAnswerText {
 public:
  ScanAnswerText();
  void add(const ScannedRoute& route);
  std::string finish(const std::vector<std::string>& errors) &&;

 private:
  std::string out_;
  bool first_ = true;
};

Json to_json(const BodyField& field);
Json to_json(const ScannedRoute& route);
Json serialize_scan_result(const ScanResult& result);

}  // namespace corvane::scanner
