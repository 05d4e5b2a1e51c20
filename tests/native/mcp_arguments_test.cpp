// Reading a tool call's arguments into its record: strict kinds, null as absent, key order,
// and the refusal texts.
#include <gtest/gtest.h>

#include "mcp_server/tools/arguments.hpp"

namespace corvane::mcp {
namespace {

// Reads the arguments with the tool's record type and gives back "(read)" on success or the
// refusal text otherwise, so one table can mix accepted and refused inputs and compare plain
// strings.
template <class Params>
std::string refusal(const char* arguments) {
  // Every argument text in these tables is well-formed JSON, since the parsed value is taken
  // directly.
  auto read = Params::from_arguments(parse_json(arguments).value());
  return read ? std::string("(read)") : read.error();
}

// Keys are visited in byte order, not written order: in {"method":7,"headers":{"a":1}} the `1`
// under headers is named because "headers" sorts before "method", and inside a map the same holds,
// so {"b":2,"a":1} reports `1`.
TEST(ToolArguments, RefusalsNameTheFirstFaultInKeyOrder) {
  struct Case {
    const char* arguments;
    const char* error;
  };
  // Here `query` must be a string and every other JSON kind is refused with its own label; a float
  // with a whole value such as 2.0 is still named a floating point and printed with its fraction.
  const Case search[] = {
      {"{}", "missing field `query`"},
      {R"({"query":null})", "invalid type: null, expected a string"},
      {R"({"query":"x","method":5})", "invalid type: integer `5`, expected a string"},
      {R"({"query":"x","project_path":[1]})", "invalid type: sequence, expected a string"},
      {R"({"query":{}})", "invalid type: map, expected a string"},
      {R"({"query":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"query":-3})", "invalid type: integer `-3`, expected a string"},
      {R"({"query":1.5})", "invalid type: floating point `1.5`, expected a string"},
      {R"({"query":2.0})", "invalid type: floating point `2.0`, expected a string"},
  };
  for (const auto& c : search)
    EXPECT_EQ(refusal<SearchRoutesParams>(c.arguments), c.error) << c.arguments;

  // A fault met while walking the keys wins over a missing field: with `method` absent, the near
  // miss `Method` is named instead; with both required fields absent, `method` is the one
  // reported. Strings inside a refusal are quoted with inner quotes and control characters
  // escaped.
  const Case send[] = {
      {R"({"uri":"x"})", "missing field `method`"},
      {"{}", "missing field `method`"},
      {R"({"method":"GET"})", "missing field `uri`"},
      {R"({"method":7,"uri":5})", "invalid type: integer `7`, expected a string"},
      {R"({"method":7,"headers":{"a":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"method":"GET","uri":"x","parameters":[]})", "invalid type: sequence, expected a map"},
      {R"({"method":"GET","uri":"x","parameters":"a\"b\u001b"})",
       R"(invalid type: string "a\"b\u{1b}", expected a map)"},
      {R"({"method":"GET","uri":"x","parameters":{"id":null}})",
       "invalid type: null, expected a string"},
      {R"({"method":"GET","uri":"x","query":{"b":2,"a":1}})",
       "invalid type: integer `1`, expected a string"},
      // A near miss of a declared name (another letter case, or an edit distance of at most
      // two) is refused naming both; it is reported in key order with the other faults.
      {R"({"method":"GET","uri":"files/{path}","paramters":{"path":"a"}})",
       "unknown field `paramters`, did you mean `parameters`?"},
      {R"({"uri":"x","Method":"GET"})", "unknown field `Method`, did you mean `method`?"},
      {R"({"method":"GET","uri":"x","PROJECT_PATH":"/p"})",
       "unknown field `PROJECT_PATH`, did you mean `project_path`?"},
      {R"({"method":"GET","uri":"x","headrs":{}})",
       "unknown field `headrs`, did you mean `headers`?"},
      {R"({"method":"GET","uri":"x","enviroment":"Staging"})",
       "unknown field `enviroment`, did you mean `environment`?"},
      {R"({"method":"GET","uri":"x","Uri":"y"})", "unknown field `Uri`, did you mean `uri`?"},
      {R"({"method":"GET","uri":"x","url":"y"})", "unknown field `url`, did you mean `uri`?"},
      {R"({"method":"GET","uri":"x","qeury":{}})", "unknown field `qeury`, did you mean `query`?"},
      {R"({"method":"GET","uri":"x","bdy":{}})", "unknown field `bdy`, did you mean `body`?"},
      {R"({"method":5,"timeout":30})", "invalid type: integer `5`, expected a string"},
      {R"({"method":5,"Body":1})", "unknown field `Body`, did you mean `body`?"},
      // Members a client adds of its own are passed over, whatever they hold.
      {R"({"uri":"x","toolCallId":"c1","_meta":{"trace":[1]}})", "missing field `method`"},
      {R"({"method":"GET","timeout":30})", "missing field `uri`"},
  };
  for (const auto& c : send)
    EXPECT_EQ(refusal<SendRequestParams>(c.arguments), c.error) << c.arguments;
}

// Near misses are judged only against the names each record declares: the list record has no
// `query`, so `qery` and `QUERY` pass over there but are refused by search, while `Method` and
// `projectpath` are refused by both.
TEST(ToolArguments, UndeclaredMembersArePassedOverAndNearMissesRefusedInEveryTool) {
  struct Case {
    const char* arguments;
    const char* list;
    const char* search;
  };
  const Case cases[] = {
      {R"({"query":"u","toolCallId":"c1","requestId":7,"extra":[[1]]})", "(read)", "(read)"},
      {R"({"query":"u","Method":"GET"})", "unknown field `Method`, did you mean `method`?",
       "unknown field `Method`, did you mean `method`?"},
      {R"({"query":"u","projectpath":"/p"})",
       "unknown field `projectpath`, did you mean `project_path`?",
       "unknown field `projectpath`, did you mean `project_path`?"},
      {R"({"qery":"u"})", "(read)", "unknown field `qery`, did you mean `query`?"},
      {R"({"QUERY":"u"})", "(read)", "unknown field `QUERY`, did you mean `query`?"},
      // Three edits away is no longer taken for a misspelling.
      {R"({"query":"u","mtd":"GET"})", "(read)", "(read)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal<ListRoutesParams>(c.arguments), c.list) << c.arguments;
    EXPECT_EQ(refusal<SearchRoutesParams>(c.arguments), c.search) << c.arguments;
  }
  // Client bookkeeping members such as toolCallId and _meta leave the send record's own fields
  // read as given.
  auto send = SendRequestParams::from_arguments(
      parse_json(R"({"method":"GET","uri":"x","toolCallId":"c1","_meta":{"progressToken":1}})")
          .value());
  ASSERT_TRUE(send);
  EXPECT_EQ(send->uri, "x");
}

TEST(ToolArguments, NullIsAbsentAndTheRouteToolsIgnoreUnknownMembers) {
  // A null member reads as if it were absent, and undeclared members pass over however deeply they
  // nest.
  auto list = ListRoutesParams::from_arguments(
      parse_json(R"({"project_path":null,"timeout":30,"extra":[[1,{"x":[]}]]})").value());
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->project_path);
  EXPECT_FALSE(list->method);

  // An empty string is a present value, kept as "", unlike null.
  auto empty =
      ListRoutesParams::from_arguments(parse_json(R"({"project_path":"","method":""})").value());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->project_path, "");
  EXPECT_EQ(empty->method, "");

  // Falsy values are not taken for absence: an empty query map stays present and body 0 stays 0,
  // and header names differing only by letter case are both kept, giving two entries.
  auto send = SendRequestParams::from_arguments(
      parse_json(
          R"({"method":"","uri":"","parameters":null,"query":{},"body":0,"headers":{"X-A":"1","x-a":"2"}})")
          .value());
  ASSERT_TRUE(send);
  EXPECT_FALSE(send->parameters);
  ASSERT_TRUE(send->query);
  EXPECT_TRUE(send->query->empty());
  EXPECT_EQ(send->body, Json(0));
  EXPECT_EQ(send->headers->size(), 2u);

  // The body accepts any JSON kind and keeps it as parsed, which the comparison checks by parsing
  // the same text on its own.
  for (const char* body : {R"("text")", "false", "{}", "[]", "-1", "1e3"}) {
    auto read = SendRequestParams::from_arguments(
        parse_json(std::string(R"({"method":"GET","uri":"x","body":)") + body + "}").value());
    ASSERT_TRUE(read) << body;
    EXPECT_EQ(read->body, parse_json(body).value()) << body;
  }
  auto no_body = SendRequestParams::from_arguments(
      parse_json(R"({"method":"GET","uri":"x","body":null})").value());
  // Only null leaves the body absent; the 0 above was kept.
  EXPECT_FALSE(no_body->body);
}

}  // namespace
}  // namespace corvane::mcp
