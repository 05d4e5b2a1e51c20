// The bridge between page and native side: message reading, answer scripts, and where a call
// goes (commands without a permission check, facility operations through it).
#include <gtest/gtest.h>

#include <future>

#include "mcp_server/server_state.hpp"
#include "shell/bridge.hpp"
#include "shell/facilities.hpp"
#include "support/thread_pool.hpp"

namespace corvane::shell {
namespace {

TEST(PageMessage, ReadsOnlyWellFormedCalls) {
  struct Case {
    const char* text;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {R"({"id":1,"operation":"get_cwd","args":{}})", ""},
      {R"({"id":2,"operation":"dialog.open"})", ""},
      {R"({"id":3,"operation":"x","args":null})", ""},
      {R"(not json)", "bridge message is not JSON"},
      {R"([1,2])", "bridge message is not an object"},
      {R"({"operation":"get_cwd"})", "bridge message has no id"},
      {R"({"id":"1","operation":"get_cwd"})", "bridge message has no id"},
      {R"({"id":1.5,"operation":"get_cwd"})", "bridge message has no id"},
      {R"({"id":1})", "bridge message has no operation"},
      {R"({"id":1,"operation":""})", "bridge message has no operation"},
      {R"({"id":1,"operation":7})", "bridge message has no operation"},
  };
  for (const auto& c : cases) {
    auto call = parse_page_message(c.text);
    if (*c.error) {
      ASSERT_FALSE(call) << c.text;
      EXPECT_EQ(call.error(), c.error) << c.text;
    } else {
      ASSERT_TRUE(call) << c.text << ": " << call.error();
      EXPECT_TRUE(call->args.is_object()) << c.text;
    }
  }
}

TEST(PageMessage, ArgumentsPassUnchanged) {
  auto call = parse_page_message(R"({"id":42,"operation":"append_log","args":{"line":"x"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 42);
  EXPECT_EQ(call->operation, "append_log");
  EXPECT_EQ(call->args, Json({{"line", "x"}}));
}

TEST(AnswerScripts, CannotBreakOutOfTheirLiteral) {
  // Quotes and line separators stay escaped inside the string literal.
  const std::string hostile = "\"');\u2028\u2029\n";
  const std::string ok = settle_script(7, Json(hostile));
  EXPECT_EQ(ok, R"(window.__corvane&&window.__corvane.settle(7,true,"\"');\u2028\u2029\n"))");

  EXPECT_EQ(settle_script(8, make_error("Command nope not found")),
            "window.__corvane&&window.__corvane.settle(8,false,\"Command nope not found\")");
  EXPECT_EQ(event_script("single-instance", Json{{"args", {"a"}}, {"cwd", "/"}}),
            "window.__corvane&&window.__corvane.event(\"single-instance\","
            "{\"args\":[\"a\"],\"cwd\":\"/\"})");
  // Bytes that are not UTF-8 are replaced rather than failing the answer.
  EXPECT_NE(settle_script(9, Json(std::string("\xff"))).find("\\ufffd"), std::string::npos);
}

TEST(Origin, OnlyTheProgramsOwnPage) {
  EXPECT_TRUE(is_own_origin("corvane://app"));
  EXPECT_TRUE(is_own_origin("corvane://app/index.html"));
  EXPECT_FALSE(is_own_origin("corvane://application/index.html"));
  EXPECT_FALSE(is_own_origin("corvane://app.evil/"));
  EXPECT_FALSE(is_own_origin("https://corvane://app/"));
  EXPECT_FALSE(is_own_origin("about:blank"));
}

class Routing : public ::testing::Test {
 protected:
  Result<Json> route(const std::string& operation, Json args = Json::object()) {
    std::promise<Result<Json>> answer;
    auto future = answer.get_future();
    auto shared = std::make_shared<std::promise<Result<Json>>>(std::move(answer));
    route_page_call(targets, "main", PageCall{1, operation, std::move(args)},
                    [shared](Result<Json> r) { shared->set_value(std::move(r)); });
    return future.get();
  }

  mcp::McpServerState mcp_state;
  ThreadPool pool{4};
  app::AppContext context{mcp_state, pool};
  PermissionTable permissions{{PermissionGrant{"app", {"main"}, {"version", "name"}, {}},
                               PermissionGrant{"tray", {"main"}, {"new"}, {}}}};
  FacilityTable facilities;
  BridgeTargets targets{app::command_table(), context, facilities, permissions};

  void SetUp() override {
    facilities.add("app.version", [](const FacilityCall&, FacilityReply r) { r(Json("0.11.0")); });
    facilities.add("app.identifier",
                   [](const FacilityCall&, FacilityReply r) { r(Json("should not run")); });
  }
};

TEST_F(Routing, CommandsGoByBareNameWithoutPermission) {
  auto status = route("get_mcp_status");
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->is_null());
  // A pool command answers from the pool.
  auto routes = route("get_routes");
  ASSERT_TRUE(routes);
  EXPECT_TRUE(routes->is_null());
  auto bad = route("append_log", Json::object());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "invalid args `line` for command `append_log`: command append_log missing required "
            "key line");
}

TEST_F(Routing, UnknownCommandsAreNotFound) {
  for (const char* name : {"nope", "Get_cwd", "GET_MCP_STATUS"}) {
    auto answer = route(name);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), std::string("Command ") + name + " not found");
  }
}

TEST_F(Routing, FacilityOperationsPassThePermissionTable) {
  auto version = route("app.version");
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, Json("0.11.0"));

  struct Case {
    const char* operation;
    const char* why;
  };
  const Case refused[] = {
      {"app.identifier", "handler exists but the operation is not granted"},
      {"app.name", "granted but no handler: refused like an ungranted one"},
      {"tray.new", "granted but never built"},
      {"shell.execute", "not in the table at all"},
      {"app.", "empty operation"},
  };
  for (const auto& c : refused) {
    auto answer = route(c.operation);
    ASSERT_FALSE(answer) << c.why;
    EXPECT_EQ(answer.error(), std::string(c.operation) + " is not allowed for window `main`")
        << c.why;
  }
}

TEST(Permissions, GrantsAreForTheirWindowOnly) {
  PermissionTable table{{PermissionGrant{"dialog", {"main"}, {"open"}, {}}}};
  EXPECT_TRUE(table.check("dialog.open", "main"));
  auto other = table.check("dialog.open", "settings");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "dialog.open is not allowed for window `settings`");
  EXPECT_FALSE(table.check("dialog.opened", "main"));
  EXPECT_FALSE(table.check("dialog", "main"));
}

TEST(Permissions, GlobPatterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"https://*", "https://example.com/a?b", true},
      {"https://*", "http://example.com", false},
      {"http://*:*", "http://127.0.0.1:8000/x", true},
      {"http://*:*", "http://localhost/x", false},
      {"mailto:*", "mailto:a@b.c", true},
      {"mailto:*", "MAILTO:a@b.c", false},
      {"*", "", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXcYb", false},
      {"tel:*", "file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

}  // namespace
}  // namespace corvane::shell
