/*
 * Turns Laravel validation rules found by the scanner into request body fields. Each field has an
 * inferred type, a required flag, its raw rules and a source tag. Entries of the rules array
 * become "validated" fields, each followed by the fields its confirmed rules imply. sometimes()
 * calls add "conditional" fields for names not yet present. collect_request_reads lists the names
 * a method body reads from the request, and make_inferred_field makes an optional string field
 * from a name. dedupe_body_fields appends new fields to a list by name, keeping the first
 * occurrence.
 */
#include "commands/scanner/body_fields.hpp"

#include "commands/scanner/patterns.hpp"
#include "commands/scanner/php_text.hpp"
#include "commands/scanner/rules.hpp"
#include "support/utf8.hpp"

namespace corvane::scanner {

namespace {

struct TypedRule {
  std::string_view rule;
  std::string_view type;
};

// A rule is looked up by its name before any ':'. Both integer and numeric map to "integer", and
// json maps to "array".
constexpr TypedRule kRuleTypes[] = {
    {"file", "file"},       {"image", "file"},      {"mimes", "file"},       {"json", "array"},
    {"array", "array"},     {"date", "date"},       {"date_format", "date"}, {"integer", "integer"},
    {"numeric", "integer"}, {"boolean", "boolean"},
};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// visit is called on every piece between bars, empty ones included: "a||b" visits "a", "" and "b".
// Text with no bar is visited once, whole.
template <class Visit>
void for_each_piece(std::string_view text, Visit visit) {
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = text.find('|', start);
    visit(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) return;
    start = bar + 1;
  }
}

}  // namespace

std::string infer_field_type(std::string_view rule_text) {
  // Rule-object calls are matched first, as substrings anywhere in the text and in this order. So
  // text naming both Rule::numeric and Rule::file is typed "integer".
  if (contains(rule_text, "Rule::numeric")) return "integer";
  if (contains(rule_text, "Rule::file") || contains(rule_text, "Rule::imageFile")) return "file";
  if (contains(rule_text, "Rule::date") || contains(rule_text, "Rule::dateTime")) return "date";
  if (contains(rule_text, "Rule::array")) return "array";
  // Otherwise, the first pipe piece whose name is in the table decides the type.
  // "required|integer|min:1" gives "integer", and "date_format:Y-m-d" gives "date". With no match
  // the type is "string".
  std::string_view decided;
  for_each_piece(rule_text, [&](std::string_view part) {
    if (!decided.empty()) return;
    const std::string_view rule = part.substr(0, part.find(':'));
    for (const auto& typed : kRuleTypes) {
      if (typed.rule == rule) {
        decided = typed.type;
        return;
      }
    }
  });
  return decided.empty() ? "string" : std::string(decided);
}

std::vector<BodyField> build_body_fields(std::string_view rules_array_text) {
  return build_body_fields(parse_rules_array(rules_array_text));
}

std::vector<BodyField> build_body_fields(std::vector<RuleEntry> entries) {
  std::vector<BodyField> validated;
  for (auto& entry : entries) {
    BodyField field;
    field.field_type = infer_field_type(entry.rule_text);
    // A field the parser marked optional is never required, whatever its rules say.
    field.required = !entry.optional && rules_require(entry.rule_text);
    field.name = std::move(entry.name);
    field.rules_raw = std::move(entry.rule_text);
    field.source = "validated";
    validated.push_back(std::move(field));
  }

  // The names are taken before any implied field is added. So an implied name is skipped only when
  // the rules array itself declares it; two parents with "confirmed:x" each add an x.
  const std::set<std::string> names = names_of(validated);
  std::vector<BodyField> fields;
  for (auto& parent : validated) {
    std::vector<BodyField> implied;
    for_each_piece(parent.rules_raw, [&](std::string_view raw) {
      const std::string part = trim_unicode(raw);
      std::string candidate;
      // "confirmed" implies "<name>_confirmation", so password gives password_confirmation.
      // "confirmed:repeat" gives "repeat", since substr(10) drops the ten-character prefix. An
      // implied field copies its parent's type and required flag and has no rules.
      if (part == "confirmed") {
        candidate = parent.name + "_confirmation";
      } else if (part.starts_with("confirmed:")) {
        candidate = part.substr(10);
      } else {
        return;
      }
      if (names.contains(candidate)) return;
      implied.push_back(
          BodyField{std::move(candidate), parent.field_type, parent.required, "", "implied"});
    });
    // Each implied field comes right after its parent, so the order of the rules array is kept.
    fields.push_back(std::move(parent));
    for (auto& field : implied) fields.push_back(std::move(field));
  }
  return fields;
}

std::vector<BodyField> collect_conditional_fields(std::string_view text,
                                                  const std::vector<BodyField>& fields) {
  // seen is built from fields only and is not extended here. So a new name that appears in two
  // sometimes() calls is added once per call.
  const std::set<std::string> seen = names_of(fields);
  std::vector<BodyField> conditional;
  for (auto& rule : parse_sometimes_calls(text)) {
    const std::string type = infer_field_type(rule.rule_text);
    for (auto& name : rule.names) {
      if (seen.contains(name)) continue;
      conditional.push_back(BodyField{std::move(name), type, false, rule.rule_text, "conditional"});
    }
  }
  return conditional;
}

BodyField make_inferred_field(std::string name) {
  return BodyField{std::move(name), "string", false, "", "inferred"};
}

void dedupe_body_fields(std::vector<BodyField>& list, std::set<std::string>& seen,
                        std::vector<BodyField> new_fields) {
  for (auto& field : new_fields) {
    // insert reports false for a name already in seen, so the first occurrence wins. seen grows
    // with each call, and the caller must keep it in step with list.
    if (!seen.insert(field.name).second) continue;
    list.push_back(std::move(field));
  }
}

std::set<std::string> names_of(const std::vector<BodyField>& fields) {
  std::set<std::string> names;
  for (const auto& field : fields) names.insert(field.name);
  return names;
}

// Names from input, get and query matches come first, then names from only() lists. Each name is
// kept once, at the position where it first appears.
std::vector<std::string> collect_request_reads(std::string_view body) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  const auto take = [&](std::string_view name) {
    if (taken.emplace(name).second) names.emplace_back(name);
  };
  for (const LazyRegex* read : {&RE_REQUEST_INPUT, &RE_REQUEST_GET, &RE_REQUEST_QUERY}) {
    for (const auto& match : (*read)->find_all(body)) take(match.group(1));
  }
  for (const LazyRegex* only : {&RE_REQUEST_ONLY_ARRAY, &RE_REQUEST_ONLY_VARIADIC}) {
    for (const auto& match : (*only)->find_all(body)) {
      // The names are the strings of the list, as the lexical step reads them.
      const std::string_view list = match.group(1);
      // The captured argument text is lexed token by token, and only closed string literals count,
      // by their decoded value. For example, only(['a', $b, "c"]) gives a and c. Empty strings are
      // skipped.
      for (std::size_t at = 0; at < list.size();) {
        const PhpLexeme token = php_lexeme_at(list, at);
        at = token.end;
        if (token.kind != PhpLexemeKind::String || !token.closed) continue;
        if (auto name = php_string_value(token.in(list)); name && !name->empty()) take(*name);
      }
    }
  }
  return names;
}

}  // namespace corvane::scanner
