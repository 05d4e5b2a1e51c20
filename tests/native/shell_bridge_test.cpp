// The bridge between page and native side: message reading, answer scripts, and where a call
// goes (commands without a permission check, facility operations through it).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <mutex>
#include <thread>

#include "shell/bridge/bridge.hpp"
#include "shell/bridge/facilities.hpp"
#include "support/thread_pool.hpp"

namespace corvane::shell {
namespace {

// This is the page secret used by every case below. Cases that must fail change it by one
// character, cut it short, pad it, wrap it in an array or leave it out.
constexpr std::string_view kSecret = "5ec2e7";

// A message as the page's bridge writes it, with whatever arguments the case needs.
std::string message(std::string_view args, std::string_view secret = kSecret) {
  // Doubled braces are literal braces in fmt. The args text is spliced in raw, so callers pass
  // JSON text rather than a value to be quoted.
  return fmt::format(R"({{"id":1,"operation":"x","args":{},"secret":"{}"}})", args, secret);
}

// nested(3) gives "[[[]]]": depth opening brackets and as many closing ones, which is a valid
// array nested depth levels deep.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(PageMessage, ReadsOnlyWellFormedCallsOfThePageShown) {
  struct Case {
    std::string text;
    std::string_view secret;  // the secret of the page load shown
    const char* error;        // empty: accepted
  };
  const std::string no_json = "bridge message is not JSON";
  const std::string no_secret = "bridge message lacks the page's secret";
  // The depth cases go through message(), where the outer object and the args object add two
  // levels. So nested(126) reaches 128 levels and is read, while nested(127) reaches 129 and is
  // refused, matching the JsonReader limit below. A string full of brackets is text, not nesting,
  // and is accepted.
  const Case cases[] = {
      {R"({"id":1,"operation":"get_cwd","args":{},"secret":"5ec2e7"})", kSecret, ""},
      {R"({"id":2,"operation":"dialog.open","secret":"5ec2e7"})", kSecret, ""},
      {R"({"id":3,"operation":"x","args":null,"secret":"5ec2e7"})", kSecret, ""},
      {R"(not json)", kSecret, "bridge message is not JSON"},
      {R"([1,2])", kSecret, "bridge message is not an object"},
      {R"({"operation":"get_cwd","secret":"5ec2e7"})", kSecret, "bridge message has no id"},
      {R"({"id":"1","operation":"get_cwd","secret":"5ec2e7"})", kSecret,
       "bridge message has no id"},
      {R"({"id":1.5,"operation":"get_cwd","secret":"5ec2e7"})", kSecret,
       "bridge message has no id"},
      {R"({"id":1,"secret":"5ec2e7"})", kSecret, "bridge message has no operation"},
      {R"({"id":1,"operation":"","secret":"5ec2e7"})", kSecret, "bridge message has no operation"},
      {R"({"id":1,"operation":7,"secret":"5ec2e7"})", kSecret, "bridge message has no operation"},
      // Another frame of the page reaches the handler too, but cannot know the secret: every
      // call without it is dropped, commands and facility operations alike.
      {R"({"id":1,"operation":"append_log","args":{"line":"x"}})", kSecret,
       "bridge message lacks the page's secret"},
      {R"({"id":1,"operation":"sql.execute","secret":"5ec2e8"})", kSecret,
       "bridge message lacks the page's secret"},
      {R"({"id":1,"operation":"x","secret":"5ec2e"})", kSecret,
       "bridge message lacks the page's secret"},
      {R"({"id":1,"operation":"x","secret":"5ec2e7 "})", kSecret,
       "bridge message lacks the page's secret"},
      {R"({"id":1,"operation":"x","secret":["5ec2e7"]})", kSecret,
       "bridge message lacks the page's secret"},
      {R"({"id":1,"operation":"x","secret":""})", "", "bridge message lacks the page's secret"},
      {R"({"id":1,"operation":"x"})", "", "bridge message lacks the page's secret"},
      // Numbers out of range and deep nesting are refused while reading, never thrown.
      {message("{\"n\":1e400}"), kSecret, "bridge message is not JSON"},
      {message("{\"n\":-1e400}"), kSecret, "bridge message is not JSON"},
      {R"({"id":1e400,"operation":"x","secret":"5ec2e7"})", kSecret, "bridge message is not JSON"},
      {message("{\"n\":" + nested(100000) + "}"), kSecret, "bridge message is not JSON"},
      {message("{\"n\":" + nested(127) + "}"), kSecret, "bridge message is not JSON"},
      {message("{\"n\":" + nested(126) + "}"), kSecret, ""},
      {message("{\"n\":\"" + std::string(100000, '[') + "\"}"), kSecret, ""},
  };
  for (const auto& c : cases) {
    // Labels are cut to 80 characters so the 100000-character cases do not flood the failure
    // output.
    const std::string label = c.text.substr(0, 80);
    auto call = parse_page_message(c.text, c.secret);
    // Only the first character is tested, so an empty error string marks a case that must be
    // accepted.
    if (*c.error) {
      ASSERT_FALSE(call) << label;
      EXPECT_EQ(call.error(), c.error) << label;
    } else {
      ASSERT_TRUE(call) << label << ": " << call.error();
      // Cases with args missing or null pass here too, so the parser hands every accepted call an
      // object for args.
      EXPECT_TRUE(call->args.is_object()) << label;
    }
  }
}

// The id comes back to the page in its settle, where it is a double: an id that the double
// would round must not reach a command, since its reply would settle another call.
TEST(PageMessage, TakesOnlyIdsThePageHoldsExactly) {
  struct Case {
    const char* id;
    std::optional<std::int64_t> taken;
  };
  // 9007199254740991 is 2^53−1: every integer up to that magnitude is held exactly by a double.
  // Above it, neighbours share a double (2^53+1 rounds to 2^53). Every case past that magnitude,
  // in either sign, up to and beyond the 64-bit ranges, must be refused.
  const Case cases[] = {
      {"0", 0},
      {"9007199254740991", 9007199254740991},
      {"-9007199254740991", -9007199254740991},
      {"9007199254740992", std::nullopt},
      {"9007199254740993", std::nullopt},
      {"-9007199254740993", std::nullopt},
      {"9223372036854775807", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"18446744073709551617", std::nullopt},
      {"-9223372036854775808", std::nullopt},
  };
  for (const auto& c : cases) {
    auto call = parse_page_message(
        fmt::format(R"({{"id":{},"operation":"x","secret":"{}"}})", c.id, kSecret), kSecret);
    if (c.taken) {
      ASSERT_TRUE(call) << c.id << ": " << call.error();
      EXPECT_EQ(call->id, *c.taken);
    } else {
      // On failure the message shows the id the parser would have taken, which exposes a rounded
      // or wrapped value.
      EXPECT_FALSE(call) << c.id << " taken as " << (call ? call->id : 0);
    }
  }
}

TEST(PageMessage, ArgumentsPassUnchanged) {
  auto call = parse_page_message(
      R"({"id":42,"operation":"append_log","args":{"line":"x"},"secret":"5ec2e7"})", kSecret);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 42);
  EXPECT_EQ(call->operation, "append_log");
  // The whole args object is compared, so any key added, dropped or changed on the way through
  // fails.
  EXPECT_EQ(call->args, Json({{"line", "x"}}));
}

TEST(PageMessage, EachPageLoadGetsItsOwnSecret) {
  const std::string first = make_page_secret();
  const std::string second = make_page_secret();
  // Only the form is checked: 64 characters, all lowercase hex digits, and two successive secrets
  // must differ.
  EXPECT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  EXPECT_NE(first, second);
  EXPECT_TRUE(parse_page_message(message("{}", first), first));
  // A message that carries the first secret is accepted only against that same secret.
  EXPECT_FALSE(parse_page_message(message("{}", first), second));
}

TEST(JsonReader, RefusesWhatCannotBeHeldWithoutThrowing) {
  struct Case {
    std::string text;
    bool read;
  };
  // parse_json_bounded answers with an empty optional instead of throwing. Overflowing doubles
  // fail, while underflow and an integer just past the unsigned 64-bit range still read. 128
  // nested levels is the last accepted depth, whether the levels are objects or arrays. Trailing
  // text and empty input fail.
  const Case cases[] = {
      {"1e400", false},
      {"[1, 2e308]", false},
      {"{\"a\": 1e-400}", true},  // underflow reads as zero
      {"18446744073709551616", true},
      {nested(128), true},
      {nested(129), false},
      {"{\"a\":" + nested(127) + "}", true},
      {"{\"a\":" + nested(128) + "}", false},
      {std::string(1000000, '{'), false},
      {"[1] x", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_json_bounded(c.text).has_value(), c.read) << c.text.substr(0, 40);
  }
  // Key b stays before key a, so the reader keeps keys in document order rather than sorting them.
  EXPECT_EQ(parse_json_bounded(R"({"b":[1,{"c":null}],"a":"x"})")->dump(),
            R"({"b":[1,{"c":null}],"a":"x"})");
}
TEST(AnswerScripts, CannotBreakOutOfTheirLiteral) {
  // Quotes and line separators stay escaped inside the string literal.
  const std::string hostile = "\"');\u2028\u2029\n";
  // The && guard makes the script a no-op on a page without window.__corvane. A successful answer
  // settles with true and the value as JSON.
  const std::string ok = settle_script(7, Json(hostile));
  // The raw literal shows U+2028 and U+2029 kept as escape sequences, together with the quotes and
  // newline. Some JavaScript engines end a string literal at those two characters.
  EXPECT_EQ(ok, R"(window.__corvane&&window.__corvane.settle(7,true,"\"');\u2028\u2029\n"))");

  // make_error settles with false, and its message becomes the JSON string argument.
  EXPECT_EQ(settle_script(8, make_error("Command nope not found")),
            "window.__corvane&&window.__corvane.settle(8,false,\"Command nope not found\")");
  // An event script passes the name and the payload as JSON, with no id and no success flag.
  EXPECT_EQ(event_script("single-instance", Json{{"args", {"a"}}, {"cwd", "/"}}),
            "window.__corvane&&window.__corvane.event(\"single-instance\","
            "{\"args\":[\"a\"],\"cwd\":\"/\"})");
  // Bytes that are not UTF-8 are replaced rather than failing the answer.
  EXPECT_NE(settle_script(9, Json(std::string("\xff"))).find("\\ufffd"), std::string::npos);

  // A command's written answer settles with the bytes of the value it stands for.
  const Json value = {{"routes", {{{"uri", hostile}, {"name", nullptr}}}}, {"errors", {"\xff"}}};
  // Text that was already serialized in compact form, with non-ASCII escaped, must give the same
  // script as the Json value. That includes the null name and the invalid byte replaced in the
  // errors list.
  EXPECT_EQ(settle_script(
                10, app::WrittenAnswer{dump_json(value, JsonLayout::Compact, NonAscii::Escaped)}),
            settle_script(10, value));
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
  // route_page_call answers through a callback. The shared_ptr keeps that lambda copyable although
  // std::promise is move-only. future.get blocks until the callback fires, so a route that never
  // answers hangs the test.
  Result<Json> route(const std::string& operation, Json args = Json::object()) {
    std::promise<Result<Json>> answer;
    auto future = answer.get_future();
    auto shared = std::make_shared<std::promise<Result<Json>>>(std::move(answer));
    route_page_call(targets, "main", PageCall{1, operation, std::move(args)},
                    [shared](Result<Json> r) { shared->set_value(std::move(r)); });
    return future.get();
  }

  // The pool backs the AppContext that pool commands such as get_routes run on.
  ThreadPool pool{4};
  app::AppContext context{pool};
  // Only window main is granted anything, and only app.version, app.name and tray.new.
  PermissionTable permissions{{PermissionGrant{"app", {"main"}, {"version", "name"}, {}},
                               PermissionGrant{"tray", {"main"}, {"new"}, {}}}};
  FacilityTable facilities;
  // targets is built from context, facilities and permissions, so those must be declared, and
  // therefore constructed, before it.
  BridgeTargets targets{app::command_table(), context, facilities, permissions};

  void SetUp() override {
    // app.version is both granted and handled. app.identifier has a handler but no grant, so its
    // answer must never come back.
    facilities.add("app.version", [](const FacilityCall&, FacilityReply r) { r(Json("0.11.0")); });
    facilities.add("app.identifier",
                   [](const FacilityCall&, FacilityReply r) { r(Json("should not run")); });
  }
};

TEST_F(Routing, CommandsGoByBareNameWithoutPermission) {
  // A bare command name goes to the command table, not the permission table, which grants no
  // commands at all.
  auto status = route("get_mcp_status");
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->is_null());
  // A pool command answers from the pool.
  auto routes = route("get_routes");
  ASSERT_TRUE(routes);
  EXPECT_TRUE(routes->is_null());
  // An empty args object still reaches the command's own argument check, whose error names both
  // the key and the command.
  auto bad = route("append_log", Json::object());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "invalid args `line` for command `append_log`: command append_log missing required "
            "key line");
}

TEST_F(Routing, UnknownCommandsAreNotFound) {
  // Lookup is case-sensitive: variants of get_cwd and get_mcp_status with changed letter case are
  // not found.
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
  // Each refusal carries the same message whether the grant, the handler or both are missing, so
  // the page sees no difference between these cases.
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

// A stand-in for the main loop: tasks wait until the test runs them.
class MainLoop {
 public:
  // The queue function only appends under the lock, so pool threads can post at any time and
  // nothing runs until run is called.
  MainLoopGate::Queue queue() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    };
  }
  // Tasks are swapped out under the lock and run unlocked. A task that posts again therefore adds
  // to the next batch instead of deadlocking or changing the vector being iterated.
  void run() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(mutex_);
      now.swap(tasks_);
    }
    for (auto& task : now) task();
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
};

TEST(PageReply, SettlesOnceOnTheMainLoop) {
  MainLoop loop;
  auto gate = std::make_shared<MainLoopGate>(loop.queue());
  std::vector<std::string> delivered;
  // With no text handler given, every answer from this reply goes out as a settle script.
  auto reply = page_reply(
      gate, 7, PageDelivery{[&](std::string script) { delivered.push_back(script); }, {}});
  std::thread pool([&] {
    // Both calls happen off the loop thread. Only the first may settle, and neither may reach
    // delivery before loop.run.
    reply(Json("first"));
    reply(Json("second"));
  });
  pool.join();
  EXPECT_TRUE(delivered.empty());
  loop.run();
  EXPECT_EQ(delivered, std::vector<std::string>{
                           "window.__corvane&&window.__corvane.settle(7,true,\"first\")"});
}

// A long text answer goes to the page as the text itself where the shell can hand it over;
// everything else, and a long text the shell cannot hand over now, goes as the settle script.
TEST(PageReply, HandsLongTextsOverAsTextAndTheRestAsScripts) {
  // kLongTextAnswer is the threshold: a text of exactly that length may go as text, and one byte
  // shorter always goes as a script.
  const std::string long_text(kLongTextAnswer, 'a');
  const std::string short_text(kLongTextAnswer - 1, 'a');
  // The trailing 0xFF byte makes the text both longer and invalid UTF-8, which forces the script
  // path.
  const std::string invalid = long_text + "\xFF";
  struct Case {
    const char* name;
    Result<Json> answer;
    bool page_takes_text;
    bool as_text;
  };
  const Case cases[] = {
      {"a long text", Json(long_text), true, true},
      {"a text one byte short", Json(short_text), true, false},
      {"a long text the page cannot take now", Json(long_text), false, false},
      {"a long text that is no UTF-8", Json(invalid), true, false},
      {"a long failure text", make_error(long_text), true, false},
      {"a long list of texts", Json::array({long_text}), true, false},
  };
  for (const auto& c : cases) {
    MainLoop loop;
    auto gate = std::make_shared<MainLoopGate>(loop.queue());
    std::vector<std::string> scripts;
    std::vector<std::pair<std::int64_t, std::string>> texts;
    // The expected script is built from the same answer before the reply consumes it, so both
    // paths serialize identically.
    const std::string expected_script = settle_script(9, c.answer);
    PageDelivery delivery{[&](std::string script) { scripts.push_back(std::move(script)); },
                          [&](std::int64_t id, std::string& text) {
                            // Returning false means the shell cannot take the text now, and the
                            // reply falls back to the settle script.
                            if (!c.page_takes_text) return false;
                            // The text is moved out of the reference, so after a true return the
                            // reply must not use its copy again.
                            texts.emplace_back(id, std::move(text));
                            return true;
                          }};
    auto reply = page_reply(gate, 9, std::move(delivery));
    std::thread pool([&] { reply(c.answer); });
    pool.join();
    loop.run();
    if (c.as_text) {
      EXPECT_TRUE(scripts.empty()) << c.name;
      ASSERT_EQ(texts.size(), 1u) << c.name;
      EXPECT_EQ(texts[0].first, 9) << c.name;
      EXPECT_EQ(texts[0].second, long_text) << c.name;
    } else {
      EXPECT_TRUE(texts.empty()) << c.name;
      EXPECT_EQ(scripts, std::vector<std::string>{expected_script}) << c.name;
    }
  }
}

TEST(PageReply, NothingReachesTheShellOnceItHasGone) {
  MainLoop loop;
  auto gate = std::make_shared<MainLoopGate>(loop.queue());
  // Stands for the shell's state, which is freed at shutdown while pool work still holds
  // replies and may still emit.
  std::vector<std::string> reached;
  auto deliver = [&reached](std::string script) { reached.push_back(script); };
  auto queued = page_reply(gate, 1, PageDelivery{deliver, {}});
  auto late = page_reply(gate, 2, PageDelivery{deliver, {}});
  // The event posts through the gate directly, not through a reply, to show the same gate also
  // stops plain posts.
  auto event = [gate, &reached] { gate->post([&reached] { reached.push_back("event"); }); };
  queued(Json(nullptr));  // answered before the shell went, still waiting for the loop
  event();

  // After close, nothing posted afterwards runs, and neither does anything queued before it.
  gate->close();
  std::thread pool([&] {
    late(make_error("scan finished after the window closed"));
    event();
  });
  pool.join();
  gate.reset();  // the replies keep what they need alive on their own
  loop.run();
  // Even the reply and event queued before close deliver nothing, so close must take effect when a
  // task runs, not only when it is posted.
  EXPECT_TRUE(reached.empty());
}

TEST(Permissions, GrantsAreForTheirWindowOnly) {
  PermissionTable table{{PermissionGrant{"dialog", {"main"}, {"open"}, {}}}};
  EXPECT_TRUE(table.check("dialog.open", "main"));
  auto other = table.check("dialog.open", "settings");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "dialog.open is not allowed for window `settings`");
  // Operations must match a grant exactly. A longer name or the bare facility name is refused, not
  // matched as a prefix.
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
