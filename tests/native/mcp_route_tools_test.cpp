// list_routes and search_routes through the endpoint, on a fixture database: selection, result
// shape, corrupted columns, failures and their log lines.
#include <gtest/gtest.h>

#include "../fixtures/mcp/fixture_db.hpp"
#include "../fixtures/mcp/running_server.hpp"
#include "test_support.hpp"

namespace corvane::testing {
namespace {

// Each test gets a fresh directory holding a fixture database with one project and four routes, a
// server reading that database and writing its log there, and an MCP client that has completed
// initialize before any tool call.
class McpRouteTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database file is written before the server starts, so the server opens an existing file.
    db_ = std::make_unique<FixtureDb>(temp_.path() / "corvane.db");
    shop_ = db_->add_project("shop", "/projects/shop", "http://127.0.0.1:8000");
    db_->add_route(shop_, "GET", "api/users", "users.index",
                   "App\\Http\\Controllers\\UserController@index", R"(["api","auth:sanctum"])");
    // The body field is stored with its keys in this order; the list test checks how they are
    // answered.
    db_->add_route(
        shop_, "POST", "api/users", "users.store", "App\\Http\\Controllers\\UserController@store",
        "[]", "[]",
        R"([{"name":"email","field_type":"string","required":true,"rules_raw":"required|email","source":"validated"}])");
    // Name and controller are left null here, to check that they come back as JSON null.
    db_->add_route(shop_, "GET", "api/users/{user}", std::nullopt, std::nullopt, "[]",
                   R"(["user"])");
    db_->add_route(shop_, "DELETE", "\u00e4rger/{id}", "\u00c4rger.destroy", "Closure", "[]",
                   R"(["id"])");
    server_ = std::make_unique<RunningServer>(temp_.path() / "corvane.db", log_path());
    client_ = std::make_unique<McpHttpClient>(server_->port());
    client_->initialize();
  }
  // Stopping the server here puts it ahead of client_, which member destruction would otherwise
  // destroy first.
  void TearDown() override { server_.reset(); }

  std::filesystem::path log_path() const { return temp_.path() / "corvane.log"; }
  // Reads the whole log file on each call. Tests note its size before a call and search only what
  // was appended after it.
  std::string log() const { return read_file(log_path()); }

  // The result text of a successful call, parsed; fails the test otherwise.
  Json result(const std::string& tool, const Json& arguments) {
    const Json answer = client_->call_tool(tool, arguments);
    EXPECT_TRUE(answer.contains("result")) << answer.dump();
    if (!answer.contains("result")) return Json();
    EXPECT_EQ(answer["result"]["isError"], false);
    // Assumes the first content item holds JSON text. .value() throws if it does not parse, which
    // fails the test.
    return parse_json(answer["result"]["content"][0]["text"].get<std::string>()).value();
  }
  // Produces "METHOD uri" strings in answer order, so comparisons also check the order.
  std::vector<std::string> uris(const Json& answer) {
    std::vector<std::string> out;
    for (const auto& route : answer["routes"])
      out.push_back(route["method"].get<std::string>() + " " + route["uri"].get<std::string>());
    return out;
  }

  TempDir temp_;
  std::unique_ptr<FixtureDb> db_;
  long long shop_ = 0;
  std::unique_ptr<RunningServer> server_;
  std::unique_ptr<McpHttpClient> client_;
};

// With a single project, no project_path is needed. The text is pretty-printed with two-space
// indents and keys in sorted order, which puts "total" last.
TEST_F(McpRouteTools, ListRoutesAnswersTheFullShapeAsPrettyText) {
  const Json answer = client_->call_tool("list_routes", Json::object());
  const std::string text = answer["result"]["content"][0]["text"];
  EXPECT_EQ(answer["result"]["content"][0]["type"], "text");
  const std::string expected_start =
      "{\n  \"project\": {\n    \"base_url\": \"http://127.0.0.1:8000\",\n    \"name\": \"shop\"\n"
      "  },\n  \"routes\": [\n    {\n      \"body_fields\": [],\n      \"controller\": "
      "\"App\\\\Http\\\\Controllers\\\\UserController@index\",\n      \"method\": \"GET\",\n"
      "      \"middleware\": [\n        \"api\",\n        \"auth:sanctum\"\n      ],\n"
      "      \"name\": \"users.index\",\n      \"parameters\": [],\n      \"uri\": \"api/users\"\n "
      "   },";
  EXPECT_EQ(text.substr(0, expected_start.size()), expected_start);
  // The last 16 characters are the comma, newline, two spaces, "\"total\"" (7), ": ", the digit, a
  // newline and "}".
  EXPECT_EQ(text.substr(text.size() - 16), ",\n  \"total\": 4\n}");
  const Json parsed = parse_json(text).value();
  EXPECT_EQ(uris(parsed),
            (std::vector<std::string>{"GET api/users", "POST api/users", "GET api/users/{user}",
                                      "DELETE \u00e4rger/{id}"}));
  // Stored as name, field_type, ...; answered in key order.
  EXPECT_EQ(
      parsed["routes"][1]["body_fields"][0].dump(),
      R"({"field_type":"string","name":"email","required":true,"rules_raw":"required|email","source":"validated"})");
  EXPECT_TRUE(parsed["routes"][2]["name"].is_null());
  EXPECT_EQ(log().find("WARN"), std::string::npos);
  // Arguments that are absent are logged as None.
  EXPECT_NE(log().find("[INFO] [mcp] list_routes called (project_path: None, method: None)\n"),
            std::string::npos);
}

// The method is not trimmed, so "GET " matches nothing. An empty string also filters out every
// route instead of meaning no filter.
TEST_F(McpRouteTools, ListRoutesFiltersByMethodIgnoringAsciiCaseOnly) {
  struct Case {
    std::optional<std::string> method;
    std::vector<std::string> routes;
  };
  const Case cases[] = {
      {"get", {"GET api/users", "GET api/users/{user}"}},
      {"gEt", {"GET api/users", "GET api/users/{user}"}},
      {"GET ", {}},
      {"", {}},
      {"PATCH", {}},
      {std::nullopt,
       {"GET api/users", "POST api/users", "GET api/users/{user}", "DELETE \u00e4rger/{id}"}},
  };
  for (const auto& c : cases) {
    Json arguments = Json::object();
    if (c.method) arguments["method"] = *c.method;
    const Json answer = result("list_routes", arguments);
    EXPECT_EQ(uris(answer), c.routes) << c.method.value_or("(none)");
    EXPECT_EQ(answer["total"], c.routes.size());
    EXPECT_EQ(answer["project"]["name"], "shop");
  }
}

TEST_F(McpRouteTools, CorruptedColumnsBecomeNullWithOneWarningEach) {
  db_->exec("DELETE FROM routes");
  // The arguments after the uri are name, controller, middleware, parameters and body_fields.
  // "[1]x" has trailing characters, "null" parses to JSON null, and "" ends before a value.
  db_->add_route(shop_, "GET", "broken", std::nullopt, std::nullopt, "[1]x", "null", "");
  // Trailing whitespace in "[]\n" still parses, and "{}" is answered as an object even though it
  // is not an array.
  db_->add_route(shop_, "GET", "object", "", std::nullopt, "[]\n", "{}", "[]");
  // A number the reader cannot hold spoils its column only, not the whole answer.
  db_->add_route(shop_, "GET", "zz/huge", std::nullopt, std::nullopt, "[1e400]");
  const Json answer = result("list_routes", Json::object());
  EXPECT_TRUE(answer["routes"][2]["middleware"].is_null());
  EXPECT_EQ(answer["routes"][2]["parameters"], Json::array());
  // Column 6 is just past "[1e400", where the overflow was found.
  EXPECT_NE(log().find("[WARN] [mcp] list_routes: corrupted JSON in 'middleware' for route "
                       "'zz/huge': number out of range at line 1 column 6\n"),
            std::string::npos);
  EXPECT_TRUE(answer["routes"][0]["middleware"].is_null());
  EXPECT_TRUE(answer["routes"][0]["parameters"].is_null());
  EXPECT_TRUE(answer["routes"][0]["body_fields"].is_null());
  EXPECT_EQ(answer["routes"][1]["middleware"], Json::array());
  // Only parsing is checked, not shape, so an object in the parameters column passes through
  // unchanged.
  EXPECT_EQ(answer["routes"][1]["parameters"], Json::object());
  EXPECT_EQ(answer["routes"][1]["name"], "");
  const std::string text = log();
  const auto middleware = text.find(
      "[WARN] [mcp] list_routes: corrupted JSON in 'middleware' for route 'broken': trailing "
      "characters");
  const auto body = text.find(
      "[WARN] [mcp] list_routes: corrupted JSON in 'body_fields' for route 'broken': EOF while "
      "parsing a value at line 1 column 0\n");
  EXPECT_NE(middleware, std::string::npos) << text;
  EXPECT_NE(body, std::string::npos) << text;
  // Within one route, the middleware column is reported before body_fields.
  EXPECT_LT(middleware, body);
  // A stored JSON null is a valid value, so the parameters column answers null without a warning.
  EXPECT_EQ(text.find("'parameters'"), std::string::npos);

  // The compact shape never looks at those columns.
  const auto before = log().size();
  // search_routes answers only controller, method, name and uri, so the broken columns are never
  // parsed and add no warning after the noted log size.
  const Json found = result("search_routes", {{"query", "broken"}});
  EXPECT_EQ(found["routes"][0].dump(),
            R"({"controller":null,"method":"GET","name":null,"uri":"broken"})");
  EXPECT_EQ(log().find("WARN", before), std::string::npos);
}

// The query is a substring match, not trimmed, so " users" finds nothing. An empty query matches
// every route, and a method filter narrows the matches further.
TEST_F(McpRouteTools, SearchMatchesUriThenNameThenControllerIgnoringCase) {
  struct Case {
    std::string query;
    std::optional<std::string> method;
    std::vector<std::string> routes;
  };
  const Case cases[] = {
      {"",
       std::nullopt,
       {"GET api/users", "POST api/users", "GET api/users/{user}", "DELETE \u00e4rger/{id}"}},
      {"API/USERS/{", std::nullopt, {"GET api/users/{user}"}},
      {"usercontroller@st", std::nullopt, {"POST api/users"}},
      {"users.", "post", {"POST api/users"}},
      {"USERS", "delete", {}},
      {" users", std::nullopt, {}},
      {"\u00c4RGER", std::nullopt, {"DELETE \u00e4rger/{id}"}},
      {"closure", std::nullopt, {"DELETE \u00e4rger/{id}"}},
      {"{user}", std::nullopt, {"GET api/users/{user}"}},
  };
  for (const auto& c : cases) {
    Json arguments = {{"query", c.query}};
    if (c.method) arguments["method"] = *c.method;
    const Json answer = result("search_routes", arguments);
    EXPECT_EQ(uris(answer), c.routes) << c.query;
    EXPECT_EQ(answer["total"], c.routes.size());
    for (const auto& route : answer["routes"]) EXPECT_EQ(route.size(), 4u);
  }
  // The call line quotes the query as a string and logs the absent arguments as None.
  EXPECT_NE(
      log().find(R"(search_routes called (query: "{user}", project_path: None, method: None))"),
      std::string::npos);
}

TEST_F(McpRouteTools, FailuresAnswerTheTextAndLogItWithTheToolPrefix) {
  // With a second project, a call without project_path can no longer pick one. Both errors list
  // the projects sorted by name, each with its path.
  db_->add_project("other", R"(C:\other)");
  struct Case {
    const char* tool;
    Json arguments;
    std::string error;
    std::string call_line;
  };
  const std::string list =
      "Multiple projects found. Specify project_path:\n  - other (C:\\other)\n  - shop "
      "(/projects/shop)";
  const Case cases[] = {
      {"list_routes", Json::object(), list,
       "list_routes called (project_path: None, method: None)"},
      {"search_routes",
       {{"query", "a\"b"}, {"project_path", "C:\\nope"}},
       "Project not found at 'C:\\nope'. Available projects:\n  - other (C:\\other)\n  - shop "
       "(/projects/shop)",
       R"(search_routes called (query: "a\"b", project_path: Some("C:\\nope"), method: None))"},
  };
  for (const auto& c : cases) {
    const auto before = log().size();
    const Json answer = client_->call_tool(c.tool, c.arguments);
    // Tool failures come back as a JSON-RPC error with code -32603, the standard internal error
    // code, and the message text.
    EXPECT_EQ(answer["error"], Json({{"code", -32603}, {"message", c.error}}));
    const std::string added = log().substr(before);
    const auto call = added.find("[INFO] [mcp] " + c.call_line + "\n");
    const auto failed =
        added.find(std::string("[ERROR] [mcp] ") + c.tool + " failed: " + c.error + "\n");
    EXPECT_NE(call, std::string::npos) << added;
    EXPECT_NE(failed, std::string::npos) << added;
    // The call line must be logged before the failure line.
    EXPECT_LT(call, failed);
  }
}

TEST_F(McpRouteTools, AProjectPathCannotForgeALogLine) {
  // The path carries a newline and a carriage return followed by text shaped like a log line's
  // prefix.
  const std::string forged = "/nope\n[2026-01-01T00:00:00.000Z] [INFO] [mcp] forged\r";
  const std::string answered =
      "Project not found at '" + forged + "'. Available projects:\n  - shop (/projects/shop)";
  for (const Json& arguments :
       {Json({{"project_path", forged}}), Json({{"project_path", forged}, {"query", "users"}})}) {
    const std::string tool = arguments.contains("query") ? "search_routes" : "list_routes";
    const auto before = log().size();
    const Json answer = client_->call_tool(tool, arguments);
    // The caller gets the text as it is; only the log line shows the escapes.
    EXPECT_EQ(answer["error"]["message"], answered) << tool;
    const std::string added = log().substr(before);
    // The log line writes the newline and carriage return as the two-character escapes \n and \r,
    // so no new line starts with the injected prefix.
    EXPECT_EQ(added.find("\n[2026-01-01T00:00:00.000Z]"), std::string::npos) << added;
    EXPECT_NE(added.find("[ERROR] [mcp] " + tool +
                         R"( failed: Project not found at '/nope\n[2026-01-01T00:00:00.000Z] )"
                         R"([INFO] [mcp] forged\r'. Available projects:)" +
                         "\n  - shop (/projects/shop)\n"),
              std::string::npos)
        << added;
  }
}

TEST_F(McpRouteTools, ARouteReadFailureIsLoggedAsADatabaseError) {
  // A one-byte blob in the name column makes the row unreadable as text. The error names column
  // index 4, and the log marks it as a database error rather than a tool failure.
  db_->exec("UPDATE routes SET name = X'35' WHERE method = 'POST'");
  const Json answer = client_->call_tool("search_routes", Json({{"query", "x"}}));
  EXPECT_EQ(answer["error"]["message"], "Invalid column type Blob at index: 4, name: name");
  EXPECT_NE(log().find("[ERROR] [mcp] search_routes db error: Invalid column type Blob"),
            std::string::npos);
}

TEST_F(McpRouteTools, AMissingDatabaseLogsOnlyTheCallLine) {
  // The fixture server is stopped so that only a server pointed at an empty directory answers.
  server_.reset();
  TempDir empty;
  RunningServer server(empty.path() / "corvane.db", empty.path() / "corvane.log");
  McpHttpClient client(server.port());
  client.initialize();
  const Json answer = client.call_tool("list_routes", Json::object());
  EXPECT_EQ(answer["error"]["message"], "Failed to open database: unable to open database file: " +
                                            (empty.path() / "corvane.db").string());
  const std::string text = read_file(empty.path() / "corvane.log");
  EXPECT_NE(text.find("list_routes called"), std::string::npos);
  // The open failure reaches the caller but adds no ERROR line to the log.
  EXPECT_EQ(text.find("ERROR"), std::string::npos);
  // The server does not create the database file when it is missing.
  EXPECT_FALSE(std::filesystem::exists(empty.path() / "corvane.db"));
}

}  // namespace
}  // namespace corvane::testing
