// Form requests: the class behind a short name, and the fields of rules() and withValidator().
#include <gtest/gtest.h>

#include "analysis_fixture.hpp"
#include "commands/scanner/form_request.hpp"

namespace corvane::scanner {
namespace {

std::vector<std::string> names(const std::string& text) {
  auto fields = extract_form_request_rules(text);
  EXPECT_TRUE(fields.ok());
  std::vector<std::string> out;
  for (const auto& field : *fields) out.push_back(field.name + ":" + field.source);
  return out;
}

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
       {"title:validated"}},  // one line: the first value runs to its end
      {"returned variable",
       "public function rules() { $rules = ['email' => 'required|email']; if "
       "($this->isMethod('post'))"
       " { $rules['password'] = 'required'; } return $rules; }",
       {"email:validated"}},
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
  for (const auto& c : cases) EXPECT_EQ(names(c.text), c.fields) << c.label;
}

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
      {"use App\\Http\\Requests\\StoreUser as StoreUserRequest;",
       "App\\Http\\Requests\\StoreUserRequest"},
      {"use \\App\\Http\\Requests\\StoreUserRequest;", "\\App\\Http\\Requests\\StoreUserRequest"},
      {"use App\\Http\\Requests\\XStoreUserRequest;", "App\\Http\\Requests\\StoreUserRequest"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_form_request_class(c.text, "StoreUserRequest"), c.resolved) << c.text;
  }
}

}  // namespace
}  // namespace corvane::scanner
