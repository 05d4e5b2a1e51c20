// The evaluator of rules on the shapes applications write them in: helpers that take the
// rules, variables changed as PHP changes them, returns under conditions, concatenated and
// enum keys, a child's property read through its parent, and texts nested past the bounds.
#include <gtest/gtest.h>

#include "analysis_fixture.hpp"
#include "commands/scanner/route_analysis.hpp"

namespace corvane::scanner {
namespace {

// Turns each field into one line: its name, its raw rules in brackets, and a trailing required
// when that flag is set. The expectations thus check order, text and flag together.
std::vector<std::string> described(const std::vector<BodyField>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) {
    out.push_back(f.name + " [" + f.rules_raw + "]" + (f.required ? " required" : ""));
  }
  return out;
}

// A throwaway project: the given files under a temporary folder, and a context that reads them.
// The context keeps a pointer to this object's warnings, so every warning of a test gathers in
// this member.
struct Project {
  testing::TempDir folder;
  std::vector<std::string> warnings;
  AnalysisContext context;

  explicit Project(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [path, text] : files) testing::write_file(folder.path() / path, text);
    context.project_path = folder.path().string();
    context.psr4 = {{"App\\", {"app/"}}};
    context.warnings = &warnings;
  }

  // The record's uri is the action text, and its action is the controller namespace with
  // Class@method appended. A route that prepare_route turns down yields the single line ignored,
  // which no expectation contains, so a skipped route cannot pass as one with no fields.
  std::vector<std::string> fields(const std::string& action, const std::string& method = "POST") {
    ArtisanRoute route;
    route.method = method;
    route.uri = action;
    route.action = "App\\Http\\Controllers\\" + action;
    const auto prepared = prepare_route(context, route);
    if (!prepared) return {"ignored"};
    return described(record_body_fields(context, *prepared, route));
  }
};

// A controller whose method `name` validates with the request class `request`.
std::pair<std::string, std::string> request_file(const std::string& name, const std::string& body) {
  // Every request file sits in App\Http\Requests and imports Keys and Field from App\Support with
  // one grouped use. The key cases need that import to resolve Keys::PREFIX, Field::Payee and
  // Field::Iban.
  return {"app/Http/Requests/" + name + ".php",
          "<?php\nnamespace App\\Http\\Requests;\nuse App\\Support\\{Keys, Field};\n" + body};
}

// Each action hints a request class through the alias R. The inline action validates through a
// private helper. The call supplies the helper's second argument, so its default with d is never
// used, and array_merge puts s before a.
const char* const kController =
    "<?php\nnamespace App\\Http\\Controllers;\nuse App\\Http\\Requests as R;\n"
    "use Illuminate\\Http\\Request;\nclass Shapes {\n"
    "  public function helper(R\\HelperRequest $r) {}\n"
    "  public function shared(R\\SharedRequest $r) {}\n"
    "  public function merged(R\\MergedRequest $r) {}\n"
    "  public function parentHelper(R\\ChildHelperRequest $r) {}\n"
    "  public function unsets(R\\UnsetRequest $r) {}\n"
    "  public function appends(R\\AppendRequest $r) {}\n"
    "  public function overrides(R\\OverrideRequest $r) {}\n"
    "  public function keyed(R\\KeyedOnlyRequest $r) {}\n"
    "  public function returns(R\\ReturnsRequest $r) {}\n"
    "  public function keys(R\\KeysRequest $r) {}\n"
    "  public function child(R\\ChildRulesRequest $r) {}\n"
    "  public function inline(Request $request) {\n"
    "    $rules = ['a' => 'required'];\n"
    "    $request->validate($this->withShared($rules, ['s' => 'string']));\n  }\n"
    "  private function withShared(array $rules, array $more = ['d' => 'integer']) {\n"
    "    return array_merge($more, $rules);\n  }\n"
    "}\n";

// Worked cases: merged joins arrays with +, which keeps the left key, so a stays required and only
// b is added. unsets drops a outright but drops b only inside an if, so b is in one alternative
// and loses its required flag while c keeps it. appends turns '|max:' . 10 into max:10.
TEST(RulesEvaluator, ShapesOfEachConstruct) {
  Project project({
      {"app/Http/Controllers/Shapes.php", kController},
      {"app/Support/Keys.php",
       "<?php\nnamespace App\\Support;\nclass Keys { const PREFIX = 'address.'; "
       "const CITY = 'city'; }\n"},
      {"app/Support/Field.php",
       "<?php\nnamespace App\\Support;\nenum Field: string {\n  case Payee = 'payee';\n"
       "  case Iban = \"iban\";\n  public function label(): string { switch ($this) { "
       "case self::Payee: return 'x'; } }\n}\n"},
      // 1. Helpers that take the rules and return them.
      request_file("HelperRequest",
                   "class HelperRequest extends FormRequest {\n"
                   "  public function rules() {\n    $rules = ['name' => 'required'];\n"
                   "    return $this->globalRules($rules);\n  }\n"
                   "  protected function globalRules($rules) { return $rules; }\n}\n"),
      request_file("SharedRequest",
                   "class SharedRequest extends FormRequest {\n"
                   "  public function rules() {\n"
                   "    return static::withShared(['name' => 'required|string']);\n  }\n"
                   "  public static function withShared(array $rules): array {\n"
                   "    $shared = ['token' => 'required'];\n"
                   "    return array_merge($shared, $rules);\n  }\n}\n"),
      request_file("MergedRequest",
                   "class MergedRequest extends FormRequest {\n"
                   "  public function rules() {\n"
                   "    return $this->merged(['a' => 'required'], ['b' => 'string', "
                   "'a' => 'nullable']);\n  }\n"
                   "  private function merged($first, $second) { return $first + $second; }\n}\n"),
      request_file("BaseHelperRequest",
                   "class BaseHelperRequest extends FormRequest {\n"
                   "  protected function wrap(array $rules) {\n"
                   "    return [...$rules, 'locale' => 'string'];\n  }\n}\n"),
      request_file("ChildHelperRequest",
                   "class ChildHelperRequest extends BaseHelperRequest {\n"
                   "  public function rules() { return parent::wrap(['title' => 'required']); "
                   "}\n}\n"),
      // 3. Variables as PHP runs them.
      request_file("UnsetRequest",
                   "class UnsetRequest extends FormRequest {\n"
                   "  public function rules() {\n"
                   "    $rules = ['a' => 'required', 'b' => 'required', 'c' => 'required'];\n"
                   "    unset($rules['a']);\n"
                   "    if ($this->user()) { unset($rules['b']); }\n"
                   "    return $rules;\n  }\n}\n"),
      request_file("AppendRequest",
                   "class AppendRequest extends FormRequest {\n"
                   "  public function rules() {\n"
                   "    $rules = ['a' => 'string'];\n    $rules['a'] .= '|required';\n"
                   "    $rules['b'] = 'integer';\n    $rules['b'] .= '|max:' . 10;\n"
                   "    return $rules;\n  }\n}\n"),
      request_file("OverrideRequest",
                   "class OverrideRequest extends FormRequest {\n"
                   "  public function rules() {\n"
                   "    $rules = ['iban' => 'nullable', 'name' => 'required', "
                   "'code' => 'required'];\n"
                   "    if ($this->has('bank')) {\n      $rules['iban'] = 'required';\n"
                   "      $rules['name'] = 'nullable';\n      $rules['code'] = 'required|max:4';\n"
                   "    }\n    return $rules;\n  }\n}\n"),
      request_file("KeyedOnlyRequest",
                   "class KeyedOnlyRequest extends FormRequest {\n"
                   "  public function rules() {\n"
                   "    $rules['email'] = 'required|email';\n    $rules['*'] = 'string';\n"
                   "    $rules[Field::Iban->value] = 'nullable';\n"
                   "    return $rules;\n  }\n}\n"),
      // 4. Returns under conditions are alternatives; a closure's return is none of them.
      request_file("ReturnsRequest",
                   "class ReturnsRequest extends FormRequest {\n"
                   "  public function rules() {\n"
                   "    if ($this->isMethod('put')) {\n"
                   "      return ['name' => 'required', 'id' => 'required'];\n    }\n"
                   "    return ['name' => 'required', 'note' => ['nullable', "
                   "function ($a, $v, $fail) { return ['bad' => 'required']; }]];\n  }\n}\n"),
      // 5. Concatenated and enum keys; a key the evaluator cannot know gives no field.
      request_file("KeysRequest",
                   "class KeysRequest extends FormRequest {\n"
                   "  public function rules() {\n    return [\n"
                   "      'address.' . 'street' => 'required',\n"
                   "      Keys::PREFIX . Keys::CITY => 'required|max:' . 10,\n"
                   "      Field::Payee->value => ['required', \"regex:/^[a-z']+$/i\"],\n"
                   "      $this->prefix . 'x' => 'string',\n      '*' => 'array',\n"
                   "      'when' => ['nullable', Rule::requiredIf(fn () => strlen($this->x ?? '')"
                   " > 1), 'date'],\n    ];\n  }\n}\n"),
      // 6. A child's property read through the parent's method.
      request_file("ParentRulesRequest",
                   "class ParentRulesRequest extends FormRequest {\n"
                   "  protected $rules = ['parent' => 'required'];\n"
                   "  public function rules() { return $this->rules; }\n}\n"),
      request_file("ChildRulesRequest",
                   "class ChildRulesRequest extends ParentRulesRequest {\n"
                   "  protected $rules = ['child' => 'required|string'];\n}\n"),
  });
  // Each action with its described lines in order. Every case is read with the default method
  // POST.
  const struct {
    const char* action;
    std::vector<std::string> fields;
  } cases[] = {
      {"Shapes@helper", {"name [required] required"}},
      {"Shapes@shared", {"token [required] required", "name [required|string] required"}},
      {"Shapes@merged", {"a [required] required", "b [string]"}},
      {"Shapes@parentHelper", {"title [required] required", "locale [string]"}},
      {"Shapes@inline", {"s [string]", "a [required] required"}},
      {"Shapes@unsets", {"b [required]", "c [required] required"}},
      {"Shapes@appends", {"a [string|required] required", "b [integer|max:10]"}},
      {"Shapes@overrides", {"iban [nullable]", "name [required]", "code [required] required"}},
      {"Shapes@keyed", {"email [required|email] required", "iban [nullable]"}},
      {"Shapes@returns",
       {"name [required] required",
        "note [nullable|function "
        "($a, $v, $fail) { return ['bad' => 'required']; }]"}},
      {"Shapes@keys",
       {"address.street [required] required", "address.city [required|max:10] required",
        "payee [required|regex:/^[a-z']+$/i] required",
        "when [nullable|Rule::requiredIf(fn () => strlen($this->x ?? '') > 1)|date]"}},
      {"Shapes@child", {"child [required|string] required"}},
  };
  // In overrides, the raw rules shown are those of the array before the if. Only code, required in
  // both alternatives, keeps the flag. returns drops the put branch because POST cannot take it,
  // and the closure's own return adds no bad field. The empty warnings afterwards show no shape
  // counts as a failure.
  for (const auto& c : cases) EXPECT_EQ(project.fields(c.action), c.fields) << c.action;
  EXPECT_EQ(project.warnings, std::vector<std::string>{});
}

// A condition on the request's method is decided by the record's method, whichever record
// of the action is read first; other conditions stay alternatives.
TEST(RulesEvaluator, ConditionsOnTheMethodFollowTheRecordsMethod) {
  // Wraps a body in a class of that name extending FormRequest, placed where request_file places
  // it.
  const auto request = [](const std::string& name, const std::string& body) {
    return request_file(name, "class " + name + " extends FormRequest {\n" + body + "\n}\n");
  };
  // Each request asks for the method another way: isMethod, method() or getMethod() compared from
  // either side, in_array over a lower-cased method, match arms listing several methods, and an
  // elseif chain assigning a variable.
  Project project({
      {"app/Http/Controllers/Methods.php",
       "<?php\nnamespace App\\Http\\Controllers;\nuse App\\Http\\Requests as R;\n"
       "use Illuminate\\Http\\Request;\nclass Methods {\n"
       "  public function ifReturn(R\\IfReturn $r) {}\n"
       "  public function compared(R\\Compared $r) {}\n"
       "  public function listed(R\\Listed $r) {}\n"
       "  public function assigned(R\\Assigned $r) {}\n"
       "  public function matched(R\\Matched $r) {}\n"
       "  public function mixed(R\\Mixed $r) {}\n"
       "  public function chain(R\\Chain $r) {}\n"
       "  public function inline(Request $request) {\n"
       "    $request->validate($request->isMethod('post') ? ['a' => 'required'] : "
       "['b' => 'required']);\n  }\n"
       "}\n"},
      request("IfReturn",
              "  public function rules() {\n"
              "    if ($this->isMethod('put')) {\n      return ['title' => 'required'];\n    }\n"
              "    if (!$this->isMethod('patch')) return ['body' => 'required'];\n"
              "    return ['title' => 'sometimes|required'];\n  }"),
      request("Compared",
              "  public function rules() {\n"
              "    return $this->method() === 'PATCH' || 'DELETE' == $this->getMethod()\n"
              "      ? ['x' => 'nullable'] : ['x' => 'required'];\n  }"),
      request("Listed",
              "  public function rules() {\n"
              "    return in_array(strtolower($this->method()), ['put', 'patch'], true)\n"
              "      ? ['id' => 'required'] : [];\n  }"),
      request("Assigned",
              "  public function rules() {\n    $rules = ['name' => 'required'];\n"
              "    if ($this->method() !== 'POST') {\n      unset($rules['name']);\n"
              "      $rules['id'] = 'required';\n    }\n    return $rules;\n  }"),
      request("Matched",
              "  public function rules() {\n    return match ($this->method()) {\n"
              "      'PUT', 'PATCH' => ['id' => 'required'],\n"
              "      default => ['name' => 'required'],\n    };\n  }"),
      request("Mixed",
              "  public function rules() {\n"
              "    if ($this->isMethod('put') && $this->has('x')) {\n"
              "      return ['x' => 'required'];\n    }\n"
              "    return ['y' => 'required'];\n  }"),
      request("Chain",
              "  public function rules() {\n"
              "    if ($this->isMethod('post')) {\n      $rules = ['a' => 'required'];\n"
              "    } elseif ($this->isMethod('put')) {\n      $rules = ['b' => 'required'];\n"
              "    } else {\n      $rules = ['c' => 'required'];\n    }\n    return $rules;\n  }"),
  });
  // Worked case: ifReturn under PATCH skips the put return and the not-patch return and reaches
  // the last one, whose sometimes|required is not flagged required. Under POST the not-patch
  // condition holds, so body is the result.
  const struct {
    const char* action;
    const char* method;
    std::vector<std::string> fields;
  } cases[] = {
      // Read for one method and then another: each record gets its own method's fields.
      {"Methods@ifReturn", "PATCH", {"title [sometimes|required]"}},
      {"Methods@ifReturn", "PUT", {"title [required] required"}},
      {"Methods@ifReturn", "POST", {"body [required] required"}},
      {"Methods@compared", "DELETE", {"x [nullable]"}},
      {"Methods@compared", "POST", {"x [required] required"}},
      {"Methods@listed", "PUT", {"id [required] required"}},
      {"Methods@listed", "POST", {}},
      {"Methods@assigned", "POST", {"name [required] required"}},
      {"Methods@assigned", "PUT", {"id [required] required"}},
      {"Methods@matched", "PATCH", {"id [required] required"}},
      {"Methods@matched", "GET", {"name [required] required"}},
      // Another condition beside the method's: the branch is one alternative where the method
      // may take it, and none where it cannot.
      {"Methods@mixed", "PUT", {"x [required]", "y [required]"}},
      {"Methods@mixed", "POST", {"y [required] required"}},
      {"Methods@chain", "POST", {"a [required] required"}},
      {"Methods@chain", "PUT", {"b [required] required"}},
      {"Methods@chain", "DELETE", {"c [required] required"}},
      {"Methods@inline", "POST", {"a [required] required"}},
      {"Methods@inline", "PUT", {"b [required] required"}},
  };
  // Each action is read for several methods in turn within one project. Nothing from one method's
  // reading may carry into the next.
  for (const auto& c : cases) {
    EXPECT_EQ(project.fields(c.action, c.method), c.fields) << c.action << " " << c.method;
  }
  EXPECT_EQ(project.warnings, std::vector<std::string>{});
}

// A closure's route is prepared once; each of its records reads the branch its method takes.
TEST(RulesEvaluator, AClosuresRecordsEachTakeTheirMethodsBranch) {
  // The third line of the route file is the Route::match call that the record's path points to.
  Project project(std::vector<std::pair<std::string, std::string>>{
      {"routes/api.php",
       "<?php\nuse Illuminate\\Http\\Request;\n"
       "Route::match(['put', 'patch'], 'c', function (Request $request) {\n"
       "  $request->validate($request->isMethod('put') ? ['a' => 'required'] : ['b' => "
       "'required']);"
       "\n});\n"},
  });
  // Closure scanning is switched on before the route whose action is Closure is prepared.
  project.context.closure_scanning = true;
  ArtisanRoute route;
  route.method = "PUT|PATCH";
  route.uri = "c";
  route.action = "Closure";
  route.path = "routes/api.php:3";
  const auto prepared = prepare_route(project.context, route);
  ASSERT_TRUE(prepared);
  // The method is passed apart from the record. The one prepared route is read for PATCH and then
  // for PUT, and each gets its own branch of the ternary.
  EXPECT_EQ(described(record_body_fields(project.context, *prepared, route, "PATCH")),
            std::vector<std::string>{"b [required] required"});
  EXPECT_EQ(described(record_body_fields(project.context, *prepared, route, "PUT")),
            std::vector<std::string>{"a [required] required"});
  EXPECT_EQ(project.warnings, std::vector<std::string>{});
}

// A function of the application's helper files (the autoloaded ones and those they include)
// is read as a method is: its parameters bound to the call's arguments or their defaults.
TEST(RulesEvaluator, FunctionsOfTheHelperFilesTakeTheirArguments) {
  // helpers.php pulls in more.php through require with __DIR__, so pick_rules is known only
  // through that inclusion. loop_rules calls itself, and Helpers::ignored is a method, not a
  // function.
  Project project({
      {"app/helpers.php",
       "<?php\nrequire __DIR__ . '/Support/more.php';\n"
       "function with_shared(array $rules, array $extra = ['d' => 'integer']) {\n"
       "  return array_merge($extra, $rules);\n}\n"
       "function base_rules() { return ['base' => 'required']; }\n"
       "function loop_rules() { return array_merge(['x' => 'string'], loop_rules()); }\n"
       "function method_rules() {\n"
       "  return request()->isMethod('put') ? ['id' => 'required'] : ['name' => 'required'];\n}\n"
       "class Helpers { public function ignored() { return ['no' => 'required']; } }\n"},
      {"app/Support/more.php", "<?php\nfunction pick_rules($rules, $key) { return $rules; }\n"},
      {"app/Http/Controllers/Calls.php",
       "<?php\nnamespace App\\Http\\Controllers;\nclass Calls {\n"
       "  public function bound($request) {\n"
       "    $request->validate(with_shared(['a' => 'required'], ['s' => 'string']));\n  }\n"
       "  public function defaulted($request) {\n"
       "    $rules = ['a' => 'required'];\n    $request->validate(\\With_Shared($rules));\n  }\n"
       "  public function merged($request) {\n"
       "    $request->validate(array_merge(base_rules(), ['x' => 'string']));\n  }\n"
       "  public function included($request) {\n"
       "    $request->validate(pick_rules(['p' => 'required'], 'p'));\n  }\n"
       "  public function method($request) { $request->validate(method_rules()); }\n"
       "  public function unknown($request) { $request->validate(missing_rules(['a' => 'x'])); }\n"
       "  public function notAFunction($request) { $request->validate(ignored()); }\n"
       "  public function loops($request) { $request->validate(loop_rules()); }\n"
       "}\n"},
  });
  // Only helpers.php is listed as autoloaded, as a path relative to the project folder.
  project.context.autoload_files = {"app/helpers.php"};
  // Worked cases: bound binds extra to the s array, and array_merge(extra, rules) gives s before
  // a. defaulted calls the function with a leading backslash, different case and one argument, so
  // extra takes its default d. unknown and notAFunction give no field and, as the final check
  // shows, no warning.
  const struct {
    const char* action;
    const char* method;
    std::vector<std::string> fields;
  } cases[] = {
      {"Calls@bound", "POST", {"s [string]", "a [required] required"}},
      {"Calls@defaulted", "POST", {"d [integer]", "a [required] required"}},
      {"Calls@merged", "POST", {"base [required] required", "x [string]"}},
      {"Calls@included", "POST", {"p [required] required"}},
      {"Calls@method", "PUT", {"id [required] required"}},
      {"Calls@method", "POST", {"name [required] required"}},
      {"Calls@unknown", "POST", {}},
      {"Calls@notAFunction", "POST", {}},
      {"Calls@loops", "POST", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(project.fields(c.action, c.method), c.fields) << c.action << " " << c.method;
  }
  // A function that calls itself ends as a method that does: one warning for its route.
  EXPECT_EQ(project.warnings,
            std::vector<std::string>{"Failed to parse validation for Calls@loops: its validation "
                                     "rules nest too deep to be read"});
}

// Texts nested far past what the evaluator reads: the route gets no fields and one warning
// that names it, and the routes around it keep theirs.
TEST(RulesEvaluator, NestingPastTheBoundGivesThatRouteNoFields) {
  // Builds a text by repeating piece the given number of times, to nest far past the evaluator's
  // bound.
  const auto repeat = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  // Depths run from ten thousand match expressions to a hundred thousand parentheses or ternaries.
  // The last case nests instead through loop, which merges with its own result without end.
  const struct {
    const char* label;
    std::string rules;
  } cases[] = {
      {"nested merges", repeat("array_merge(", 20000) + "['x' => 'required']" + repeat(")", 20000)},
      {"nested parentheses", repeat("(", 100000) + "['x' => 'required']" + repeat(")", 100000)},
      {"nested short ternaries", repeat("$a ?: (", 50000) + "[]" + repeat(")", 50000)},
      {"nested ternaries", repeat("$a ? [] : ", 100000) + "[]"},
      {"nested matches",
       repeat("match ($a) { 1 => [], default => ", 10000) + "[]" + repeat("}", 10000)},
      {"a method that calls itself", "$this->loop()"},
  };
  // A fresh project per case keeps each case's warnings apart, so the single expected warning
  // belongs to that case.
  for (const auto& c : cases) {
    Project project({
        {"app/Http/Controllers/Deep.php",
         "<?php\nnamespace App\\Http\\Controllers;\nclass Deep {\n"
         "  public function before($request) { $request->validate(['a' => 'required']); }\n"
         "  public function deep($request) { $request->validate(" +
             c.rules +
             "); }\n"
             "  public function after($request) { $request->validate(['z' => 'string']); }\n"
             "  private function loop() { return array_merge(['x' => 'string'], $this->loop()); "
             "}\n}\n"},
    });
    // Deep@before and Deep@after are read around the deep one, to show a failure there leaves
    // their fields intact.
    EXPECT_EQ(project.fields("Deep@before"), std::vector<std::string>{"a [required] required"})
        << c.label;
    // The deep route gets no fields at all, not a part of them.
    EXPECT_EQ(project.fields("Deep@deep"), std::vector<std::string>{}) << c.label;
    EXPECT_EQ(project.fields("Deep@after"), std::vector<std::string>{"z [string]"}) << c.label;
    EXPECT_EQ(project.warnings,
              std::vector<std::string>{"Failed to parse validation for Deep@deep: its validation "
                                       "rules nest too deep to be read"})
        << c.label;
  }
}

// A condition on the method nested without end is left undecided: its branches are
// alternatives, and the reading ends with the routes around it intact.
TEST(RulesEvaluator, AConditionNestedWithoutEndIsUndecided) {
  const auto repeat = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  // Read through, each condition is true for PUT: a million negations is an even count, and the
  // upper-cased method equals 'PUT'. Left undecided, both branches count. a is in both and stays
  // required, while z is only in the false branch and is not, which is the expected result.
  const struct {
    const char* label;
    std::string condition;
  } cases[] = {
      {"negations", repeat("!", 1000000) + "$this->isMethod('put')"},
      {"parentheses", repeat("(", 1000000) + "$this->isMethod('put')" + repeat(")", 1000000)},
      {"case calls",
       repeat("strtoupper(", 300000) + "$this->method()" + repeat(")", 300000) + " === 'PUT'"},
  };
  for (const auto& c : cases) {
    Project project({
        {"app/Http/Controllers/Deep.php",
         "<?php\nnamespace App\\Http\\Controllers;\nclass Deep {\n"
         "  public function deep($request) {\n    $request->validate(" +
             c.condition +
             " ? ['a' => 'required'] : ['a' => 'required', 'z' => 'string']);\n  }\n}\n"},
    });
    EXPECT_EQ(project.fields("Deep@deep", "PUT"),
              (std::vector<std::string>{"a [required] required", "z [string]"}))
        << c.label;
    // No warning is expected: an undecided condition is not a failure to read.
    EXPECT_EQ(project.warnings, std::vector<std::string>{}) << c.label;
  }
}

// A long sum is read operand by operand: nothing in it nests.
TEST(RulesEvaluator, ALongSumIsReadWhole) {
  // 100000 operands cycle through f0, f1 and f2, followed by a last ['f0' => 'string']. The +
  // union keeps the first key, so f0 stays required and the string operand adds nothing, giving
  // three fields.
  std::string sum;
  for (int i = 0; i < 100000; ++i) sum += "['f" + std::to_string(i % 3) + "' => 'required'] + ";
  Project project({{"app/Http/Controllers/Sum.php",
                    "<?php\nnamespace App\\Http\\Controllers;\nclass Sum {\n"
                    "  public function sum($request) { $request->validate(" +
                        sum + "['f0' => 'string']); }\n}\n"}});
  EXPECT_EQ(project.fields("Sum@sum"),
            (std::vector<std::string>{"f0 [required] required", "f1 [required] required",
                                      "f2 [required] required"}));
  EXPECT_EQ(project.warnings, std::vector<std::string>{});
}

// Many alternatives side by side are read at a cost linear in their number.
TEST(RulesEvaluator, ManyBranchesGiveEveryField) {
  // Ten thousand arms, each with its own f field and the shared all field. A match on $a is not a
  // method condition, so every arm is an alternative.
  std::string arms;
  for (int i = 0; i < 10000; ++i) {
    arms += std::to_string(i) + " => ['f" + std::to_string(i) +
            "' => 'required', 'all' => "
            "'required'],\n";
  }
  Project project({{"app/Http/Controllers/Wide.php",
                    "<?php\nnamespace App\\Http\\Controllers;\nclass Wide {\n"
                    "  public function wide($request) { $request->validate(match ($a) {\n" +
                        arms + "}); }\n}\n"}});
  const auto fields = project.fields("Wide@wide");
  // 10000 f fields plus all. all is in every arm and so is required, while each f is in one arm
  // only and is not. all is met second, after f0, so f9999 lands at index 10000.
  ASSERT_EQ(fields.size(), 10001u);
  EXPECT_EQ(fields[0], "f0 [required]");
  EXPECT_EQ(fields[1], "all [required] required");
  EXPECT_EQ(fields[10000], "f9999 [required]");
}

}  // namespace
}  // namespace corvane::scanner
