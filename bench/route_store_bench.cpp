// Route storing benchmark: the statements the page sends after a scan of N routes (the routes,
// the stale rows, the pruned settings, all in one "sql.batch" call) are run through the page's
// SQL store on a fresh database, the call's JSON text parsed first as the bridge does. It prints
// the time of a first scan, of a second scan of the same routes (every route id must stay), and,
// for comparison, the old way of one upsert and one read per route, each its own commit.
//
// Usage: route_store_bench [routes]   (default 5000)
#include <fmt/format.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "shell/sql/sql_store.hpp"
#include "support/json.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using corvane::Json;
using corvane::Result;
using corvane::shell::SqlStore;

constexpr const char* kDb = "sqlite:corvane.db";
constexpr double kGoalMs = 1000.0;

// The page's statements (ui/src/db/index.ts), word for word.
constexpr const char* kUpsert =
    "INSERT INTO routes (project_id, method, uri, name, controller, middleware, parameters, "
    "body_fields) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT(project_id, method, uri) DO "
    "UPDATE SET name = $4, controller = $5, middleware = $6, parameters = $7, body_fields = $8, "
    "updated_at = CURRENT_TIMESTAMP";
constexpr const char* kStale =
    "project_id = $1 AND method || ':' || uri NOT IN (SELECT value FROM json_each($2))";
constexpr const char* kSettings =
    "UPDATE projects SET settings = $1, updated_at = CURRENT_TIMESTAMP WHERE id = $2";

Result<Json> wait(const std::function<void(SqlStore::Done)>& start) {
  std::promise<Result<Json>> answer;
  auto future = answer.get_future();
  start([&answer](Result<Json> result) { answer.set_value(std::move(result)); });
  return future.get();
}

Json must(Result<Json> result, const char* what) {
  if (!result) {
    fmt::print(stderr, "{}: {}\n", what, result.error());
    std::exit(1);
  }
  return std::move(*result);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A route as a scan of a real application reports it: middleware, a path parameter and a
// handful of body fields.
Json route_row(int index) {
  const std::string uri = fmt::format("api/resource{}/{{id}}/items", index);
  Json body = Json::array();
  for (int field = 0; field < 6; ++field) {
    body.push_back({{"name", fmt::format("field_{}", field)},
                    {"field_type", "string"},
                    {"required", field % 2 == 0},
                    {"rules_raw", "required|string|max:255"},
                    {"source", "validated"}});
  }
  return Json::array({1, index % 3 == 0 ? "POST" : "GET", uri,
                      fmt::format("resource{}.items", index),
                      fmt::format("App\\Http\\Controllers\\Resource{}Controller@items", index),
                      Json::array({"api", "auth:sanctum"}).dump(),
                      Json::array({{{"name", "id"}, {"required", true}}}).dump(), body.dump()});
}

// The "sql.batch" message text of one scan, as the page posts it.
std::string batch_message(int routes) {
  Json rows = Json::array();
  Json keys = Json::array();
  for (int i = 0; i < routes; ++i) {
    Json row = route_row(i);
    keys.push_back(fmt::format("{}:{}", row[1].get<std::string>(), row[2].get<std::string>()));
    rows.push_back(std::move(row));
  }
  const Json stale_values = Json::array({1, keys.dump()});
  Json statements = Json::array();
  statements.push_back({{"query", kUpsert}, {"rows", std::move(rows)}});
  statements.push_back({{"query", "SELECT COUNT(*) AS total FROM routes WHERE project_id = $1"},
                        {"values", Json::array({1})}});
  statements.push_back(
      {{"query",
        fmt::format("DELETE FROM saved_requests WHERE route_id IN (SELECT id FROM routes WHERE {})",
                    kStale)},
       {"values", stale_values}});
  statements.push_back(
      {{"query", fmt::format("DELETE FROM routes WHERE {}", kStale)}, {"values", stale_values}});
  statements.push_back(
      {{"query", kSettings}, {"values", Json::array({R"({"excluded_routes":[]})", 1})}});
  return Json{{"db", kDb}, {"statements", std::move(statements)}}.dump();
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Parse, store, then read the routes back as the page does after storing.
double store_scan(SqlStore& store, const std::string& message, int routes) {
  const auto start = Clock::now();
  Json call = corvane::parse_json(message).value();
  Json statements = std::move(call["statements"]);
  must(wait([&](SqlStore::Done done) { store.batch(kDb, std::move(statements), std::move(done)); }),
       "batch");
  Json stored =
      must(wait([&](SqlStore::Done done) {
             store.select(kDb, "SELECT * FROM routes WHERE project_id = $1 ORDER BY uri, method",
                          Json::array({1}), std::move(done));
           }),
           "select");
  const double elapsed = ms_since(start);
  if (static_cast<int>(stored.size()) != routes) {
    fmt::print(stderr, "stored {} routes of {}\n", stored.size(), routes);
    std::exit(1);
  }
  return elapsed;
}

Json route_ids(SqlStore& store) {
  return must(wait([&](SqlStore::Done done) {
                store.select(kDb, "SELECT id, method, uri FROM routes ORDER BY id", Json::array(),
                             std::move(done));
              }),
              "ids");
}

double one_call_per_row(SqlStore& store, int routes) {
  const auto start = Clock::now();
  for (int i = 0; i < routes; ++i) {
    Json row = route_row(i);
    row[0] = 2;
    const Json key = Json::array({2, row[1], row[2]});
    must(wait([&](SqlStore::Done done) { store.execute(kDb, kUpsert, row, std::move(done)); }),
         "upsert");
    must(wait([&](SqlStore::Done done) {
           store.select(kDb,
                        "SELECT id FROM routes WHERE project_id = $1 AND method = $2 AND uri = $3",
                        key, std::move(done));
         }),
         "read id");
  }
  return ms_since(start);
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): an escaping exception ends the tool with its text
int main(int argc, char** argv) {
  const int routes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
  char pattern[] = "/tmp/corvane-route-store-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path dir = pattern;
  {
    SqlStore store(dir);
    must(wait([&](SqlStore::Done done) { store.load(kDb, std::move(done)); }), "load");
    const std::string schema =
        read_file(fs::path(CORVANE_SOURCE_DIR) / "tests/fixtures/mcp/schema.sql");
    std::istringstream lines(schema);
    std::string statement, line;
    while (std::getline(lines, line)) {
      if (line.rfind("--", 0) == 0) continue;
      statement += line + "\n";
      if (line.empty() || line.back() != ';') continue;
      must(wait([&](SqlStore::Done done) { store.execute(kDb, statement, {}, std::move(done)); }),
           "schema");
      statement.clear();
    }
    for (int id : {1, 2}) {
      must(wait([&](SqlStore::Done done) {
             store.execute(kDb, "INSERT INTO projects (id, name, path) VALUES ($1, $2, $2)",
                           Json::array({id, fmt::format("/srv/p{}", id)}), std::move(done));
           }),
           "project");
    }

    const std::string message = batch_message(routes);
    const double first = store_scan(store, message, routes);
    const Json ids = route_ids(store);
    const double second = store_scan(store, message, routes);
    const bool ids_kept = route_ids(store) == ids;
    const int old_routes = std::min(routes, 500);
    const double old_way = one_call_per_row(store, old_routes);

    fmt::print("storing {} routes after the scan answers ({:.1f} MB message), goal <= {:.0f} ms\n",
               routes, static_cast<double>(message.size()) / 1e6, kGoalMs);
    fmt::print("  first scan:  {:8.1f} ms  {}\n", first, first <= kGoalMs ? "ok" : "OVER GOAL");
    fmt::print("  second scan: {:8.1f} ms  {}, route ids {}\n", second,
               second <= kGoalMs ? "ok" : "OVER GOAL", ids_kept ? "kept" : "CHANGED");
    fmt::print(
        "  one call and commit per route (before): {:.1f} ms for {} routes, {:.0f} ms per "
        "{} routes\n",
        old_way, old_routes, old_way / old_routes * routes, routes);
  }
  fs::remove_all(dir);
  return 0;
}
