// The host facilities against a fake shell: what each operation asks of the shell, and the
// texts of its refusals.
#include <gtest/gtest.h>

#include "shell/bridge/facilities.hpp"
#include "shell/bridge/facility_args.hpp"
#include "support/thread_pool.hpp"
#include "test_support.hpp"

namespace corvane::shell {
namespace {

// Both shapes of a handler answer the page once: a body by what it returns, a handler that
// answers later by its reply, or by the failure it returns before it hands the reply on.
TEST(FacilityTable, EveryShapeOfHandlerAnswersOnce) {
  // Four handlers cover the ways an answer can arise: a returned value, a failure returned by TRY,
  // a thrown exception, and a reply handed on later through answers_later.
  FacilityTable table;
  table.add("x.now", [](const FacilityCall&) { return Json(1); });
  // TRY hands the failure of required_text back from the handler as it stands, so with empty args
  // its text reaches the page unchanged as "x.refused: `name` is required".
  table.add("x.refused", [](const FacilityCall& call) -> Result<Json> {
    const auto name = TRY(required_text(call.operation, call.args, "name"));
    return Json(name);
  });
  // The exception must not leave dispatch_facility: the case below expects it to come back as the
  // failure text "x.thrown failed: boom".
  table.add("x.thrown",
            [](const FacilityCall&) -> Result<Json> { throw std::runtime_error("boom"); });
  // When the name check fails, this handler returns before reply is ever called, so the page's one
  // answer must come from the returned Status; the last case checks that exactly one answer
  // arrives either way.
  table.add("x.later", answers_later([](const FacilityCall& call, FacilityReply reply) -> Status {
              const auto name = TRY(required_text(call.operation, call.args, "name"));
              reply(Json("later " + name));
              return success();
            }));
  // The grant gives facility x to window main and names the four operations by their part after
  // the dot, so each x.* call below passes the permission check for the caller main.
  const PermissionTable permissions{
      {PermissionGrant{"x", {"main"}, {"now", "refused", "thrown", "later"}, {}}}};
  // Each case holds either the expected value or, when value is empty, the exact error text.
  struct Case {
    std::string operation;
    Json args;
    std::optional<Json> value;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"x.now", Json::object(), Json(1), ""},
      {"x.refused", Json::object(), std::nullopt, "x.refused: `name` is required"},
      {"x.refused", Json{{"name", "a"}}, Json("a"), ""},
      {"x.thrown", Json::object(), std::nullopt, "x.thrown failed: boom"},
      {"x.later", Json{{"name", "b"}}, Json("later b"), ""},
      {"x.later", Json::object(), std::nullopt, "x.later: `name` is required"},
  };
  for (const auto& c : cases) {
    // Replies are collected in a vector so that a handler answering twice, or not at all, shows up
    // as a size other than 1.
    std::vector<Result<Json>> replies;
    dispatch_facility(table, permissions, FacilityCall{c.operation, c.args, "main", {}},
                      [&](Result<Json> r) { replies.push_back(std::move(r)); });
    ASSERT_EQ(replies.size(), 1u) << c.operation << " " << c.args.dump();
    if (c.value) {
      ASSERT_TRUE(replies[0].ok()) << replies[0].error();
      EXPECT_EQ(*replies[0], *c.value);
    } else {
      ASSERT_FALSE(replies[0].ok()) << c.operation;
      EXPECT_EQ(replies[0].error(), c.error);
    }
  }
}

// The SQL facility opens its database in the data folder as it registers: a temporary one.
class Facilities : public testing::IsolatedDataHome {
 protected:
  // config is declared before permissions and cli, so it is built first and both can read from it;
  // reordering the fields would make them read an unbuilt config. The dereference assumes
  // build_host_config succeeds.
  Facilities() : config(*build_host_config()), permissions(config.permissions) {}

  // Every service records what it was asked and answers at once, so each call finishes inside
  // dispatch_facility and the call helper has its reply before it returns.
  void SetUp() override {
    IsolatedDataHome::SetUp();
    services.emit = [this](const std::string& name, const Json& payload) {
      emitted.emplace_back(name, payload);
    };
    // Tasks meant for the main thread run at once on the calling thread, so anything posted that
    // way has already run when call returns.
    services.run_on_main = [](std::function<void()> task) { task(); };
    services.open_url = [this](const std::string& url) -> Status {
      opened.push_back(url);
      return success();
    };
    services.exit_process = [this](int code) { exit_codes.push_back(code); };
    services.restart_process = [] { return success(); };
    // The picker always chooses /srv/app; FolderPickerAnswersOneFolder later swaps in a picker
    // that cancels.
    services.pick_folder = [this](FolderPick pick, auto done) {
      picks.push_back(pick);
      done(std::optional<std::string>("/srv/app"));
    };
    // The box always answers true, which dialog.ask is expected to return as its answer.
    services.show_message = [this](MessageBox box, auto done) {
      boxes.push_back(box);
      done(true);
    };
    // FolderPickerAnswersOneFolder changes services.pick_folder after this registration and
    // expects the new picker to be used, so the registered handlers must reach the services when
    // they are called, not through copies taken here.
    register_facilities(table, services);
  }
  void TearDown() override {
    table = FacilityTable();  // closes the store before the data folder goes
    IsolatedDataHome::TearDown();
  }

  // Sends the call as window main and turns the callback into a return value; a missing reply
  // fails the test and becomes "no answer", so later assertions still have a Result to read.
  Result<Json> call(const std::string& operation, Json args = Json::object()) {
    std::optional<Result<Json>> answer;
    int replies = 0;
    dispatch_facility(table, permissions, FacilityCall{operation, std::move(args), "main", {}},
                      [&](Result<Json> r) {
                        ++replies;
                        answer = std::move(r);
                      });
    EXPECT_EQ(replies, 1) << operation;
    return answer ? std::move(*answer) : make_error("no answer");
  }

  HostConfig config;
  PermissionTable permissions;
  // Parsed once per fixture from -s and -p /srv/app, so sync counts one occurrence and path holds
  // /srv/app.
  Result<CliMatches> cli = parse_command_line(config.cli, {"-s", "-p", "/srv/app"});
  ThreadPool pool{4};
  // The seven empty entries start out empty; SetUp assigns seven callbacks by name. pool is
  // declared before services, and services before table, so on teardown the table goes first and
  // the pool last.
  FacilityServices services{config, cli, pool, {}, {}, {}, {}, {}, {}, {}};
  FacilityTable table;
  std::vector<std::pair<std::string, Json>> emitted;
  std::vector<std::string> opened;
  std::vector<int> exit_codes;
  std::vector<FolderPick> picks;
  std::vector<MessageBox> boxes;
};

TEST_F(Facilities, CommandLineAndApplicationFacts) {
  auto matches = call("cli.cli_matches");
  ASSERT_TRUE(matches) << matches.error();
  EXPECT_EQ((*matches)["sync"]["occurrences"], 1);
  EXPECT_EQ((*matches)["path"]["value"], "/srv/app");
  EXPECT_EQ(*call("app.version"), Json("0.11.0"));
  EXPECT_EQ(*call("app.name"), Json("Corvane"));
}

// Replacing cli after SetUp is enough, because the handler is expected to answer the parse failure
// current at call time, word for word.
TEST_F(Facilities, CommandLineParseFailureIsTheAnswer) {
  cli = parse_command_line(config.cli, {"--bogus"});
  auto matches = call("cli.cli_matches");
  ASSERT_FALSE(matches);
  EXPECT_EQ(matches.error(), "unexpected argument '--bogus' found");
}

TEST_F(Facilities, EmitReachesEveryWindowWithItsPayload) {
  // A null payload, an object payload and a missing payload are all accepted; a missing payload
  // arrives as null.
  ASSERT_TRUE(call("event.emit", {{"event", "menu-bug-report"}, {"payload", nullptr}}));
  ASSERT_TRUE(call("event.emit", {{"event", "custom"}, {"payload", {{"a", 1}}}}));
  ASSERT_TRUE(call("event.emit", {{"event", "no-payload"}}));
  ASSERT_EQ(emitted.size(), 3u);
  EXPECT_EQ(emitted[0].first, "menu-bug-report");
  EXPECT_TRUE(emitted[0].second.is_null());
  EXPECT_EQ(emitted[1].second, Json({{"a", 1}}));
  EXPECT_TRUE(emitted[2].second.is_null());

  // Names that are empty, hold quotes and parentheses, or hold a space are refused, and the count
  // staying at 3 shows that none of them reached emit.
  for (const char* name : {"", "a\");alert(1", "with space"}) {
    auto refused = call("event.emit", {{"event", name}});
    EXPECT_FALSE(refused) << name;
  }
  EXPECT_EQ(call("event.emit", Json::object()).error(), "event.emit: `event` is required");
  EXPECT_EQ(emitted.size(), 3u);
}

TEST_F(Facilities, OpenerStaysInsideItsUrlPatterns) {
  // http, https, mailto and tel addresses are opened.
  for (const char* url :
       {"https://corvane.dev/docs", "http://127.0.0.1:8000/", "mailto:a@b.c", "tel:+123"}) {
    EXPECT_TRUE(call("opener.open_url", {{"url", url}})) << url;
  }
  // The refused addresses include an upper-case scheme, so the scheme match is case-sensitive, and
  // a relative path, which has no scheme at all.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://host/x",
                          "HTTPS://upper.case", "/relative"}) {
    auto refused = call("opener.open_url", {{"url", url}});
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error(), std::string("Not allowed to open URL: ") + url);
  }
  // Only the four allowed addresses reached open_url.
  EXPECT_EQ(opened.size(), 4u);
}

// A missing code defaults to 0. A code given as text is refused before exit is called, so the list
// stays at two entries.
TEST_F(Facilities, ProcessExitTakesTheCode) {
  ASSERT_TRUE(call("process.exit", {{"code", 1}}));
  ASSERT_TRUE(call("process.exit"));
  EXPECT_EQ(exit_codes, (std::vector<int>{1, 0}));
  auto bad = call("process.exit", {{"code", "1"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "process.exit: `code` must be an integer");
  EXPECT_EQ(exit_codes.size(), 2u);
}

TEST_F(Facilities, FolderPickerAnswersOneFolder) {
  auto folder = call("dialog.open", {{"directory", true}, {"title", "Open Project"}});
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, Json("/srv/app"));
  ASSERT_EQ(picks.size(), 1u);
  // The title from the arguments is passed through to the picker.
  EXPECT_EQ(picks[0].title, "Open Project");

  // With a picker that cancels, the call still succeeds and answers null, not an error.
  services.pick_folder = [](FolderPick, auto done) { done(std::nullopt); };
  auto cancelled = call("dialog.open", {{"directory", true}});
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->is_null());

  // A call without directory and a call asking for multiple folders are both refused with the same
  // text.
  for (const Json& args : {Json::object(), Json{{"directory", true}, {"multiple", true}}}) {
    auto refused = call("dialog.open", args);
    ASSERT_FALSE(refused) << args.dump();
    EXPECT_EQ(refused.error(), "dialog.open: only a single folder can be picked");
  }
}

// dialog.message answers null; dialog.ask answers the choice made in the box.
TEST_F(Facilities, MessageAndQuestionBoxes) {
  auto shown = call("dialog.message", {{"message", "Saved"}, {"kind", "error"}});
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->is_null());
  auto answer = call("dialog.ask", {{"message", "Update now?"},
                                    {"title", "Corvane — Update Available"},
                                    {"okLabel", "Update"},
                                    {"cancelLabel", "Later"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, Json(true));
  ASSERT_TRUE(call("dialog.ask", {{"message", "Sure?"}}));

  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].kind, DialogKind::Error);
  // With no title given, the box is titled Corvane, and dialog.message does not ask a question.
  EXPECT_EQ(boxes[0].title, "Corvane");
  EXPECT_FALSE(boxes[0].question);
  EXPECT_EQ(boxes[1].ok_label, "Update");
  EXPECT_EQ(boxes[1].cancel_label, "Later");
  // Without labels, a question box uses Yes and No.
  EXPECT_EQ(boxes[2].ok_label, "Yes");
  EXPECT_EQ(boxes[2].cancel_label, "No");

  // Refused calls show no box, so the count stays at three.
  EXPECT_EQ(call("dialog.message", {{"message", "x"}, {"kind", "fatal"}}).error(),
            "dialog.message: unknown kind `fatal`");
  EXPECT_EQ(call("dialog.ask", Json::object()).error(), "dialog.ask: `message` is required");
  EXPECT_EQ(boxes.size(), 3u);
}

// Operations that are not granted to main, in any facility, are refused with one shared text;
// shell.execute is among them.
TEST_F(Facilities, OperationsTheInterfaceNeverCallsAreRefused) {
  for (const char* operation : {"dialog.save", "dialog.confirm", "window.title", "tray.new",
                                "menu.new", "image.new", "event.emit_to", "shell.execute"}) {
    auto refused = call(operation);
    ASSERT_FALSE(refused) << operation;
    EXPECT_EQ(refused.error(), std::string(operation) + " is not allowed for window `main`");
  }
}

}  // namespace
}  // namespace corvane::shell
