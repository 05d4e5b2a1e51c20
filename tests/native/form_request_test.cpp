// Form requests: the class behind a short name, and the fields of rules() and withValidator().
#include <gtest/gtest.h>

#include <random>

#include "analysis_fixture.hpp"
#include "commands/scanner/form_request.hpp"

namespace corvane::scanner {
namespace {

// Joins each extracted field's name and source as "name:source" so the cases compare the order and
// the source together.
std::vector<std::string> names(const std::string& text) {
  auto fields = extract_form_request_rules(text);
  EXPECT_TRUE(fields.ok());
  std::vector<std::string> out;
  for (const auto& field : *fields) out.push_back(field.name + ":" + field.source);
  return out;
}

// Keys from every rules array are listed once, at their first place. A return in any branch
// counts, but a return inside a rule closure does not. Arrays returned by other methods, or after
// an abstract rules(), are ignored. Keys from sometimes() in withValidator are "conditional"
// unless rules() already validated them, and a repeated conditional key is listed each time.
TEST(ExtractFormRequestRules, FieldsOfRulesAndWithValidator) {
  using Names = std::vector<std::string>;
  const struct {
    const char* label;
    const char* text;
    Names fields;
  } cases[] = {
      {"returned array",
       "public function rules(): array { return ['title' => 'required|max:255', 'body' => "
       "'nullable']; }",
       {"title:validated", "body:validated"}},
      {"returned variable",
       "public function rules() { $rules = ['email' => 'required|email']; if "
       "($this->isMethod('post'))"
       " { $rules['password'] = 'required'; } return $rules; }",
       {"email:validated", "password:validated"}},
      {"variable merged and reassigned in branches",
       "public function rules(): array {\n $rules = ['name' => 'required'];\n"
       " if ($this->isMethod('PUT')) {\n  $rules = array_merge($rules, [\n   'id' => 'integer',\n  "
       "]);\n"
       " } else {\n  $rules += ['slug' => 'string'];\n }\n"
       " $rules['tags'] = ['array', 'max:5'];\n $rules['tags.*'][] = 'string';\n"
       " return $rules;\n}",
       {"name:validated", "id:validated", "slug:validated", "tags:validated"}},
      {"array_merge of the parent's rules and an array",
       "public function rules() {\n return array_merge(parent::rules(), [\n 'extra' => 'string',\n "
       "]);\n}",
       {"extra:validated"}},
      {"returns in branches each count",
       "public function rules() {\n if ($this->user()) {\n  return ['a' => 'required'];\n }\n"
       " return ['a' => 'string', 'b' => 'string'];\n}",
       {"a:validated", "b:validated"}},
      {"a rule closure's own return is no rules array",
       "public function rules() {\n return [\n 'code' => ['required', function ($a, $v, $fail) {\n"
       "   if ($v) { return $fail('bad'); }\n }],\n 'n' => 'integer',\n ];\n}",
       {"code:validated", "n:validated"}},
      {"commented-out return",
       "public function rules() {\n // return ['old' => 'x'];\n return ['new' => 'y'];\n}",
       {"new:validated"}},
      {"variable, and a later method returning an array",
       "public function rules(): array {\n $rules = [\n 'title' => 'required',\n ];\n return "
       "$rules;\n}\n"
       "public function messages(): array {\n return [\n 'title.required' => 'Needed',\n ];\n}",
       {"title:validated"}},
      {"abstract rules, later array",
       "abstract public function rules(): array;\n"
       "public function messages() { return [\n'x' => 'y',\n]; }",
       {}},
      {"empty array", "public function rules() { return []; }", {}},
      {"conditional from withValidator",
       "public function rules() { return [\n'name' => 'required',\n]; }\n"
       "public function withValidator($validator) {\n"
       " $validator->sometimes('reason', 'required|max:500', fn ($i) => $i->rejected);\n"
       " $validator->sometimes('reason', 'string', fn ($i) => true);\n"
       " $validator->sometimes('name', 'string', fn ($i) => true);\n}",
       {"name:validated", "reason:conditional", "reason:conditional"}},
      {"no rules at all", "class X {}", {}},
  };
  // Each case is compared whole, so a missing, extra or reordered field fails with the case's
  // label.
  for (const auto& c : cases) EXPECT_EQ(names(c.text), c.fields) << c.label;
}

// Generated rules arrays, written in the ways files write them, against what PHP keeps of them:
// every key once, at its first place, with its last value.
TEST(ExtractFormRequestRules, GeneratedArraysGiveWhatPhpKeeps) {
  // Keys containing "-", ":", "[]" and ".*." check that a key is taken whole from inside its
  // quotes.
  const char* keys[] = {"name", "e-mail", "app:name", "types[]", "2fa_code", "a.*.b", "x"};
  // The rules include a comma, "#" and "/", which would split a value or start a comment if read
  // outside their quotes.
  const char* rules[] = {"required", "nullable", "string", "max:255", "in:a,b", "regex:/^#[a-f]$/"};
  // Gaps between tokens: plain spaces, newlines and each of PHP's three comment styles.
  const char* gaps[] = {" ", "\n    ", " // note\n    ", " /* c */ ", "\n    # old\n    "};
  // A fixed seed makes every run generate the same 300 arrays, so a failing file repeats.
  std::mt19937 random(43);
  const auto pick = [&](const auto& list) { return std::string(list[random() % std::size(list)]); };
  for (int round = 0; round < 300; ++round) {
    std::string body;
    std::vector<std::pair<std::string, std::string>> kept;  // name, rule text
    // Each round writes 1 to 6 entries and gives each entry 1 to 3 rule parts.
    for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n) {
      const std::string key = pick(keys);
      std::vector<std::string> parts;
      for (int p = 1 + static_cast<int>(random() % 3); p > 0; --p) parts.push_back(pick(rules));
      std::string value, text;
      const char quote = random() % 2 ? '\'' : '"';
      // Half the values are arrays of quoted parts. The expected rule text is always the parts
      // joined by "|", so ['required', 'max:255'] and 'required|max:255' must both read as
      // required|max:255.
      if (random() % 2) {
        value = "[";
        for (std::size_t i = 0; i < parts.size(); ++i) {
          value += (i ? "," + pick(gaps) : "") + quote + parts[i] + quote;
        }
        value += "]";
      }
      for (const auto& part : parts) text += (text.empty() ? "" : "|") + part;
      if (value.empty()) value = quote + text + quote;
      // Every entry is followed by a comma, so each array ends with a trailing comma before "]".
      body += pick(gaps) + quote + key + quote + " =>" + pick(gaps) + value + "," + pick(gaps);
      // A repeated key keeps its first position but takes the later value, as a PHP array literal
      // does. For 'x' => 'a', 'name' => 'b', 'x' => 'c', the expected list is x c, then name b.
      const auto found = std::find_if(kept.begin(), kept.end(),
                                      [&](const auto& entry) { return entry.first == key; });
      if (found == kept.end()) {
        kept.emplace_back(key, text);
      } else {
        found->second = text;
      }
    }
    const std::string file =
        "<?php\nclass R extends FormRequest {\n  public function rules(): array {\n    return [" +
        body + "];\n  }\n}\n";
    // " !" marks the fields expected to be required: exactly those whose joined rule text contains
    // "required".
    std::vector<std::string> expected;
    for (const auto& [name, text] : kept) {
      expected.push_back(name + " " + text +
                         (text.find("required") != std::string::npos ? " !" : ""));
    }
    const auto fields = extract_form_request_rules(file);
    ASSERT_TRUE(fields.ok());
    std::vector<std::string> got;
    for (const auto& field : *fields) {
      // Compares the raw rule text and the required flag, which the source-only helper above does
      // not check.
      got.push_back(field.name + " " + field.rules_raw + (field.required ? " !" : ""));
    }
    EXPECT_EQ(got, expected) << file;
  }
}

// 5000 nested array_merge calls around one array exceed the nesting bound. The extraction must
// return this error rather than fail some other way.
TEST(ExtractFormRequestRules, RulesNestedPastTheBoundAreAnError) {
  std::string rules;
  for (int i = 0; i < 5000; ++i) rules += "array_merge(";
  rules += "['x' => 'required']";
  for (int i = 0; i < 5000; ++i) rules += ")";
  const auto fields = extract_form_request_rules(
      "<?php\nclass R extends FormRequest {\n  public function rules() { return " + rules +
      "; }\n}\n");
  ASSERT_FALSE(fields.ok());
  EXPECT_EQ(fields.error(), "its validation rules nest too deep to be read");
}

// With no matching import, a short name resolves to App\Http\Requests. An import must end with the
// whole name or be aliased to it, so XStoreUserRequest is not a match. A trait's use inside a
// class body and a commented-out use line are both ignored.
TEST(ResolveFormRequestClass, UseLinesOrTheDefaultNamespace) {
  const struct {
    const char* text;
    const char* resolved;
  } cases[] = {
      {"use App\\Http\\Requests\\Admin\\StoreUserRequest;",
       "App\\Http\\Requests\\Admin\\StoreUserRequest"},
      {"", "App\\Http\\Requests\\StoreUserRequest"},
      {"use App\\Http\\Requests\\{StoreUserRequest, UpdateUserRequest};",
       "App\\Http\\Requests\\StoreUserRequest"},
      // An alias names the class it stands for; a leading backslash names the same class.
      {"use App\\Http\\Requests\\StoreUser as StoreUserRequest;", "App\\Http\\Requests\\StoreUser"},
      {"use \\App\\Http\\Requests\\StoreUserRequest;", "App\\Http\\Requests\\StoreUserRequest"},
      {"use App\\Http\\Requests\\{Admin\\StoreUserRequest, OtherRequest};",
       "App\\Http\\Requests\\Admin\\StoreUserRequest"},
      {"use App\\Models\\User, App\\Http\\Requests\\V2\\StoreUserRequest;",
       "App\\Http\\Requests\\V2\\StoreUserRequest"},
      // A trait's `use` in a class body imports nothing.
      {"class A {\n use StoreUserRequest;\n}", "App\\Http\\Requests\\StoreUserRequest"},
      {"// use App\\Old\\StoreUserRequest;", "App\\Http\\Requests\\StoreUserRequest"},
      {"use App\\Http\\Requests\\XStoreUserRequest;", "App\\Http\\Requests\\StoreUserRequest"},
  };
  // Every case resolves the same short name, StoreUserRequest, so only the use lines differ
  // between cases.
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_form_request_class(c.text, "StoreUserRequest"), c.resolved) << c.text;
  }
}

}  // namespace
}  // namespace corvane::scanner
