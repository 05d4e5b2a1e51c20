// Rules arrays and ->sometimes calls as written, type inference, and the fields built from
// them: implied confirmations, conditional and inferred fields, merging by name.
#include <gtest/gtest.h>

#include "analysis_fixture.hpp"
#include "commands/scanner/body_fields.hpp"
#include "commands/scanner/rules.hpp"

namespace corvane::scanner {

namespace {

using Entries = std::vector<RuleEntry>;

// Each case pairs PHP rules-array text with the entries read from it. Each entry is a key and one
// rule text, with array items joined by "|". Non-string items are kept as source with runs of
// spaces collapsed, so "new   Uppercase" becomes "new Uppercase". Literal concatenations are
// folded, and comments end a value. Keys that are not literal strings are dropped, and so is a
// bare "*".
TEST(ParseRulesArray, TakesEachEntryAsWritten) {
  // One row: a label shown on failure, the source text, and the expected entries in order.
  const struct {
    const char* label;
    // The text may span lines and hold several entries, comments and nested arrays.
    const char* text;
    // Repeated keys stay as separate entries; merging is left to later stages.
    Entries entries;
  } cases[] = {
      {"string rule",
       "'email' => 'required|email|max:255',",
       {{"email", "required|email|max:255"}}},
      {"array rule", "'tags' => ['required', 'array'],", {{"tags", "required|array"}}},
      {"array over lines",
       "'tags' => [\n  'required',\n  'array',\n],",
       {{"tags", "required|array"}}},
      {"array starts on the line",
       "'tags' => ['required',\n 'array'],",
       {{"tags", "required|array"}}},
      // An item that is not a string is its source text: its strings are not rules of their own.
      {"an item that is not a string is written as it stands",
       "'status' => ['required', Rule::in(['open', 'closed'])],",
       {{"status", "required|Rule::in(['open', 'closed'])"}}},
      {"an object item is written as it stands",
       "'code' => [new   Uppercase, 'max:10'],",
       {{"code", "new Uppercase|max:10"}}},
      {"a closure item never turns its code into rules",
       "'d' => ['nullable', Rule::requiredIf(fn () => strlen($this->x ?? '') > 1), 'date'],",
       {{"d", "nullable|Rule::requiredIf(fn () => strlen($this->x ?? '') > 1)|date"}}},
      {"expression as written",
       "'status' => Rule::in(['open', 'closed']),",
       {{"status", "Rule::in(['open', 'closed'])"}}},
      // A comment is no part of a rule: the value ends where the comment starts.
      {"same-line comment is not a rule",
       "'nickname' => 'nullable|string', // not required",
       {{"nickname", "nullable|string"}}},
      {"empty array", "'ids' => [],", {{"ids", ""}}},
      {"unclosed array", "'ids' => [", {{"ids", ""}}},
      {"value on the next line", "'a.b' =>\n    'required',", {{"a.b", "required"}}},
      {"two entries on one line", "'a' => 'x', 'b' => 'y',", {{"a", "x"}, {"b", "y"}}},
      {"three entries of mixed kinds on one line",
       "'type' => 'in:csv', 'accounts' => ['min:1'], 'start' => 'date'",
       {{"type", "in:csv"}, {"accounts", "min:1"}, {"start", "date"}}},
      // A value the reading cannot know is the expression as written, never cut at a quote.
      {"commas inside strings and calls do not split",
       "'email' => 'unique:users,email,' . $id, 'role' => Rule::in(['a', 'b']), 'n' => 'x'",
       {{"email", "'unique:users,email,' . $id"}, {"role", "Rule::in(['a', 'b'])"}, {"n", "x"}}},
      {"concatenated strings are one string",
       "'address.' . 'street' => 'required|max:' . 10, \"a\\tb\" => 'x' . '|y'",
       {{"address.street", "required|max:10"}, {"a\tb", "x|y"}}},
      {"a quote inside a string of the other kind",
       "'name' => ['required', \"regex:/^[a-z']+$/i\"], 'k' => \"it's\"",
       {{"name", "required|regex:/^[a-z']+$/i"}, {"k", "it's"}}},
      {"a key the reading cannot know gives no field, the wildcard alone neither",
       "$key => 'required', 'a' . $i => 'x', '*' => 'integer', 0 => 'y', 'items.*' => 'z'",
       {{"items.*", "z"}}},
      {"commented-out entries are none",
       "'name' => 'required',\n// 'enabled' => 'boolean',\n# 'legacy' => 'string',\n"
       "/* 'old' => 'string',\n 'older' => 'integer', */\n'age' => 'integer', # years",
       {{"name", "required"}, {"age", "integer"}}},
      {"a regex rule keeps its slashes and hashes",
       "'color' => 'regex:/^#[0-9a-f]{6}$/', 'url' => 'regex:/^https?:\\/\\//'",
       {{"color", "regex:/^#[0-9a-f]{6}$/"}, {"url", "regex:/^https?:\\/\\//"}}},
      {"keys with dashes",
       "'g-recaptcha-response' => 'required',",
       {{"g-recaptcha-response", "required"}}},
      // Any character a form field name holds, but not a variable of a double-quoted key.
      {"keys with field characters",
       "'app:name' => 'a', 'types[]' => 'b', '2fa_code' => 'c',\n\"items.$i\" => 'd',",
       {{"app:name", "a"}, {"types[]", "b"}, {"2fa_code", "c"}}},
      {"an array whose first line closes a nested one",
       "'status' => [Rule::in(['a']),\n  'required'],\n'next' => 'string',",
       {{"status", "Rule::in(['a'])|required"}, {"next", "string"}}},
      {"double quotes", "\"items.*.name\" => \"string\"", {{"items.*.name", "string"}}},
      {"repeated name", "'a' => 'x',\n'a' => 'y',", {{"a", "x"}, {"a", "y"}}},
      // The keys inside an array value belong to that value, not to the rules array.
      {"nested keys are not entries",
       "'meta' => [\n  'nested' => 'x',\n],\n'after' => 'y',",
       {{"meta", "'nested' => 'x'"}, {"after", "y"}}},
  };
  // The label streamed on failure identifies which row of the table broke.
  for (const auto& c : cases) EXPECT_EQ(parse_rules_array(c.text), c.entries) << c.label;
}

// The first argument is one literal name or an array of literal names, read across lines. The
// second is a string, or an array of strings joined by "|". The closure is ignored.
TEST(ParseSometimesCalls, NamesAndRules) {
  using Calls = std::vector<ConditionalRule>;
  EXPECT_EQ(parse_sometimes_calls(
                "$validator->sometimes(['reason', 'note'], 'required|max:500', fn ($i) => $i->x);"),
            (Calls{{{"reason", "note"}, "required|max:500"}}));
  EXPECT_EQ(parse_sometimes_calls("->sometimes('reason', ['required', 'string'], $f)"),
            (Calls{{{"reason"}, "required|string"}}));
  // An empty rule string still yields a call, with empty rules.
  EXPECT_EQ(parse_sometimes_calls("->sometimes('x', '', $f)"), (Calls{{{"x"}, ""}}));
  // The names' array is read whole, over as many lines as it takes.
  EXPECT_EQ(parse_sometimes_calls("->sometimes([\n'a'], 'required', $f)"),
            (Calls{{{"a"}, "required"}}));
  // Names held in a variable cannot be read, so the call yields nothing.
  EXPECT_EQ(parse_sometimes_calls("->sometimes($names, 'required', $f)"), Calls{});
}

// Rules are scanned left to right, and the first one that decides a type sets it; with none, the
// type is "string". "string|integer" gives integer, so "string" does not decide. "array|file"
// gives array. "required | integer" stays string because the piece " integer" keeps its space.
// "bool" is not boolean, "mimetypes:" is not file while "mimes:" is, and numeric maps to integer.
TEST(InferFieldType, FirstDecidingRuleWins) {
  const struct {
    const char* rules;
    const char* type;
  } cases[] = {
      {"required|email|max:255", "string"},
      {"nullable|integer|min:1", "integer"},
      {"numeric|between:0,99.99", "integer"},
      {"nullable|image|max:2048", "file"},
      {"mimes:pdf,docx", "file"},
      {"mimetypes:application/pdf", "string"},
      {"json", "array"},
      {"date_format:Y-m-d", "date"},
      {"boolean", "boolean"},
      {"bool", "string"},
      {"string|integer", "integer"},
      {"required | integer", "string"},
      {"Rule::dateTime()", "date"},
      {"required|Rule::numeric()", "integer"},
      {"array|file", "array"},
      {"Rule::imageFile()", "file"},
      {"", "string"},
  };
  for (const auto& c : cases) EXPECT_EQ(infer_field_type(c.rules), c.type) << c.rules;
}

using Fields = std::vector<BodyField>;

// Each rules entry becomes a "validated" field with an inferred type. It is required only when a
// piece is exactly "required"; conditional forms and "sometimes|required" are not. Each confirmed
// piece then adds an "implied" field named "<name>_confirmation", or the name after "confirmed:".
// That field has empty rules and copies the parent's type and required flag. Nothing is implied
// when that name is already validated. "confirmed| confirmed" yields two implied fields.
TEST(BuildBodyFields, ValidatedThenImpliedConfirmations) {
  const struct {
    const char* label;
    const char* text;
    Fields fields;
  } cases[] = {
      {"confirmed",
       "'password' => 'required|confirmed|min:8'",
       {{"password", "string", true, "required|confirmed|min:8", "validated"},
        {"password_confirmation", "string", true, "", "implied"}}},
      {"confirmed with a name",
       "'email' => 'required|email|confirmed:email_check'",
       {{"email", "string", true, "required|email|confirmed:email_check", "validated"},
        {"email_check", "string", true, "", "implied"}}},
      {"confirmation already listed",
       "'password' => 'confirmed',\n'password_confirmation' => 'required',",
       {{"password", "string", false, "confirmed", "validated"},
        {"password_confirmation", "string", true, "required", "validated"}}},
      // Required is the `required` rule itself; the conditional forms and `sometimes` are not.
      {"required only under a condition",
       "'phone' => 'required_without:email|string', 'a' => 'required_if:x,1', "
       "'b' => 'required_with:c', 'c' => ['required_unless:d,1'], 'd' => 'required_array_keys:e',"
       "'e' => 'required_without_all:f,g', 'f' => 'sometimes|required', 'g' => 'nullable|required'",
       {{"phone", "string", false, "required_without:email|string", "validated"},
        {"a", "string", false, "required_if:x,1", "validated"},
        {"b", "string", false, "required_with:c", "validated"},
        {"c", "string", false, "required_unless:d,1", "validated"},
        {"d", "string", false, "required_array_keys:e", "validated"},
        {"e", "string", false, "required_without_all:f,g", "validated"},
        {"f", "string", false, "sometimes|required", "validated"},
        {"g", "string", true, "nullable|required", "validated"}}},
      {"array rule with an object",
       "'amount' => ['required', Rule::numeric()]",
       {{"amount", "integer", true, "required|Rule::numeric()", "validated"}}},
      {"implied keeps the parent's type",
       "'pin' => 'integer|confirmed'",
       {{"pin", "integer", false, "integer|confirmed", "validated"},
        {"pin_confirmation", "integer", false, "", "implied"}}},
      {"confirmed twice gives two",
       "'a' => 'confirmed| confirmed'",
       {{"a", "string", false, "confirmed| confirmed", "validated"},
        {"a_confirmation", "string", false, "", "implied"},
        {"a_confirmation", "string", false, "", "implied"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(build_body_fields(c.text), c.fields) << c.label;
}

// Each sometimes call gives one "conditional" field per name. The field is never required, and its
// type and rules come from the call. Names present in the second argument are skipped.
TEST(CollectConditionalFields, LeavesOutKnownNames) {
  const std::string body = "$v->sometimes('reason', 'required|max:500', $f);";
  EXPECT_EQ(collect_conditional_fields(body, {}),
            (Fields{{"reason", "string", false, "required|max:500", "conditional"}}));
  // An inferred field is enough to exclude the name; its source is not compared.
  EXPECT_EQ(collect_conditional_fields(body, {make_inferred_field("reason")}), Fields{});
  // Two calls for one name both add it; merging is the caller's.
  EXPECT_EQ(collect_conditional_fields(body + body, {}).size(), 2u);
}

TEST(DedupeBodyFields, FirstOccurrenceWins) {
  Fields list = {{"a", "string", true, "required", "validated"}};
  // seen starts with the names already in list, so the incoming "a" is recognised as present.
  std::set<std::string> seen = names_of(list);
  // Incoming fields are appended in order, each only if its name is not yet in seen. seen then
  // grows, so the second "b" is dropped, and the existing "a" keeps its "validated" source.
  dedupe_body_fields(
      list, seen, {make_inferred_field("a"), make_inferred_field("b"), make_inferred_field("b")});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].source, "validated");
  EXPECT_EQ(list[1].name, "b");
}

// Names are grouped by read method, not by position in the text. In the first call, input's "name"
// comes before query's "page" although query is written first. The second call keeps only/get
// names once each, in first-found order, and drops the variable key.
TEST(CollectRequestReads, StrategyOrderNotTextOrder) {
  EXPECT_EQ(collect_request_reads("$request->query('page'); $request->input('name');"),
            (std::vector<std::string>{"name", "page"}));
  EXPECT_EQ(
      collect_request_reads("$request->only(['title', 'body']); request()->only('body', 'tags'); "
                            "$request->get('title'); $request->input($key);"),
      (std::vector<std::string>{"title", "body", "tags"}));
}

}  // namespace
}  // namespace corvane::scanner
