// The command table through corvane-invoke: names, row-order decoding and the small bodies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace corvane::testing {
namespace {

// Every test runs under the IsolatedDataHome fixture, and data_dir() names the folder whose files
// the config test inspects.
class Invoke : public IsolatedDataHome {};

// Holds one request line and the exact answer expected for it. The test adds the id to each
// request and strips it from each answer before comparing.
struct Exchange {
  const char* label;
  const char* request;
  const char* answer;
};

TEST_F(Invoke, AnswersEachRequestWithTheExactText) {
  // Error texts are compared in full, so any change to their wording breaks this test. "Get_cwd"
  // shows that command names are case-sensitive. The null commands accept and ignore any args.
  // read_logs with a null maxBytes answers an empty string while no log exists. A negative
  // maxBytes is rejected because it must fit an unsigned size.
  const Exchange exchanges[] = {
      {"unknown name differing in case", R"({"cmd": "Get_cwd"})",
       R"({"error": "Command Get_cwd not found"})"},
      {"os facts", R"({"cmd": "get_os_info"})", R"j({"ok": "Linux (x86_64)"})j"},
      {"status before any start", R"({"cmd": "get_mcp_status"})", R"({"ok": null})"},
      {"stop while stopped", R"({"cmd": "stop_mcp_server"})", R"({"ok": null})"},
      {"null command ignores arguments", R"({"cmd": "get_env_vars", "args": {"x": [1, 2]}})",
       R"({"ok": null})"},
      {"get_routes", R"({"cmd": "get_routes", "args": {"anything": true}})", R"({"ok": null})"},
      {"set_env_var", R"({"cmd": "set_env_var"})", R"({"ok": null})"},
      {"delete_env_var", R"({"cmd": "delete_env_var"})", R"({"ok": null})"},
      {"append_log without line", R"({"cmd": "append_log", "args": {}})",
       R"({"error": "invalid args `line` for command `append_log`: command append_log missing required key line"})"},
      {"append_log with a number", R"({"cmd": "append_log", "args": {"line": 5}})",
       R"({"error": "invalid args `line` for command `append_log`: invalid type: integer `5`, expected a string"})"},
      {"append_log with a bytes payload", R"({"cmd": "append_log", "bytes": "x"})",
       R"({"error": "invalid args `line` for command `append_log`: command append_log expected a value for key line but the IPC call used a bytes payload"})"},
      {"read_logs before the file exists", R"({"cmd": "read_logs", "args": {"maxBytes": null}})",
       R"({"ok": ""})"},
      {"read_logs with -1", R"({"cmd": "read_logs", "args": {"maxBytes": -1}})",
       R"({"error": "invalid args `maxBytes` for command `read_logs`: invalid value: integer `-1`, expected usize"})"},
      {"write_mcp_config without config", R"({"cmd": "write_mcp_config", "args": {}})",
       R"({"error": "invalid args `config` for command `write_mcp_config`: command write_mcp_config missing required key config"})"},
  };
  // Each request gets its table index as its id, which lets any answer be traced back to its row.
  std::vector<Json> requests;
  for (std::size_t i = 0; i < std::size(exchanges); ++i) {
    Json request = parse_json(exchanges[i].request).value();
    request["id"] = i;
    requests.push_back(request);
  }
  // Pool answers may overtake main ones: match them by id.
  const auto answers = run_invoke(requests);
  // The count is asserted first so that a lost answer fails here instead of leaving a row
  // unchecked.
  ASSERT_EQ(answers.size(), std::size(exchanges));
  for (Json answer : answers) {
    // The id picks the table row. It is erased because the expected texts carry no id.
    const auto i = answer["id"].get<std::size_t>();
    answer.erase("id");
    // Both sides are parsed before comparing, so key order and spacing in the answer do not
    // matter.
    EXPECT_EQ(answer, parse_json(exchanges[i].answer).value()) << exchanges[i].label;
  }
}

// A line that does not parse to a JSON object gets an answer without an id. That includes numbers
// like 1e400 that overflow a double anywhere in the line, 100000 levels of nesting, arrays and
// bare scalars. A cmd that is not text still has its id copied back. The final valid request shows
// that earlier bad lines do not stop the tool.
TEST_F(Invoke, LinesThatAreNoRequestAreAnsweredAndTheRestStillRun) {
  const std::string not_a_request = R"({"error": "request is not a JSON object"})";
  const std::pair<std::string, std::string> exchanges[] = {
      {R"({"cmd": "get_mcp_status", "id": 1e400})", not_a_request},
      {R"({"cmd": "get_mcp_status", "args": {"n": -1e400}})", not_a_request},
      {"1e400", not_a_request},
      {std::string(100000, '[') + std::string(100000, ']'), not_a_request},
      {"not json", not_a_request},
      {"[1, 2]", not_a_request},
      {"5", not_a_request},
      {R"({"cmd": 5, "id": 7})", R"({"id": 7, "error": "cmd is not text"})"},
      {R"({"cmd": "get_mcp_status", "id": 8})", R"({"id": 8, "ok": null})"},
  };
  // The raw lines are sent exactly as written, so malformed text reaches the tool unchanged.
  std::vector<std::string> lines;
  for (const auto& [line, answer] : exchanges) lines.push_back(line);
  const auto answers = run_invoke_lines(lines);
  ASSERT_EQ(answers.size(), std::size(exchanges));
  // Answers are compared by position, so this test relies on these replies coming back in input
  // order.
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // The label is cut to 60 bytes because the nesting line is 200000 bytes long.
    EXPECT_EQ(answers[i], parse_json(exchanges[i].second).value())
        << exchanges[i].first.substr(0, 60);
  }
}

TEST_F(Invoke, GetCwdAnswersTheWorkingFolder) {
  const Json answer = invoke_one("get_cwd");
  // The answer must equal the working folder of the test process itself.
  EXPECT_EQ(answer.value("ok", ""), std::filesystem::current_path().string());
}

// The requests run in order, so each read sees the write before it. A null config is written as
// the four-byte text "null" and read back as JSON null.
TEST_F(Invoke, WriteThenReadConfigAndNullIsStoredAsText) {
  const auto answers = run_invoke({
      parse_json(R"({"cmd": "write_mcp_config", "args": {"config": {"port": 10000}}, "id": 1})")
          .value(),
      parse_json(R"({"cmd": "read_mcp_config", "id": 2})").value(),
      parse_json(R"({"cmd": "write_mcp_config", "args": {"config": null}, "id": 3})").value(),
      parse_json(R"({"cmd": "read_mcp_config", "id": 4})").value(),
  });
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[1], parse_json(R"({"id": 2, "ok": {"port": 10000}})").value());
  EXPECT_EQ(answers[2], parse_json(R"({"id": 3, "ok": null})").value());
  EXPECT_EQ(answers[3], parse_json(R"({"id": 4, "ok": null})").value());
  // The file holds the literal text, not an empty file and not a missing one.
  EXPECT_EQ(read_file(data_dir() / "mcp_config.json"), "null");
}

// Ids of any JSON kind are copied back; strings are used here. append_log keeps the inner line
// feed and adds one at the end, so read_logs returns "first\nsecond\n".
TEST_F(Invoke, AppendedLinesAreReadBackAndIdsAreCopied) {
  const auto answers = run_invoke({
      parse_json(R"({"cmd": "append_log", "args": {"line": "first\nsecond"}, "id": "a"})").value(),
      parse_json(R"({"cmd": "read_logs", "id": "b"})").value(),
  });
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], parse_json(R"({"id": "a", "ok": null})").value());
  EXPECT_EQ(answers[1], parse_json(R"({"id": "b", "ok": "first\nsecond\n"})").value());
}

// Twenty get_routes requests go to the pool. Their ids are sorted because pool answers may come in
// any order. Finding each of 0 to 19 exactly once proves that no answer was lost or doubled after
// input ended.
TEST_F(Invoke, WaitsForPoolAnswersAfterInputEnds) {
  std::vector<Json> requests;
  for (int i = 0; i < 20; ++i) requests.push_back(Json{{"cmd", "get_routes"}, {"id", i}});
  const auto answers = run_invoke(requests);
  ASSERT_EQ(answers.size(), 20u);
  std::vector<int> ids;
  for (const auto& answer : answers) ids.push_back(answer["id"].get<int>());
  std::sort(ids.begin(), ids.end());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ids[i], i);
}

}  // namespace
}  // namespace corvane::testing
