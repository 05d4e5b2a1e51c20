// The analysis of a project written the ways real applications write Laravel code: a PSR-4
// prefix with a list of folders, form requests imported under aliases and with a leading
// backslash, modern signatures, one-line arrays, comments and variables holding the rules.
#include <gtest/gtest.h>

#include "analysis_fixture.hpp"
#include "commands/scanner/route_analysis.hpp"

namespace corvane::scanner {
namespace {

struct Expected {
  const char* name;
  const char* rules;
  bool required;
  const char* type;
  const char* source;
};

std::vector<std::string> described(const std::vector<BodyField>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) {
    out.push_back(f.name + " [" + f.rules_raw + "] " + (f.required ? "required " : "optional ") +
                  f.field_type + " " + f.source);
  }
  return out;
}

std::vector<std::string> described(const std::vector<Expected>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) {
    out.push_back(std::string(f.name) + " [" + f.rules + "] " +
                  (f.required ? "required " : "optional ") + f.type + " " + f.source);
  }
  return out;
}

TEST(AnalysisShapes, EveryValidatedFieldWithItsOwnRules) {
  const auto project = testing::source_dir() / "tests/fixtures/shapes-app";
  std::vector<std::string> warnings;
  AnalysisContext context;
  context.project_path = project.string();
  context.psr4 = read_psr4_map(testing::read_file(project / "composer.json"));
  context.closure_scanning = true;
  context.warnings = &warnings;

  const std::vector<Expected> item_fields = {
      {"type", "required|string|in:product,service", true, "string", "validated"},
      {"name", "required|string", true, "string", "validated"},
      {"sale_price", "required|amount", true, "string", "validated"},
      {"category_id", "nullable|integer", false, "integer", "validated"},
      {"enabled", "integer|boolean", false, "integer", "validated"},
  };
  const std::string items = "App\\Http\\Controllers\\ItemController@";
  const struct {
    std::string action;
    std::optional<std::string> path;  // a closure's location
    std::vector<Expected> fields;
  } cases[] = {
      {items + "store", std::nullopt, item_fields},
      {items + "settings", std::nullopt, {{"key", "required|string", true, "string", "validated"}}},
      {items + "import",
       std::nullopt,
       {{"import", "required|file|mimes:csv,xlsx", true, "file", "validated"},
        {"dry_run", "boolean", false, "boolean", "validated"}}},
      {items + "update",
       std::nullopt,
       {{"status", "required|open|closed", true, "string", "validated"},
        {"name", "required|string", true, "string", "validated"}}},
      {items + "export",
       std::nullopt,
       {{"type", "in:csv", false, "string", "validated"},
        {"accounts", "min:1", false, "string", "validated"},
        {"start", "date", false, "date", "validated"}}},
      {items + "search",
       std::nullopt,
       {{"q", "required|string", true, "string", "validated"},
        {"page", "nullable|integer", false, "integer", "validated"}}},
      {"Closure", "routes/web.php:6", item_fields},
  };
  for (const auto& c : cases) {
    ArtisanRoute route;
    route.method = "POST";
    route.uri = "shapes";
    route.action = c.action;
    route.path = c.path;
    const auto prepared = prepare_route(context, route);
    ASSERT_TRUE(prepared) << c.action;
    EXPECT_EQ(described(record_body_fields(context, *prepared, route)), described(c.fields))
        << c.action;
  }
  EXPECT_EQ(warnings, std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane::scanner
