// The exact bytes that list_routes and search_routes answer, envelope included, and the warning
// lines they leave, on a fixture database full of awkward values: Unicode and escapes in every
// text, JSON columns that hold every kind of value or none, NULL and empty columns, numbers of
// every form, deep nesting, columns of the wrong class and invalid UTF-8. The expected bytes live
// in tests/fixtures/mcp/route_answers.json; CORVANE_WRITE_ROUTE_ANSWERS=1 rewrites that file
// from what the server answers now (only for a deliberate change of the answers).
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "../fixtures/mcp/fixture_db.hpp"
#include "mcp_server/endpoint.hpp"
#include "mcp_server/handler.hpp"
#include "test_support.hpp"

namespace corvane::testing {
namespace {

// Wraps inner in depth pairs of brackets; for example nested(2, "") is "[[]]".
std::string nested(int depth, const std::string& inner) {
  // depth is cast to size_t because std::string's fill constructor takes a size.
  return std::string(static_cast<std::size_t>(depth), '[') + inner +
         std::string(static_cast<std::size_t>(depth), ']');
}

// The main project holds the awkward values. Each further project isolates one condition: no
// routes, a NULL column, invalid UTF-8, a blob in a text column, or several faults together.
void fill(FixtureDb& db) {
  // The project name mixes a quote, a backslash, a tab and U+2028, so the escaping of names in the
  // answer is recorded.
  const auto main = db.add_project("Caf\u00e9 \"main\" \\ \t\u2028", "/projects/main",
                                   "http://127.0.0.1:8000/\u00e4?q=\"x\"");
  // Stored the way the interface stores body fields: keys not in order.
  const std::string fields =
      R"([{"name":"email","field_type":"string","required":true,"rules_raw":"required|email|max:255","source":"validated"},)"
      R"({"name":"tags.*","field_type":"array","required":false,"rules_raw":"nullable|regex:/^\\d+$/","source":"inferred"}])";
  // The three trailing texts go into the JSON columns. The tags.* rule in fields carries an
  // escaped backslash inside a regex.
  db.add_route(main, "GET", "api/users", "users.index",
               "App\\Http\\Controllers\\UserController@index", R"(["api","auth:sanctum"])", "[]",
               "[]");
  db.add_route(main, "POST", "api/users", "users.store",
               "App\\Http\\Controllers\\UserController@store", "[\"api\"]\n", "[]", fields);
  // std::nullopt stores NULL for name and controller. The JSON texts carry surrounding spaces,
  // tabs and CR LF.
  db.add_route(main, "GET", "api/users/{user}", std::nullopt, std::nullopt, " [ ] ", R"(["user"])",
               "\t{}\r\n");
  db.add_route(main, "DELETE", "\u00e4rger/{id}", "\u00c4rger.destroy", "Closure", "[]",
               R"(["id"])", "null");
  // Empty strings are stored here, not NULL. The JSON columns hold a bare string, a number and a
  // boolean.
  db.add_route(main, "GET", "emoji/\U0001F600/\u4e2d\u6587", "", "", R"("just a string")", "42",
               "true");
  // The uri holds control bytes, DEL, a quote, a backslash and a slash. The name holds U+2028,
  // U+2029 and U+FEFF.
  db.add_route(main, "PUT", "ctl/\x01\x1f\x7f\t\"\\/end", "name\u2028\u2029\ufeff",
               "Ctl\\Back\"Quote", "false", "[null,true,false]",
               "{\"nested\":{\"b\":[],\"a\":{}}}");
  db.add_route(
      main, "PATCH", "escapes", std::nullopt, std::nullopt,
      R"(["\u00e9\u00E9","\/slash","\ud83d\ude00","\u0000\u0001\u001f\u007f","\b\f\n\r\t","\"\\","\u2028\u2029"])",
      R"(["caf\u00e9", "tab\there"])", R"({"\u0062":1,"a":2,"\u00e9":3,"A":4,"":5})");
  // Covers negative zero, exponents in both cases, trailing zeros and the largest double. The
  // integers sit just inside and just outside the 64-bit signed and unsigned ranges, plus one of
  // 30 digits. The third column holds the smallest subnormal, a rounding-error sum and 1e21.
  db.add_route(main, "GET", "numbers", "numbers", std::nullopt,
               "[0,-0,12,-5,1.5,-0.0,1e3,1E-2,0.1,2.50,1.0,100e-2,1.7976931348623157e308]",
               "[9223372036854775807,9223372036854775808,-9223372036854775808,"
               "-9223372036854775809,18446744073709551615,18446744073709551616,"
               "123456789012345678901234567890]",
               "[5e-324,0.30000000000000004,1e21,1e-7,123456.789e3,-1E+2]");
  // Covers keys in unsorted order, keys that appear twice at the top and in a nested object, and
  // empty objects and arrays inside arrays.
  db.add_route(main, "GET", "objects", "objects", std::nullopt,
               R"({"z":1,"a":{"y":[1,{"d":4,"c":3}],"x":null},"\u00e9":"e","A":"cap","a0":0})",
               R"({"dup":1,"dup":2,"other":{"k":1,"k":{"deep":true}}})",
               R"([{},[],{"":""},[[]],[{}]])");
  // Each broken route stores texts that are not valid JSON: empty or space-only, trailing bytes,
  // trailing commas, lone surrogates, a BOM, a leading zero, sign or dot forms, NaN, bad escapes
  // and an underflowing exponent.
  db.add_route(main, "GET", "broken/one", std::nullopt, std::nullopt, "", "   ", "[1]x");
  db.add_route(main, "GET", "broken/two", std::nullopt, std::nullopt, "[1,]", "{\"a\":}", "tru");
  db.add_route(main, "GET", "broken/three", std::nullopt, std::nullopt, R"(["\ud800"])",
               "\"a\x01\"", "[");
  db.add_route(main, "GET", "broken/four", std::nullopt, std::nullopt, "\xef\xbb\xbf[]", "[1]\f",
               "01");
  db.add_route(main, "GET", "broken/five", std::nullopt, std::nullopt, "-", "1.", ".5");
  db.add_route(main, "GET", "broken/six", std::nullopt, std::nullopt, "+1", "[1 2]", "{\"a\" 1}");
  db.add_route(main, "GET", "broken/seven", std::nullopt, std::nullopt, "'a'", "NaN", "Infinity");
  db.add_route(main, "GET", "broken/eight", std::nullopt, std::nullopt, R"(["\udc00"])",
               R"(["\u12"])", R"(["\x"])");
  db.add_route(main, "GET", "broken/nine", std::nullopt, std::nullopt, "{\"a\":1,}", "[1e-400]",
               "{1:2}");
  // The first two columns nest 128 and 129 levels deep, one level apart.
  db.add_route(main, "GET", "deep", std::nullopt, std::nullopt, nested(128, "1"), nested(129, ""),
               nested(3, "{\"k\":" + nested(2, "") + "}"));
  // These letters change under case folding: É, Σ, the Kelvin sign, dotted İ, capital ẞ and ß. The
  // searches below use them.
  db.add_route(main, "OPTIONS", "\u00c9T\u00c9/\u03a3\u03a3/K\u212a", "\u0130stanbul",
               "\u1e9e\u00df", "[]", "[]", "[]");

  // This project has no routes and an empty third text. The projects after it leave that argument
  // out.
  db.add_project("empty", "/projects/empty", "");
  const auto null_fields = db.add_project("null fields", "/projects/null-fields");
  db.add_route(null_fields, "GET", "a", "a", std::nullopt, "[]", "[]", "[]");
  db.add_route(null_fields, "GET", "b", "b", std::nullopt, "[]", "[]", std::nullopt);
  const auto bad_utf8 = db.add_project("bad utf8", "/projects/bad-utf8");
  db.add_route(bad_utf8, "GET", "a", "a", std::nullopt, "[]", "[\"\xe2\x82\"]", "[]");
  // The columns' text affinity turns bound numbers into text, so wrong classes are set as blobs.
  const auto blob_name = db.add_project("blob name", "/projects/blob-name");
  // The last JSON column gets the invalid byte 0xFF. The name is then replaced by a blob through
  // the UPDATE.
  db.add_route(blob_name, "GET", "a", "a", std::nullopt, "[]", "[]", std::string("x\xff"));
  db.run("UPDATE routes SET name = X'35' WHERE project_id = ?1", {SqlValue::number(blob_name)});
  // Three rows: one with broken JSON, one whose controller becomes a blob, and one whose method
  // becomes a blob.
  const auto two_faults = db.add_project("two faults", "/projects/two-faults");
  db.add_route(two_faults, "GET", "a", std::nullopt, std::nullopt, "[broken", "[]", "[]");
  db.add_route(two_faults, "GET", "b", std::nullopt, "c", "[]", "[]", std::nullopt);
  db.add_route(two_faults, "GET", "c", std::nullopt, std::nullopt, "[]", "[]", "[]");
  db.run("UPDATE routes SET controller = X'31' WHERE project_id = ?1 AND uri = 'b'",
         {SqlValue::number(two_faults)});
  db.run("UPDATE routes SET method = X'474554' WHERE project_id = ?1 AND uri = 'c'",
         {SqlValue::number(two_faults)});
}

// Holds one tools/call request: the tool name and its arguments object.
struct Call {
  std::string tool;
  Json arguments;
};

// The order of this list fixes the order of the recorded entries. Adding or moving a call means
// rewriting the fixture file.
std::vector<Call> calls() {
  const Json main = "/projects/main";
  std::vector<Call> out = {
      {"list_routes", {{"project_path", main}}},
      {"list_routes", {{"project_path", main}, {"method", "get"}}},
      {"list_routes", {{"project_path", main}, {"method", "Options"}}},
      {"list_routes", {{"project_path", main}, {"method", "none"}}},
      {"list_routes", {{"project_path", "/projects/empty"}}},
      {"list_routes", Json::object()},
      {"list_routes", {{"project_path", "/projects/null-fields"}}},
      {"list_routes", {{"project_path", "/projects/bad-utf8"}}},
      {"list_routes", {{"project_path", "/projects/blob-name"}}},
      {"list_routes", {{"project_path", "/projects/two-faults"}}},
      {"list_routes", {{"project_path", "/projects/two-faults"}, {"method", "post"}}},
      {"search_routes",
       {{"query", "/projects/two-faults"}, {"project_path", "/projects/two-faults"}}},
      {"search_routes", {{"query", "a"}, {"project_path", "/projects/null-fields"}}},
      {"search_routes", {{"query", "zzz"}, {"project_path", "/projects/bad-utf8"}}},
      {"search_routes", {{"query", ""}, {"project_path", "/projects/blob-name"}}},
      {"search_routes", {{"query", ""}, {"project_path", "/projects/empty"}}},
      {"search_routes", {{"query", "x"}}},
  };
  // The queries cover empty text, case variants, quote, backslash, a control byte, U+2028, a
  // controller prefix, and case-folding pairs such as σς against ΣΣ, kk against the Kelvin sign,
  // and ß against ss.
  for (const char* query :
       {"",        "API/USERS", "\u00c4RGER",     "\U0001F600",   "\u4e2d",
        "\"",      "\\",        "\x01",           "\u2028",       "usercontroller@st",
        "CLOSURE", "broken/",   "\u00e9t\u00e9",  "\u03c3\u03c2", "\u03a3\u03a3",
        "kk",      "\u0130",    "i\u0307stanbul", "\u00df\u00df", "ss",
        " users",  "users.",    "ctl\\back",      "zzz-no-match"}) {
    out.push_back({"search_routes", {{"query", query}, {"project_path", main}}});
  }
  // Method filters in mixed case and with a trailing space.
  out.push_back(
      {"search_routes", {{"query", "users"}, {"project_path", main}, {"method", "pOsT"}}});
  out.push_back({"search_routes", {{"query", ""}, {"project_path", main}, {"method", "GET "}}});
  return out;
}

// Log lines without their time stamps.
std::string untimed(const std::string& log) {
  // Removes a bracketed prefix and its space at the start of each line, because time stamps differ
  // on every run.
  static const std::regex stamp(R"((^|\n)\[[^\]]*\] )");
  return std::regex_replace(log, stamp, "$1");
}

TEST(McpAnswerBytes, RouteToolsAnswerExactlyTheRecordedBytes) {
  TempDir temp;
  const auto db_path = temp.path() / "corvane.db";
  const auto log_path = temp.path() / "corvane.log";
  {
    // The fixture database is destroyed at the end of this block, before the handler is built on
    // the same file.
    FixtureDb db(db_path);
    fill(db);
  }
  mcp::McpEndpoint endpoint(mcp::make_mcp_handler(db_path, log_path));
  // initialize opens the session. Its only header carries the session id that every later call
  // must send.
  const auto opened = endpoint.post(
      std::nullopt, "application/json",
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
      R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})");
  ASSERT_EQ(opened.status, 200) << opened.body;
  ASSERT_EQ(opened.headers.size(), 1u);
  const std::string session = opened.headers.front().second;

  Json answers = Json::array();
  int id = 0;
  for (const auto& call : calls()) {
    // The log size is read before each call, so only the lines that call adds are recorded. The
    // size is 0 while the file does not exist yet.
    const auto log_before = std::filesystem::exists(log_path) ? read_file(log_path).size() : 0;
    Json request = {{"jsonrpc", "2.0"},
                    {"id", ++id},
                    {"method", "tools/call"},
                    {"params", {{"name", call.tool}, {"arguments", call.arguments}}}};
    const auto answer = endpoint.post(session, "application/json", request.dump());
    const std::string log = read_file(log_path).substr(log_before);
    // The call text records the tool and its arguments, so a mismatch names the call and a change
    // in call order is caught.
    answers.push_back({{"call", call.tool + " " + call.arguments.dump()},
                       {"status", answer.status},
                       {"body", answer.body},
                       {"log", untimed(log)}});
  }

  const auto golden = source_dir() / "tests" / "fixtures" / "mcp" / "route_answers.json";
  // A value that starts with '1' rewrites the recorded file with a one-space indent and a trailing
  // line feed. The test is then skipped without comparing anything.
  if (const char* write = std::getenv("CORVANE_WRITE_ROUTE_ANSWERS"); write && *write == '1') {
    write_file(golden, answers.dump(1) + "\n");
    GTEST_SKIP() << "rewrote " << golden;
  }
  const Json expected = Json::parse(read_file(golden));
  // Counts are compared first so that indexing expected stays in range.
  ASSERT_EQ(expected.size(), answers.size());
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const std::string& call = answers[i]["call"].get_ref<const std::string&>();
    EXPECT_EQ(answers[i]["call"], expected[i]["call"]);
    EXPECT_EQ(answers[i]["status"], expected[i]["status"]) << call;
    const std::string& body = answers[i]["body"].get_ref<const std::string&>();
    const std::string& want = expected[i]["body"].get_ref<const std::string&>();
    // Bodies are compared as raw strings, not parsed JSON. Any byte difference in escapes, number
    // forms or key order fails.
    if (body != want) {
      std::size_t at = 0;
      while (at < body.size() && at < want.size() && body[at] == want[at]) ++at;
      // The message shows up to 160 bytes of each body, starting 40 bytes before the difference.
      ADD_FAILURE() << call << ": bytes differ from offset " << at
                    << "\n  answered: " << body.substr(at > 40 ? at - 40 : 0, 160)
                    << "\n  recorded: " << want.substr(at > 40 ? at - 40 : 0, 160);
    }
    // The warning lines, with time stamps removed, must match what was recorded for this call.
    EXPECT_EQ(answers[i]["log"], expected[i]["log"]) << call;
  }
}

}  // namespace
}  // namespace corvane::testing
