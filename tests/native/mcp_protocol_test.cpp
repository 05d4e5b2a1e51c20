// The MCP endpoint through HTTP on 127.0.0.1: origins, content types, sessions, JSON-RPC
// framing, server information, the tool list and the dispatch answers.
#include <gtest/gtest.h>

#include "../fixtures/mcp/fixture_db.hpp"
#include "../fixtures/mcp/running_server.hpp"
#include "mcp_server/endpoint.hpp"
#include "mcp_server/handler.hpp"
#include "test_support.hpp"

namespace corvane::testing {
namespace {

// SetUp fills the fixture database first and then starts a server on the same database and log
// paths. TearDown stops the server before the database object and the temporary folder are
// destroyed.
class McpProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_unique<FixtureDb>(temp_.path() / "corvane.db");
    server_ =
        std::make_unique<RunningServer>(temp_.path() / "corvane.db", temp_.path() / "corvane.log");
  }
  void TearDown() override { server_.reset(); }

  // Returns a client that already holds a session from `initialize`, for requests that need a
  // session header to be accepted.
  McpHttpClient initialized() {
    McpHttpClient client = server_->client();
    client.initialize();
    return client;
  }

  TempDir temp_;
  std::unique_ptr<FixtureDb> db_;
  std::unique_ptr<RunningServer> server_;
};

// An initialize request with id 1. It is the one body that is accepted without a session header,
// so it serves as the probe for the header checks.
const char* const kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
    R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";

TEST_F(McpProtocol, OriginMustBeALoopbackOriginOnEveryPath) {
  struct Case {
    std::optional<std::string> origin;
    bool passes;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"http://localhost:5173", true},
      {"http://localhost", true},
      {"https://127.0.0.1:8443", true},
      {"http://[::1]:3000", true},
      {"null", false},
      {"http://localhost.evil.com", false},
      {"http://localhost@evil.com", false},
      {"http://evil.com", false},
      {"http://127.0.0.1.evil.com:80", false},
      {"ftp://localhost", false},
      {"http://localhost:5173/path", false},
      {"http://localhost:99999", false},
  };
  for (const auto& c : cases) {
    for (const std::string path : {"/mcp", "/other"}) {
      McpHttpClient client = server_->client();
      httplib::Headers headers;
      if (c.origin) headers.emplace("Origin", *c.origin);
      McpReply reply =
          path == "/mcp" ? client.post(kInitialize, headers) : client.send("GET", path, headers);
      if (c.passes) {
        EXPECT_EQ(reply.status, path == "/mcp" ? 200 : 404) << c.origin.value_or("(none)");
      } else {
        EXPECT_EQ(reply.status, 403) << *c.origin << " " << path;
      }
      // No origin, allowed or refused, ever gets a CORS allow header back.
      EXPECT_FALSE(reply.headers.count("Access-Control-Allow-Origin"));
    }
  }
}

// A page of any name can be made to resolve to 127.0.0.1; its requests carry that name as Host.
TEST_F(McpProtocol, HostMustNameTheLoopbackServerAndOriginMayComeOnce) {
  // The server's real port, so the passing Host values match exactly what a local client would
  // send.
  const std::string port = std::to_string(server_->port());
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    bool passes;
  };
  const Case cases[] = {
      {{{"Host", "127.0.0.1:" + port}}, true},
      {{{"Host", "localhost:" + port}}, true},
      {{{"Host", "LocalHost:" + port}}, true},
      {{{"Host", "127.0.0.1"}}, true},
      {{{"Host", "127.0.0.1:" + port}, {"Origin", "http://localhost:5173"}}, true},
      {{{"Host", "evil.example:" + port}}, false},
      {{{"Host", "localhost.evil.example:" + port}}, false},
      {{{"Host", "127.0.0.1.nip.example:" + port}}, false},
      {{{"Host", "[::1]:" + port}}, false},
      {{{"Host", "127.0.0.1:"}}, false},
      {{{"Host", "127.0.0.1:" + port + "@evil.example"}}, false},
      {{{"Host", ""}}, false},
      {{{"Host", "127.0.0.1:" + port}, {"Host", "evil.example"}}, false},
      {{{"Host", "127.0.0.1:" + port},
        {"Origin", "http://localhost:5173"},
        {"Origin", "http://evil.example"}},
       false},
      {{{"Host", "127.0.0.1:" + port},
        {"Origin", "http://localhost:5173"},
        {"Origin", "http://localhost:5173"}},
       false},
  };
  for (const auto& c : cases) {
    httplib::Headers headers(c.headers.begin(), c.headers.end());
    std::string label;
    for (const auto& [name, value] : c.headers) label += name + ": " + value + "; ";
    McpHttpClient client = server_->client();
    const McpReply reply = client.post(kInitialize, headers);
    EXPECT_EQ(reply.status, c.passes ? 200 : 403) << label;
    // A refused request never opens a session, so the session header comes back only when the
    // request passes.
    EXPECT_EQ(reply.headers.count("Mcp-Session-Id"), c.passes ? 1u : 0u) << label;
  }
}

TEST_F(McpProtocol, ABatchHoldsAtMostAFewDozenMessages) {
  McpHttpClient client = initialized();
  // Builds a batch of `count` pings with ids 0 to count-1. Each one is answered, so a passing
  // batch has exactly `count` replies.
  const auto pings = [](std::size_t count) {
    Json batch = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
      batch.push_back({{"jsonrpc", "2.0"}, {"id", i}, {"method", "ping"}});
    }
    return batch.dump();
  };
  // Exactly `cap` messages still pass, while one more fails with 400 and an Invalid Request error
  // whose id is null.
  const std::size_t cap = mcp::McpEndpoint::kMaxBatchItems;
  for (const std::size_t count : {std::size_t{1}, cap}) {
    const McpReply reply = client.post(pings(count));
    EXPECT_EQ(reply.status, 200) << count;
    EXPECT_EQ(reply.json().size(), count);
  }
  for (const std::size_t count : {cap + 1, std::size_t{100000}}) {
    const McpReply reply = client.post(pings(count));
    EXPECT_EQ(reply.status, 400) << count;
    EXPECT_EQ(reply.json(), Json({{"jsonrpc", "2.0"},
                                  {"id", nullptr},
                                  {"error",
                                   {{"code", -32600},
                                    {"message", "Invalid Request: a batch may hold at most " +
                                                    std::to_string(cap) + " messages"}}}}));
  }
}

// The replies of one POST are held together in memory before they are sent: past the bound a
// reply is an error of its own id, and what the batch asks after it is not run.
TEST(McpAnswerBound, RepliesPastTheBoundAreErrorsAndTheRestIsNotRun) {
  TempDir temp;
  const auto db_path = temp.path() / "corvane.db";
  const auto log_path = temp.path() / "corvane.log";
  {
    // The scope ends `db` before any endpoint is made, so the endpoints read a database that is
    // already fully written.
    FixtureDb db(db_path);
    const auto shop = db.add_project("shop", "/projects/shop", "http://127.0.0.1:8000");
    // Twenty routes make one list_routes reply longer than 1000 bytes, which the assertion below
    // checks.
    for (int i = 0; i < 20; ++i) {
      db.add_route(shop, "GET", "api/items/" + std::to_string(i), "items.show",
                   "App\\Http\\Controllers\\ItemController@show", "[]", "[]", "[]");
    }
  }
  const auto list_routes = [](int id) {
    return Json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", "list_routes"}, {"arguments", Json::object()}}}};
  };
  // Posts initialize without a session. The first header of the answer is taken as the session id,
  // or an empty string when the answer has no headers.
  const auto open_session = [&](mcp::McpEndpoint& endpoint) {
    const auto opened = endpoint.post(std::nullopt, "application/json", kInitialize);
    EXPECT_EQ(opened.status, 200) << opened.body;
    return opened.headers.empty() ? std::string() : opened.headers.front().second;
  };
  // Counts "list_routes called" lines in the log, which is how many times the tool body actually
  // ran.
  const auto runs = [&] {
    const std::string log = read_file(log_path);
    std::size_t count = 0;
    for (auto at = log.find("list_routes called"); at != std::string::npos;
         at = log.find("list_routes called", at + 1)) {
      ++count;
    }
    return count;
  };
  // An oversized reply becomes internal error -32603 with a fixed message prefix. The reply keeps
  // its request's id.
  const auto too_large = [](const Json& reply) {
    return reply.contains("error") && reply["error"]["code"] == -32603 &&
           reply["error"]["message"].get<std::string>().starts_with(
               "Answer too large: the replies to one request may hold at most ");
  };

  // Built without a bound, this endpoint yields the byte size of one full reply, which sizes the
  // bounds below.
  mcp::McpEndpoint unbounded(mcp::make_mcp_handler(db_path, log_path));
  const auto single =
      unbounded.post(open_session(unbounded), "application/json", list_routes(1).dump());
  ASSERT_EQ(single.status, 200);
  ASSERT_GT(single.body.size(), 1000u);
  EXPECT_EQ(runs(), 1u);

  // Room for two replies and a half.
  mcp::McpEndpoint bounded(mcp::make_mcp_handler(db_path, log_path), single.body.size() * 5 / 2);
  // The bound is 2.5 times one reply: ids 1 and 2 fit, and id 3 runs but its reply would pass the
  // bound. The notification adds no reply, so 6 replies answer 7 messages.
  const std::string session = open_session(bounded);
  Json batch = Json::array();
  for (int id = 1; id <= 5; ++id) batch.push_back(list_routes(id));
  batch.push_back({{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}});
  batch.push_back({{"jsonrpc", "2.0"}, {"id", "p"}, {"method", "ping"}});
  const auto answer = bounded.post(session, "application/json", batch.dump());
  EXPECT_EQ(answer.status, 200);
  const Json replies = parse_json(answer.body).value();
  ASSERT_EQ(replies.size(), 6u) << answer.body;
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(replies[i].contains("result")) << i;
  const Json expected_ids[] = {3, 4, 5, "p"};
  for (int i = 2; i < 6; ++i) {
    EXPECT_EQ(replies[i]["id"], expected_ids[i - 2]);
    EXPECT_TRUE(too_large(replies[i])) << replies[i].dump();
  }
  // The third ran and did not fit; the fourth and fifth never ran.
  EXPECT_EQ(runs(), 4u);
  // The error replies are short, so the whole body stays within the bound plus 1000 bytes.
  EXPECT_LT(answer.body.size(), single.body.size() * 5 / 2 + 1000);

  // A message alone is held to the same bound.
  mcp::McpEndpoint tight(mcp::make_mcp_handler(db_path, log_path), single.body.size() - 1);
  const auto refused = tight.post(open_session(tight), "application/json", list_routes(7).dump());
  EXPECT_EQ(refused.status, 200);
  const Json alone = parse_json(refused.body).value();
  EXPECT_EQ(alone["id"], 7);
  EXPECT_TRUE(too_large(alone)) << refused.body;
}

// A text/plain body gets 415. A JSON type with a charset parameter is accepted, and GET on /mcp
// gets 405 even with a session.
TEST_F(McpProtocol, PostNeedsAJsonContentTypeAndGetHasNoStream) {
  McpHttpClient client = server_->client();
  EXPECT_EQ(client.post(kInitialize, {}, "text/plain").status, 415);
  EXPECT_EQ(client.post(kInitialize, {}, "application/json; charset=utf-8").status, 200);
  McpHttpClient session = initialized();
  McpReply get = session.send("GET", "/mcp");
  EXPECT_EQ(get.status, 405);
}

// Each initialize issues a new 32-character id made only of visible ASCII, with no space or
// control character.
TEST_F(McpProtocol, SessionsAreCreatedByInitializeAndEndedByDelete) {
  McpHttpClient client = server_->client();
  McpReply first = client.post(kInitialize);
  ASSERT_EQ(first.status, 200);
  ASSERT_TRUE(first.headers.count("Mcp-Session-Id"));
  const std::string id = first.headers.find("Mcp-Session-Id")->second;
  EXPECT_EQ(id.size(), 32u);
  for (char c : id) EXPECT_TRUE(c > 0x20 && c < 0x7F);
  EXPECT_NE(id, client.post(kInitialize).headers.find("Mcp-Session-Id")->second);

  // Without the header only initialize is taken; an unknown id is not found.
  EXPECT_EQ(client.post(R"({"jsonrpc":"2.0","id":2,"method":"ping"})").status, 400);
  // An id of the right length that was never issued gets 404, not the 400 given when the header is
  // missing.
  client.set_session("0123456789abcdef0123456789abcdef");
  EXPECT_EQ(client.post(R"({"jsonrpc":"2.0","id":2,"method":"ping"})").status, 404);

  client.set_session(id);
  McpReply ping = client.post(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_EQ(ping.status, 200);
  EXPECT_EQ(ping.json(), parse_json(R"({"jsonrpc":"2.0","id":2,"result":{}})").value());
  // DELETE ends the session, after which the same id gets 404 both for a POST and for a second
  // DELETE.
  EXPECT_EQ(client.send("DELETE", "/mcp").status, 200);
  EXPECT_EQ(client.post(R"({"jsonrpc":"2.0","id":3,"method":"ping"})").status, 404);
  EXPECT_EQ(client.send("DELETE", "/mcp").status, 404);
}

TEST_F(McpProtocol, TheOldestSessionMakesWayWhenTheStoreIsFull) {
  McpHttpClient first = initialized();
  // Opening `kMaxSessions` more sessions after `first` overfills the store, and the oldest,
  // `first`, is the one dropped.
  for (std::size_t i = 0; i < mcp::McpEndpoint::kMaxSessions; ++i) initialized();
  EXPECT_EQ(first.post(R"({"jsonrpc":"2.0","id":2,"method":"ping"})").status, 404);
}

// Bodies with no request, such as a notification or a bare response, get 202 and no body. A parse
// failure gets -32700, and invalid shapes get -32600 with 400. The id is echoed only when it is a
// usable one, otherwise it is null.
TEST_F(McpProtocol, NotificationsResponsesAndBatchesFollowJsonRpc) {
  McpHttpClient client = initialized();
  struct Case {
    const char* body;
    int status;
    const char* answer;  // exact JSON, or empty for no body
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 202, ""},
      {R"({"jsonrpc":"2.0","id":9,"result":{}})", 202, ""},
      {R"([{"jsonrpc":"2.0","method":"notifications/cancelled"},{"jsonrpc":"2.0","id":"a","method":"ping"}])",
       200, R"([{"jsonrpc":"2.0","id":"a","result":{}}])"},
      {"{not json", 400,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {"[]", 400,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"1.0","id":4,"method":"ping"})", 400,
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":7})", 400,
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", 400,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"(42)", 400,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
  };
  for (const auto& c : cases) {
    McpReply reply = client.post(c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    // An empty answer text means the reply must have no body at all. Otherwise the media type must
    // be exactly application/json, with no parameters.
    if (*c.answer) {
      EXPECT_EQ(reply.json(), parse_json(c.answer).value()) << c.body;
      EXPECT_EQ(reply.headers.find("Content-Type")->second, "application/json");
    } else {
      EXPECT_EQ(reply.body, "") << c.body;
    }
  }
}

// Tool answers are written as text and the reply is written around them: whatever the id and
// alone or in a batch, the bytes must be those the library writes for the same reply.
TEST_F(McpProtocol, ToolRepliesAreTheLibrarysCompactFormOfTheirValue) {
  // The project name and body rules hold quotes, backslashes, é and an escaped newline. They pass
  // through the stored JSON, the tool text and the reply envelope.
  const auto shop =
      db_->add_project("shop \"1\" \\ \u00e9", "/projects/shop", "http://127.0.0.1:8000");
  db_->add_route(shop, "GET", "api/users/{user}", "users.show",
                 "App\\Http\\Controllers\\UserController@show", R"(["api"])", R"(["user"])",
                 R"([{"name":"a\"b","rules_raw":"regex:/^\\d+$/\n"}])");
  McpHttpClient client = initialized();
  const auto tool_call = [](const Json& id, const char* tool, const Json& arguments) {
    return Json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", arguments}}}};
  };
  // Parses the body and writes it again compactly with the library. Equal bytes mean the server
  // wrote exactly the library's form.
  const auto library_form = [](const std::string& body) {
    return parse_json(body).value().dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  // The ids are a small integer, the largest unsigned 64-bit value, and a string with quotes, a
  // backslash, é, a line separator and a control byte.
  const Json ids[] = {7, Json(std::uint64_t{18446744073709551615u}),
                      "id \"quoted\" \\ \u00e9 \u2028 \x01"};
  for (const auto& id : ids) {
    std::string singles;
    Json batch = Json::array();
    // Both tools are called one at a time. Their reply bodies, joined by commas, form the expected
    // batch body.
    for (const auto& [tool, arguments] : {std::pair{"list_routes", Json::object()},
                                          std::pair{"search_routes", Json{{"query", "USERS"}}}}) {
      const Json call = tool_call(id, tool, arguments);
      const McpReply reply = client.post(call.dump());
      EXPECT_EQ(reply.status, 200) << reply.body;
      EXPECT_EQ(reply.body, library_form(reply.body)) << tool;
      const Json parsed = reply.json();
      EXPECT_EQ(parsed["id"], id);
      const Json text =
          parse_json(parsed["result"]["content"][0]["text"].get<std::string>()).value();
      EXPECT_EQ(text["project"]["name"], "shop \"1\" \\ \u00e9") << tool;
      EXPECT_EQ(text["routes"][0]["controller"], "App\\Http\\Controllers\\UserController@show");
      singles += (singles.empty() ? "" : ",") + reply.body;
      batch.push_back(call);
    }
    // The notification goes second in the batch. It gets no reply, so the batch body must equal
    // the single replies in their order, in brackets.
    batch.insert(batch.begin() + 1,
                 Json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}});
    const McpReply together = client.post(batch.dump());
    EXPECT_EQ(together.status, 200);
    EXPECT_EQ(together.body, "[" + singles + "]") << id.dump();
  }
  // The rules text survives every layer: `\d` keeps its backslash and the newline stays a newline.
  const Json listed = client.call_tool("list_routes", Json::object());
  EXPECT_EQ(parse_json(listed["result"]["content"][0]["text"].get<std::string>())
                .value()["routes"][0]["body_fields"][0]["rules_raw"],
            "regex:/^\\d+$/\n");
}

TEST_F(McpProtocol, InitializeAnswersTheServerInformationAndTheLowerVersion) {
  McpHttpClient client = server_->client();
  const Json info = client.initialize("2025-03-26");
  const std::string expected =
      R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2025-03-26",)"
      R"("capabilities":{"tools":{}},"serverInfo":{"name":"corvane","version":"0.11.0"},)"
      "\"instructions\":\"Corvane MCP server \u2014 query Laravel routes and send HTTP requests. "
      "Use list_routes to discover endpoints, search_routes to find specific routes, and "
      "send_request to execute HTTP requests.\"}}";
  // Comparing dumps checks the member order as well as the values.
  EXPECT_EQ(info.dump(), expected);
  // `size()` counts UTF-8 bytes, so the em dash in the instructions counts as three.
  EXPECT_EQ(info["result"]["instructions"].get<std::string>().size(), 188u);

  // A version later than the server's is answered with the server's own, while the earlier version
  // it supports is echoed back.
  for (auto [asked, answered] :
       {std::pair{"2025-06-18", "2025-03-26"}, std::pair{"2024-11-05", "2024-11-05"}}) {
    McpHttpClient other = server_->client();
    EXPECT_EQ(other.initialize(asked)["result"]["protocolVersion"], answered) << asked;
  }
}

// Any cursor gets the whole catalogue at once, with no nextCursor. Comparing dumps with the
// fixture file also checks member order.
TEST_F(McpProtocol, ToolsListIsExactlyTheCatalogue) {
  McpHttpClient client = initialized();
  const Json listed = client.request("tools/list", {{"cursor", "anything"}});
  const Json expected =
      parse_json(read_file(source_dir() / "tests/fixtures/mcp/tools_list.json")).value();
  EXPECT_EQ(listed["result"].dump(), expected.dump());
  EXPECT_FALSE(listed["result"].contains("nextCursor"));
}

// Listing methods get empty lists. Unknown methods get -32601 with the method name as the message.
// Tool names are matched case-sensitively, a task parameter is refused differently for known and
// unknown tools, and a missing query is refused.
TEST_F(McpProtocol, MethodsAndToolCallsOutsideTheToolsGetFixedAnswers) {
  McpHttpClient client = initialized();
  struct Case {
    const char* method;
    Json params;
    const char* answer;  // the result or error member, exact
  };
  const Case cases[] = {
      {"prompts/list", Json::object(), R"({"result":{"prompts":[]}})"},
      {"resources/list", Json::object(), R"({"result":{"resources":[]}})"},
      {"resources/templates/list", Json::object(), R"({"result":{"resourceTemplates":[]}})"},
      {"completion/complete", Json::object(), R"({"result":{"completion":{"values":[]}}})"},
      {"resources/read", Json::object(), R"({"error":{"code":-32601,"message":"resources/read"}})"},
      {"logging/setLevel", Json::object(),
       R"({"error":{"code":-32601,"message":"logging/setLevel"}})"},
      {"no/such/method", Json::object(), R"({"error":{"code":-32601,"message":"no/such/method"}})"},
      {"tools/call",
       {{"name", "List_Routes"}},
       R"({"error":{"code":-32602,"message":"tool not found"}})"},
      {"tools/call", {{"name", ""}}, R"({"error":{"code":-32602,"message":"tool not found"}})"},
      {"tools/call",
       {{"name", "list_routes"}, {"task", Json::object()}},
       R"({"error":{"code":-32602,"message":"Tool does not support task-based invocation"}})"},
      {"tools/call",
       {{"name", "unknown"}, {"task", Json::object()}},
       R"({"error":{"code":-32603,"message":"Task processing not implemented"}})"},
      {"tools/call",
       {{"name", "search_routes"}},
       R"({"error":{"code":-32602,"message":"failed to deserialize parameters: missing field `query`"}})"},
  };
  for (const auto& c : cases) {
    Json answer = client.request(c.method, c.params);
    // Only the result or error member is compared, so jsonrpc and id are removed first.
    answer.erase("jsonrpc");
    answer.erase("id");
    EXPECT_EQ(answer, parse_json(c.answer).value()) << c.method << " " << c.params.dump();
  }
  // The refused calls ran no tool body, so nothing was logged.
  EXPECT_EQ(read_file(temp_.path() / "corvane.log").find("called"), std::string::npos);
}

// The fallback answer is status 500 with these exact bytes and a null id.
TEST(McpAnswers, TheBareInternalErrorKeepsItsBytes) {
  const mcp::HttpAnswer answer = mcp::internal_error_answer();
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body,
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Internal error"}})");
}

// With no arguments and no projects in the database, the tool body fails. Its text becomes the
// message of -32603 under the request's id.
TEST_F(McpProtocol, AFailingToolBodyIsAnInternalErrorWithItsText) {
  McpHttpClient client = initialized();
  const Json answer = client.call_tool("list_routes", std::nullopt);
  EXPECT_EQ(answer.dump(), R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":)"
                           R"("No projects found. Open a project in Corvane first."}})");
}

// A tool's body goes with its record by name, whatever order either list has; a record without
// a body is an internal error that names it.
TEST(McpToolRoutes, EachRecordGetsTheBodyOfItsName) {
  // Each entry ignores the handler and the arguments and returns its own text as a JSON string, so
  // the answer shows which body ran.
  auto answering = [](std::string text) -> mcp::ToolCallEntry {
    return
        [text](const mcp::McpRouteHandler&, const Json*) -> mcp::RpcOutcome { return Json(text); };
  };
  std::vector<mcp::ToolRecord> records;
  // Four records, a to d, are paired with bodies given in the order c, a, b, z: d has no body and
  // z has no record.
  for (const char* name : {"a", "b", "c", "d"}) records.push_back({name, "", nullptr});
  const auto routes = mcp::pair_tool_routes(
      records,
      {{"c", answering("c")}, {"a", answering("a")}, {"b", answering("b")}, {"z", answering("z")}});
  TempDir temp;
  const mcp::McpRouteHandler handler(temp.path() / "corvane.db", temp.path() / "corvane.log");
  // Routes follow the records: z is dropped, and d is kept even though it has no body.
  EXPECT_EQ(routes.size(), 4u);
  EXPECT_FALSE(routes.contains("z"));
  for (const char* name : {"a", "b", "c"}) {
    auto answer = routes.at(name).call(handler, nullptr);
    ASSERT_TRUE(answer.ok()) << name;
    EXPECT_EQ(std::get<Json>(*answer), Json(name));
  }
  // Calling d yields an internal error that names the tool, instead of a body.
  auto missing = routes.at("d").call(handler, nullptr);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().code, mcp::kInternalError);
  EXPECT_EQ(missing.error(), "the tool d has no body");

  // Every tool of the catalogue has one: each reads its arguments and refuses these.
  for (const auto& record : mcp::tool_catalogue()) {
    // Each catalogue tool is called with these arguments and must refuse them with invalid params,
    // which it can only do if it has a body that reads its arguments.
    const Json arguments = {{"method", 5}};
    auto refused = handler.route_tool_call(record.name, &arguments);
    ASSERT_FALSE(refused.ok()) << record.name;
    EXPECT_EQ(refused.failure().code, mcp::kInvalidParams)
        << record.name << ": " << refused.error();
  }
}

}  // namespace
}  // namespace corvane::testing
