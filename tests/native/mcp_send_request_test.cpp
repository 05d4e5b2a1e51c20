// send_request through the endpoint against local recording servers: what is sent, what is
// answered, redirects, failures and timeouts, and the log lines.
#include <gtest/gtest.h>

#include "../fixtures/http/scripted_server.hpp"
#include "../fixtures/mcp/fixture_db.hpp"
#include "../fixtures/mcp/recording_server.hpp"
#include "../fixtures/mcp/running_server.hpp"
#include "mcp_server/request/http_client.hpp"
#include "test_support.hpp"

namespace corvane::testing {
namespace {

// Each test gets its own temporary directory holding the database and log, a recording target, and
// a fake credential store holding "shop-token". The project "shop" uses bearer auth through a
// credential reference, has its base URL at the target, and defines an "Elsewhere" environment
// under /base/.
class McpSendRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_unique<FixtureDb>(temp_.path() / "corvane.db");
    credentials_ = std::make_shared<FakeCredentialStore>();
    credentials_->entries["shop-token"] = "s3cret";
    const std::string settings =
        R"({"auth":{"type":"bearer","bearer_token":{"$credential":"shop-token"}},)"
        R"("live_request":{"environments":[{"name":"Elsewhere","url":")" +
        target_.url("/base/") + R"("}]}})";
    // The project id is kept for add_route in the masking test.
    shop_ = db_->add_project("shop", "/projects/shop", target_.url(), settings);
    // The timeout test expects each stalled call to wait at least 1400 ms, which this 1500 ms
    // total bounds from below.
    start_server(std::chrono::milliseconds(1500));
  }
  // A short total timeout keeps the timeout cases quick; a case that moves many bytes takes a
  // longer one, since a busy machine can need more than that for them.
  void start_server(std::chrono::milliseconds total_timeout) {
    // Both the old client and the old server are dropped before a replacement is built, so only
    // one server at a time uses the database and log paths.
    client_.reset();
    server_.reset();
    mcp::ToolServices services;
    // The fixture keeps its own pointer to the shared fake store, so tests can change entries or
    // read the lookup count while the server uses it.
    services.credentials = credentials_;
    services.http = std::make_shared<mcp::HttpClient>(total_timeout);
    server_ = std::make_unique<RunningServer>(temp_.path() / "corvane.db", log_path(), services);
    client_ = std::make_unique<McpHttpClient>(server_->port());
    client_->initialize();
  }
  void TearDown() override { server_.reset(); }

  std::filesystem::path log_path() const { return temp_.path() / "corvane.log"; }
  std::string log() const { return read_file(log_path()); }

  // A JSON-RPC error object is returned as it stands. A success is unwrapped from the first text
  // content and parsed, so callers see either {code, message} or the response record. If that text
  // is not JSON, value() throws.
  Json send(Json arguments) {
    const Json answer = client_->call_tool("send_request", arguments);
    if (!answer.contains("result")) return answer["error"];
    return parse_json(answer["result"]["content"][0]["text"].get<std::string>()).value();
  }

  TempDir temp_;
  RecordingServer target_;
  std::unique_ptr<FixtureDb> db_;
  long long shop_ = 0;
  std::shared_ptr<FakeCredentialStore> credentials_;
  std::unique_ptr<RunningServer> server_;
  std::unique_ptr<McpHttpClient> client_;
};

TEST_F(McpSendRequest, SendsTheRequestAndAnswersTheRecordInFieldOrder) {
  target_.script([](const httplib::Request&, httplib::Response& response) {
    response.status = 201;
    response.set_header("Set-Cookie", "a=1; Path=/");
    response.set_header("Set-Cookie", "b=2");
    response.set_header("X-File", "r\xc3\xa9sum\xc3\xa9.pdf");
    response.set_content(R"({"z":1,"a":[true,null]})", "application/json");
  });
  // The {user} placeholder is filled from parameters, query values are percent-encoded with the
  // space as %20, and the object body goes out as JSON.
  const Json result = send({{"method", "post"},
                            {"uri", "/api/users/{user}"},
                            {"parameters", {{"user", "7"}}},
                            {"query", {{"page", "2"}, {"q", "a b"}}},
                            {"body", {{"name", "Ann"}, {"age", 3}}}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  // The record's fields must come in this fixed order, while the body object below comes back with
  // its keys sorted: {"z":1,"a":...} is answered as {"a":...,"z":1}.
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "status_text", "headers", "cookies", "body",
                                            "time_ms", "size_bytes", "truncated", "request"}));
  EXPECT_EQ(result["status"], 201);
  EXPECT_EQ(result["status_text"], "Created");
  EXPECT_EQ(result["cookies"], parse_json(R"(["a=1; Path=/","b=2"])").value());
  EXPECT_EQ(result["body"].dump(), R"({"a":[true,null],"z":1})");
  // 23 is the byte length of the body as sent: {"z":1,"a":[true,null]}.
  EXPECT_EQ(result["size_bytes"], 23);
  EXPECT_EQ(result["truncated"], false);
  const std::string url = target_.url("/api/users/7?page=2&q=a%20b");
  EXPECT_EQ(result["request"].dump(), Json({{"url", url}, {"method", "POST"}}).dump());
  int set_cookie = 0;
  // Header names are answered in lower case. Repeated Set-Cookie headers stay separate pairs, and
  // the X-File value with non-ASCII bytes is answered as an empty string.
  for (const auto& pair : result["headers"]) {
    if (pair[0] == "set-cookie") ++set_cookie;
    if (pair[0] == "x-file") {
      EXPECT_EQ(pair[1], "");
    }
  }
  EXPECT_EQ(set_cookie, 2);

  const auto requests = target_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/users/7?page=2&q=a%20b");
  EXPECT_EQ(requests[0].body, R"({"age":3,"name":"Ann"})");
  EXPECT_EQ(requests[0].header_values("Content-Type"),
            std::vector<std::string>{"application/json"});
  EXPECT_EQ(requests[0].header_values("Authorization"), std::vector<std::string>{"Bearer s3cret"});

  const std::string text = log();
  // The log shows the URI as the template was given, not the filled-in URL, and shows None for an
  // absent project_path or env.
  EXPECT_NE(text.find("[INFO] [mcp] send_request called (post /api/users/{user}, project_path: "
                      "None, env: None)\n"),
            std::string::npos);
  EXPECT_NE(text.find("[INFO] [mcp] send_request completed (post /api/users/{user} \u2192 201)\n"),
            std::string::npos);
  // The bearer token read from the store must never reach the log.
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
}

TEST_F(McpSendRequest, BodiesHeadersAndMethodsGoOutAsGiven) {
  struct Case {
    Json arguments;
    std::string method;
    std::string body;
    std::vector<std::string> content_types;
  };
  // A GET still carries a given body. A string body is JSON-encoded with its quotes. With no body
  // there is no Content-Type at all, and a given content-type replaces the JSON default rather
  // than being added beside it.
  const Case cases[] = {
      {{{"method", "GET"}, {"uri", "g"}, {"body", {{"q", 1}}}},
       "GET",
       R"({"q":1})",
       {"application/json"}},
      {{{"method", "put"}, {"uri", "p"}, {"body", "text"}},
       "PUT",
       R"("text")",
       {"application/json"}},
      {{{"method", "PATCH"}, {"uri", "p"}}, "PATCH", "", {}},
      {{{"method", "DELETE"}, {"uri", "d"}}, "DELETE", "", {}},
      {{{"method", "POST"}, {"uri", "p"}}, "POST", "", {}},
      {{{"method", "POST"},
        {"uri", "p"},
        {"body", {{"a", 1}}},
        {"headers", {{"content-type", "application/vnd.api+json"}}}},
       "POST",
       R"({"a":1})",
       {"application/vnd.api+json"}},
  };
  for (const auto& c : cases) {
    const auto before = target_.requests().size();
    const Json result = send(c.arguments);
    ASSERT_EQ(result["status"], 200) << result.dump();
    // The target keeps every request it has seen, so the count taken before the call picks out
    // this case's request.
    const auto request = target_.requests().at(before);
    EXPECT_EQ(request.method, c.method);
    // The test server reads no body of a GET, so the announced length stands in for it.
    if (c.method == "GET") {
      EXPECT_EQ(request.header_values("Content-Length"),
                std::vector<std::string>{std::to_string(c.body.size())});
    } else {
      EXPECT_EQ(request.body, c.body);
    }
    EXPECT_EQ(request.header_values("Content-Type"), c.content_types) << c.arguments.dump();
  }
}

TEST_F(McpSendRequest, CustomHeadersOverrideTheProjectsAuthorization) {
  // The header name differs in case from Authorization, yet it still replaces the project's bearer
  // header instead of adding a second one.
  send({{"method", "GET"},
        {"uri", "x"},
        {"headers", {{"authorization", "Token mine"}, {"X-Trace", "1"}}}});
  const auto request = target_.requests().back();
  EXPECT_EQ(request.header_values("Authorization"), std::vector<std::string>{"Token mine"});
  EXPECT_EQ(request.header_values("X-Trace"), std::vector<std::string>{"1"});
}

TEST_F(McpSendRequest, RefusalsComeInStepOrderBeforeAnythingIsSent) {
  struct Case {
    Json arguments;
    std::string error;
    std::string log_prefix;
  };
  // The order of the cases shows the order of the checks. HEAD with an unknown environment reports
  // the environment, so environments are checked before methods. The method is echoed with its
  // casing as given. "Local" is listed even though the settings define only "Elsewhere".
  const Case cases[] = {
      {{{"method", "GET"}, {"uri", "x"}, {"project_path", "/nope"}},
       "Project not found at '/nope'. Available projects:\n  - shop (/projects/shop)",
       "send_request failed: "},
      {{{"method", "HEAD"}, {"uri", "x"}, {"environment", "prod"}},
       "Environment 'prod' not found. Available: Local, Elsewhere",
       "send_request env error: "},
      {{{"method", "HEAD"}, {"uri", "x"}},
       "Unsupported HTTP method: HEAD",
       "send_request http error: "},
      {{{"method", "options"}, {"uri", "x"}},
       "Unsupported HTTP method: options",
       "send_request http error: "},
      {{{"method", "GET"}, {"uri", "x"}, {"headers", {{"X-Bad", "a\nb"}}}},
       "Request failed: invalid value for header \"X-Bad\"",
       "send_request http error: "},
      {{{"method", "GET"}, {"uri", "x"}, {"headers", {{"Bad Name", "v"}}}},
       "Request failed: invalid header name \"Bad Name\"",
       "send_request http error: "},
  };
  for (const auto& c : cases) {
    const Json error = send(c.arguments);
    EXPECT_EQ(error, Json({{"code", -32603}, {"message", c.error}})) << c.arguments.dump();
    EXPECT_NE(log().find("[ERROR] [mcp] " + c.log_prefix + c.error + "\n"), std::string::npos)
        << c.error;
  }
  // Not one of the refused calls reached the target.
  EXPECT_TRUE(target_.requests().empty());

  // The update changes every project's settings. HEAD then fails on auth rather than on the
  // method, so auth is checked before the method too.
  db_->exec(R"(UPDATE projects SET settings = '{"auth":{"type":"sanctum"}}')");
  EXPECT_EQ(send({{"method", "HEAD"}, {"uri", "x"}})["message"],
            "Sanctum authentication is not supported via MCP. Use Bearer Token or Basic "
            "authentication instead.");
  EXPECT_NE(log().find("send_request auth error: Sanctum"), std::string::npos);
}

TEST_F(McpSendRequest, AMisspeltArgumentOrAnUnfilledPlaceholderSendsNothing) {
  const Json misspelt =
      send({{"method", "GET"}, {"uri", "files/{path}"}, {"paramters", {{"path", "report.pdf"}}}});
  // -32602 is the invalid-params code. The misspelt key is refused while the arguments are being
  // read, with a suggestion, before any URL is built.
  EXPECT_EQ(misspelt["code"], -32602);
  EXPECT_EQ(misspelt["message"],
            "failed to deserialize parameters: unknown field `paramters`, did you mean "
            "`parameters`?");

  const std::string refused = "The route parameter `path` has no value: give it in `parameters`";
  // A parameter under the wrong name leaves {path} unfilled. That is refused while the URL is
  // built, with -32603 and a "url error" log line.
  const Json unfilled =
      send({{"method", "GET"}, {"uri", "files/{path}"}, {"parameters", {{"pth", "report.pdf"}}}});
  EXPECT_EQ(unfilled, Json({{"code", -32603}, {"message", refused}}));
  EXPECT_NE(log().find("[ERROR] [mcp] send_request url error: " + refused + "\n"),
            std::string::npos)
      << log();
  EXPECT_TRUE(target_.requests().empty());
}

// What the assistant gives as a value reaches the route it was given for, as it was typed.
TEST_F(McpSendRequest, AValueStaysInItsPlaceAndIsNotEncodedTwice) {
  struct Case {
    std::string value;
    std::string target;
  };
  // Dot segments become %2E, so they cannot collapse the path into another route. An existing %20
  // is kept as typed, and only a bare % is encoded, to %25.
  const Case cases[] = {
      {"../../orders", "/files/%2E%2E/%2E%2E/orders"},
      {"a/./b", "/files/a/%2E/b"},
      {"a%20b", "/files/a%20b"},
      {"50%", "/files/50%25"},
  };
  for (const auto& c : cases) {
    const Json result =
        send({{"method", "GET"}, {"uri", "files/{path}"}, {"parameters", {{"path", c.value}}}});
    EXPECT_EQ(result["status"], 200) << result.dump();
    EXPECT_EQ(target_.requests().back().target, c.target) << c.value;
    EXPECT_EQ(result["request"]["url"], target_.url(c.target)) << c.value;
  }
}

TEST_F(McpSendRequest, EnvironmentsThatAskForConfirmationOrHaveTheirOwnAuthAreNotSent) {
  const std::string settings =
      R"({"auth":{"type":"bearer","bearer_token":{"$credential":"shop-token"}},)"
      R"("live_request":{"environments":[)"
      R"({"name":"Prod","url":")" +
      target_.url("/prod/") + R"(","require_confirmation":true},)" + R"({"name":"Own","url":")" +
      target_.url("/own/") + R"(","auth":{"type":"none"}},)" + R"({"name":"Plain","url":")" +
      target_.url("/plain/") + R"(","require_confirmation":false}]}})";
  db_->exec("UPDATE projects SET settings = '" + settings + "'");
  struct Case {
    std::string environment;
    std::string error;
  };
  // The environment "Own" is found when asked for as "own", so names are matched without regard to
  // case. The error still quotes the name as it was given.
  const Case refused[] = {
      {"Prod",
       "Environment 'Prod' asks for confirmation before each request; send it from the corvane "
       "window."},
      {"own", "Environment 'own' has its own authentication; send it from the corvane window."},
  };
  for (const auto& c : refused) {
    const Json error = send({{"method", "GET"}, {"uri", "x"}, {"environment", c.environment}});
    EXPECT_EQ(error, Json({{"code", -32603}, {"message", c.error}})) << c.environment;
    EXPECT_NE(log().find("[ERROR] [mcp] send_request env error: " + c.error + "\n"),
              std::string::npos)
        << c.environment;
  }
  EXPECT_TRUE(target_.requests().empty());

  struct Sent {
    std::optional<std::string> environment;
    std::string target;
  };
  // Plain, whose require_confirmation is false, is sent under /plain/. "Local" and no environment
  // at all both use the project's base URL. Each one still carries the project's bearer token.
  const Sent sent[] = {{"Plain", "/plain/x"}, {"Local", "/x"}, {std::nullopt, "/x"}};
  for (const auto& c : sent) {
    Json arguments = {{"method", "GET"}, {"uri", "x"}};
    if (c.environment) arguments["environment"] = *c.environment;
    EXPECT_EQ(send(arguments)["status"], 200) << c.target;
    const auto request = target_.requests().back();
    EXPECT_EQ(request.target, c.target);
    EXPECT_EQ(request.header_values("Authorization"), std::vector<std::string>{"Bearer s3cret"});
  }
}

TEST_F(McpSendRequest, AsksForJsonUnlessTheAssistantAsksForSomethingElse) {
  struct Case {
    std::map<std::string, std::string> headers;
    std::vector<std::string> accept;
  };
  // The default Accept is application/json. An accept header given in any letter case replaces it,
  // so exactly one value goes out.
  const Case cases[] = {
      {{}, {"application/json"}},
      {{{"X-Trace", "1"}}, {"application/json"}},
      {{{"accept", "text/html"}}, {"text/html"}},
      {{{"ACCEPT", "*/*"}}, {"*/*"}},
  };
  for (const auto& c : cases) {
    Json arguments = {{"method", "GET"}, {"uri", "x"}};
    if (!c.headers.empty()) arguments["headers"] = c.headers;
    send(arguments);
    EXPECT_EQ(target_.requests().back().header_values("Accept"), c.accept) << arguments.dump();
  }
}

TEST_F(McpSendRequest, ReadsTheProjectsSecretOncePerCall) {
  // The count is reset so it covers only this call: one send must read the secret exactly once.
  credentials_->lookups = 0;
  EXPECT_EQ(send({{"method", "GET"}, {"uri", "x"}})["status"], 200);
  EXPECT_EQ(credentials_->lookups.load(), 1);
  EXPECT_EQ(target_.requests().back().header_values("Authorization"),
            std::vector<std::string>{"Bearer s3cret"});
}

TEST_F(McpSendRequest, ALineFeedInMethodOrUriCannotForgeALogLine) {
  // CR and LF inside the method and URI must appear in the log as the escaped text \n and \r\n, so
  // no new line starting with a timestamp can appear.
  send({{"method", "GET\n[2026-01-01T00:00:00.000Z] [INFO] [mcp] forged"}, {"uri", "x\r\ny"}});
  const std::string text = log();
  EXPECT_EQ(text.find("\n[2026-01-01T00:00:00.000Z]"), std::string::npos);
  EXPECT_NE(
      text.find(
          R"(send_request called (GET\n[2026-01-01T00:00:00.000Z] [INFO] [mcp] forged x\r\ny,)"),
      std::string::npos);
}

TEST_F(McpSendRequest, NoTextOfTheAssistantCanForgeALogLine) {
  const std::string forged = "x\n[2026-01-01T00:00:00.000Z] [INFO] [mcp] forged";
  const std::string shown = R"(x\n[2026-01-01T00:00:00.000Z] [INFO] [mcp] forged)";
  struct Case {
    Json arguments;
    std::string logged;
  };
  // Every caller-supplied text field is escaped in its error line. For a URI that cannot be
  // parsed, only the log prefix is fixed, because the parser's message is not.
  const Case cases[] = {
      {{{"method", "GET"}, {"uri", "a"}, {"project_path", forged}},
       "send_request failed: Project not found at '" + shown + "'. Available projects:"},
      {{{"method", "GET"}, {"uri", "a"}, {"environment", forged}},
       "send_request env error: Environment '" + shown +
           "' not found. Available: Local, "
           "Elsewhere"},
      {{{"method", forged}, {"uri", "a"}},
       "send_request http error: Unsupported HTTP method: " + shown},
      {{{"method", "GET"}, {"uri", "http://\n[2026-01-01T00:00:00.000Z]/"}},
       "send_request http error: "},
  };
  for (const auto& c : cases) {
    // Only the text this call appends to the log is examined, so earlier lines cannot satisfy or
    // spoil the checks.
    const auto before = log().size();
    send(c.arguments);
    const std::string added = log().substr(before);
    EXPECT_EQ(added.find("\n[2026-01-01T00:00:00.000Z]"), std::string::npos) << added;
    EXPECT_NE(added.find("[ERROR] [mcp] " + c.logged), std::string::npos) << added;
  }
}

TEST_F(McpSendRequest, TheLogShowsTheUriWithItsSecretsMasked) {
  // The api_key query value and the fragment's access_token are masked, while page=2 stays
  // visible.
  send({{"method", "GET"}, {"uri", "/cb?api_key=abc123&page=2#access_token=tok456"}});
  const std::string text = log();
  const std::string shown = "GET /cb?api_key=[REDACTED]&page=2#[REDACTED]";
  EXPECT_NE(text.find("send_request called (" + shown + ", project_path: None, env: None)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("send_request completed (" + shown + " \u2192 200)\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("abc123"), std::string::npos);
  EXPECT_EQ(text.find("tok456"), std::string::npos);
}

TEST_F(McpSendRequest, TheLogMasksTheRoutesSecretPathParametersAndTheRefusedRedirectsTarget) {
  db_->add_route(shop_, "POST", "reset-password/{token}", std::nullopt, std::nullopt, "[]",
                 R"(["token"])");
  db_->add_route(shop_, "GET", "email/verify/{id}/{hash}", std::nullopt, std::nullopt, "[]",
                 R"(["id","hash"])");
  db_->add_route(shop_, "GET", "users/{user}", std::nullopt, std::nullopt, "[]", R"(["user"])");
  target_.script([](const httplib::Request& request, httplib::Response& response) {
    if (request.path.find("/to-app") != std::string::npos) {
      response.set_redirect("myapp://callback/?code=c0de77&state=s", 302);
    } else {
      response.set_content("ok", "text/plain");
    }
  });
  struct Case {
    Json arguments;
    std::vector<std::string> lines;  // each in the log as it stands
    std::string secret;              // nowhere in the log
  };
  // In these cases only the token and hash segments, and the signature query value, are masked;
  // users/42 and verify/7 stay visible. A path continuing past {token} is masked segment by
  // segment. A URI given as a template is logged as the template, so the filled value never
  // appears. A refused redirect to another scheme names its target with the code value masked.
  const Case cases[] = {
      {{{"method", "POST"}, {"uri", "reset-password/4f9c2e"}},
       {"send_request called (POST reset-password/[REDACTED], project_path: None, env: None)\n",
        "send_request completed (POST reset-password/[REDACTED] \u2192 200)\n"},
       "4f9c2e"},
      {{{"method", "GET"}, {"uri", "/email/verify/7/0a1b2c?expires=1&signature=ff"}},
       {"send_request called (GET /email/verify/7/[REDACTED]?expires=1&signature=[REDACTED],"},
       "0a1b2c"},
      // A secret holding "/", and one followed by the path's trailing "/".
      {{{"method", "POST"}, {"uri", "reset-password/ab12/cd34"}},
       {"send_request called (POST reset-password/[REDACTED]/[REDACTED], project_path:"},
       "cd34"},
      {{{"method", "POST"}, {"uri", "reset-password/5e7a/"}},
       {"send_request called (POST reset-password/[REDACTED]/, project_path:"},
       "5e7a"},
      {{{"method", "GET"}, {"uri", "users/42"}}, {"send_request called (GET users/42,"}, ""},
      {{{"method", "GET"},
        {"uri", "reset-password/{token}/to-app"},
        {"parameters", {{"token", "7e57"}}}},
       {"send_request called (GET reset-password/{token}/to-app,",
        "send_request http error: Request failed: refused to follow a redirect to "
        "myapp://callback/?code=[REDACTED]&state=s\n"},
       "c0de77"},
      {{{"method", "GET"}, {"uri", "/reset-password/{token}"}, {"parameters", {{"token", "b0d5"}}}},
       {"send_request completed (GET /reset-password/{token} \u2192 200)\n"},
       "b0d5"},
  };
  for (const auto& c : cases) {
    const auto before = log().size();
    send(c.arguments);
    const std::string added = log().substr(before);
    for (const auto& line : c.lines) {
      EXPECT_NE(added.find("] [mcp] " + line), std::string::npos) << line << "\n" << added;
    }
    // An empty secret means that case has nothing that must be absent.
    if (!c.secret.empty()) {
      EXPECT_EQ(added.find(c.secret), std::string::npos) << added;
    }
  }
}

TEST_F(McpSendRequest, ABodyPastTheReadCapFailsTheCallNamingTheCap) {
  // The 60 s total leaves room to move more than the capped body.
  start_server(std::chrono::seconds(60));
  // The body is one byte past kMaxBodyBytes, so the read must fail, and the message names the cap
  // as 50 MiB.
  const std::string huge(mcp::HttpClient::kMaxBodyBytes + 1, 'z');
  target_.script([&](const httplib::Request&, httplib::Response& response) {
    response.set_content(huge, "text/plain");
  });
  const Json error = send({{"method", "GET"}, {"uri", "huge"}});
  EXPECT_EQ(
      error,
      Json({{"code", -32603},
            {"message", "Failed to read response: the response body is larger than 50 MiB"}}));
  EXPECT_NE(log().find("[ERROR] [mcp] send_request http error: Failed to read response: the "
                       "response body is larger than 50 MiB\n"),
            std::string::npos);
}

TEST_F(McpSendRequest, StatusesBodiesAndCutsAnswerAsTheResponseWas) {
  struct Case {
    int status;
    std::string body;
    std::string content_type;
    std::string status_text;
    Json answered;
    std::size_t size;
    bool truncated;
  };
  const std::string big(25000, 'a');
  const std::string exact(20000, 'b');
  const std::string near = std::string(19999, 'c') + "\u00e9";
  // Unknown statuses 299 and 419 get an empty status_text, and a JSON "null" is answered as null.
  // A body cut at 20000 bytes is answered as a string even under a JSON type: "[" + 25000 a + "]"
  // is 25002 bytes. Exactly 20000 bytes is not cut. 19999 "c" plus a two-byte é is 20001 bytes,
  // and the cut drops the whole é rather than half of it.
  const Case cases[] = {
      {404,
       R"({"message":"Not Found"})",
       "application/json",
       "Not Found",
       {{"message", "Not Found"}},
       23,
       false},
      {500, "oops", "text/plain", "Internal Server Error", "oops", 4, false},
      {299, "", "text/plain", "", "", 0, false},
      {419, "null", "application/json", "", nullptr, 4, false},
      {200, "[" + big + "]", "application/json", "OK", ("[" + big + "]").substr(0, 20000), 25002,
       true},
      {200, exact, "text/plain", "OK", exact, 20000, false},
      {200, near, "text/plain", "OK", std::string(19999, 'c'), 20001, true},
      // Four bytes received, five once decoded: the size is of what came.
      {200, "caf\xe9", "text/plain; charset=ISO-8859-1", "OK", "caf\u00e9", 4, false},
      {200,
       " \n{\"b\":2.50,\"a\":1}\r\n",
       "application/json",
       "OK",
       {{"a", 1}, {"b", 2.5}},
       20,
       false},
  };
  for (const auto& c : cases) {
    // The script is replaced on every case and captures the current case by reference.
    target_.script([&](const httplib::Request&, httplib::Response& response) {
      response.status = c.status;
      response.set_content(c.body, c.content_type.c_str());
    });
    const Json result = send({{"method", "GET"}, {"uri", "r"}});
    EXPECT_EQ(result["status"], c.status);
    EXPECT_EQ(result["status_text"], c.status_text) << c.status;
    EXPECT_EQ(result["body"].dump(), c.answered.dump()) << c.status;
    EXPECT_EQ(result["size_bytes"], c.size) << c.status;
    EXPECT_EQ(result["truncated"], c.truncated) << c.status;
  }
}

TEST_F(McpSendRequest, RedirectsAreFollowedAsABrowserDoes) {
  // The same server under another host name is another origin.
  const std::string away = "http://localhost:" + std::to_string(target_.port()) + "/landed";
  target_.script([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/moved")
      response.set_redirect("/landed", std::stoi(request.get_param_value("code")));
    else if (request.path == "/away")
      response.set_redirect(away, 307);
    else if (request.path == "/loop")
      response.set_redirect("/loop", 302);
    else if (request.path == "/file")
      response.set_redirect("file:///etc/passwd", 302);
    else
      response.set_content("landed", "text/plain");
  });
  struct Case {
    int code;
    std::string method;  // of the redirected request
    std::string body;
  };
  // For 301, 302 and 303 the DELETE is followed as a GET without a body, while 307 and 308 keep
  // both the method and the body.
  const Case cases[] = {{301, "GET", ""},
                        {302, "GET", ""},
                        {303, "GET", ""},
                        {307, "DELETE", R"({"x":1})"},
                        {308, "DELETE", R"({"x":1})"}};
  for (const auto& c : cases) {
    const auto before = target_.requests().size();
    const Json result = send({{"method", "DELETE"},
                              {"uri", "moved"},
                              {"query", {{"code", std::to_string(c.code)}}},
                              {"body", {{"x", 1}}}});
    EXPECT_EQ(result["status"], 200) << c.code;
    EXPECT_EQ(result["body"], "landed");
    // The answered URL is the one first requested, not where the redirects landed.
    EXPECT_EQ(result["request"]["url"], target_.url("/moved?code=" + std::to_string(c.code)));
    const auto requests = target_.requests();
    ASSERT_EQ(requests.size(), before + 2) << c.code;
    EXPECT_EQ(requests[before + 1].method, c.method) << c.code;
    EXPECT_EQ(requests[before + 1].body, c.body) << c.code;
    // The redirect stays on the same origin, so the project's Authorization is sent again, exactly
    // once.
    EXPECT_EQ(requests[before + 1].header_values("Authorization").size(), 1u);
  }
  const auto before = target_.requests().size();
  send({{"method", "GET"}, {"uri", "away"}, {"headers", {{"Cookie", "s=1"}}}});
  // The request after the first one is the follow-up sent to the other origin. It must have
  // dropped both Authorization and the caller's Cookie.
  const auto landed = target_.requests().at(before + 1);
  EXPECT_EQ(landed.path_only(), "/landed");
  EXPECT_TRUE(landed.header_values("Authorization").empty());
  EXPECT_TRUE(landed.header_values("Cookie").empty());

  EXPECT_EQ(send({{"method", "GET"}, {"uri", "loop"}})["message"],
            "Request failed: Maximum (10) redirects followed");
  const Json file = send({{"method", "GET"}, {"uri", "file"}});
  EXPECT_EQ(file["code"], -32603);
  EXPECT_EQ(file["message"].get<std::string>().rfind("Request failed: ", 0), 0u);
}

TEST_F(McpSendRequest, ARedirectLeavesTheCredentialsAndTheBodysHeadersBehind) {
  const std::string away = "http://localhost:" + std::to_string(target_.port()) + "/landed";
  target_.script([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/away")
      response.set_redirect(away, 307);
    else if (request.path == "/see")
      response.set_redirect("/landed", 303);
    else
      response.set_content("landed", "text/plain");
  });
  const Json headers = {{"Cookie", "s=1"},
                        {"Proxy-Authorization", "Basic cHJveHk6cHc="},
                        {"X-XSRF-TOKEN", "xsrf"},
                        {"Content-Language", "en"},
                        {"X-Other", "kept"}};
  struct Case {
    std::string uri;
    std::vector<std::string> dropped;
    std::vector<std::string> kept;
  };
  // A 307 to another origin keeps the method and body, so the body's headers stay while the
  // credential-like ones go. A 303 on the same origin becomes a bodiless GET, so the body's
  // headers go while the credentials stay.
  const Case cases[] = {
      {"away",
       {"Authorization", "Cookie", "Proxy-Authorization", "X-XSRF-TOKEN"},
       {"Content-Language", "Content-Type", "X-Other"}},
      {"see",
       {"Content-Type", "Content-Language"},
       {"Authorization", "Cookie", "Proxy-Authorization", "X-XSRF-TOKEN", "X-Other"}},
  };
  for (const auto& c : cases) {
    const auto before = target_.requests().size();
    const Json result =
        send({{"method", "POST"}, {"uri", c.uri}, {"headers", headers}, {"body", {{"x", 1}}}});
    EXPECT_EQ(result["body"], "landed") << c.uri;
    const auto requests = target_.requests();
    ASSERT_EQ(requests.size(), before + 2) << c.uri;
    const auto& landed = requests[before + 1];
    for (const auto& name : c.dropped) {
      EXPECT_TRUE(landed.header_values(name).empty()) << c.uri << " " << name;
    }
    for (const auto& name : c.kept) {
      EXPECT_EQ(landed.header_values(name).size(), 1u) << c.uri << " " << name;
    }
  }
}

TEST_F(McpSendRequest, ARedirectsUserInformationBuildsNoAuthorization) {
  // Without the project's own header, nothing but the Location could make one.
  db_->exec("UPDATE projects SET settings = '{}'");
  const std::string port = std::to_string(target_.port());
  target_.script([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/away")
      response.set_redirect("http://a.test:pw@localhost:" + port + "/landed", 302);
    else if (request.path == "/here")
      response.set_redirect("http://a.test:pw@127.0.0.1:" + port + "/landed", 307);
    else
      response.set_content("landed", "text/plain");
  });
  // Both redirect targets carry user information in their Location, and neither follow-up may gain
  // an Authorization header from it.
  for (const std::string path : {"away", "here"}) {
    const auto before = target_.requests().size();
    const Json result = send({{"method", "GET"}, {"uri", path}});
    EXPECT_EQ(result["body"], "landed") << path;
    const auto requests = target_.requests();
    ASSERT_EQ(requests.size(), before + 2) << path;
    EXPECT_EQ(requests[before + 1].path_only(), "/landed");
    EXPECT_TRUE(requests[before + 1].header_values("Authorization").empty()) << path;
  }
}

TEST_F(McpSendRequest, SilenceAndStalledBodiesRunIntoTheTotalTimeout) {
  ScriptedServer silent;
  silent.silent(true);
  ScriptedServer half([](const RawRequest&) {
    return RawReply{
        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Type: text/plain\r\n\r\npartial", true};
  });
  // The silent server never answers, which fails as "Request failed". The half server announces
  // 100 bytes but sends only the 7 of "partial", which fails while reading. Either way the call
  // takes the whole total timeout.
  for (const auto* stall : {&silent, &half}) {
    db_->exec("UPDATE projects SET base_url = '" + stall->url("") + "'");
    const auto started = std::chrono::steady_clock::now();
    const Json error = send({{"method", "GET"}, {"uri", "x"}});
    const auto waited = std::chrono::steady_clock::now() - started;
    const std::string expected =
        stall == &silent ? "Request failed: " : "Failed to read response: ";
    EXPECT_EQ(error["message"].get<std::string>().rfind(expected, 0), 0u) << error.dump();
    EXPECT_GE(waited, std::chrono::milliseconds(1400));
  }
  // With an empty base URL the request fails at once as a request error, so no timing is checked.
  db_->exec("UPDATE projects SET base_url = ''");
  EXPECT_EQ(send({{"method", "GET"}, {"uri", "x"}})["message"].get<std::string>().rfind(
                "Request failed: ", 0),
            0u);
}

}  // namespace
}  // namespace corvane::testing
