// Controller methods and closures analysed into body fields: form request first, then inline
// validation, then request reads, and the failures of each step.
#include <gtest/gtest.h>

#include "analysis_fixture.hpp"
#include "commands/scanner/closure.hpp"
#include "commands/scanner/controller.hpp"

namespace corvane::scanner {
namespace {

using testing::TempDir;
using testing::write_file;

// Joins each field's name and source as "name:source", so one vector comparison checks the order
// of the fields and the strategy each one came from. An empty field list gives an empty vector.
std::vector<std::string> names_of_fields(const std::vector<BodyField>& fields) {
  std::vector<std::string> out;
  for (const auto& field : fields) out.push_back(field.name + ":" + field.source);
  return out;
}

class ControllerAnalysis : public ::testing::Test {
 protected:
  // The form request written here declares the two rules name and email. Many cases below expect
  // exactly these two as "validated", even without a use line, because a short name is resolved to
  // App\Http\Requests by default.
  void SetUp() override {
    write_file(project_.path() / "app/Http/Requests/StoreUserRequest.php",
               "<?php class StoreUserRequest extends FormRequest {\n"
               "public function rules(): array { return [\n"
               "'name' => 'required',\n'email' => 'required|email',\n]; } }");
  }
  // Passes the controller text in place of its file, so the action's class never has to exist on
  // disk. FailuresNameTheStep passes std::nullopt instead, which makes the analysis locate and
  // read the file through the map.
  Result<std::vector<BodyField>> analyze(const std::string& action, const std::string& text) {
    return analyze_controller_method(folder(), action, map_, text);
  }
  std::string folder() const { return project_.path().string(); }

  TempDir project_;
  // A single prefix. Only class parts that begin with "App\" exactly, with that case, are looked
  // for under app/ (see IsProjectClass below).
  Psr4Map map_{{"App\\", {"app/"}}};
};

// Fields come form request first, then inline validation, then request reads. A key already listed
// is dropped from every later step. In the first case, name and email come from the form request,
// the inline email is a repeat so only age is added, and of the reads only nick is new.
TEST_F(ControllerAnalysis, StrategiesInOrderWithoutRepeats) {
  using Names = std::vector<std::string>;
  const std::string use = "use App\\Http\\Requests\\StoreUserRequest;\n";
  // Each case gives an action as "Class@method" (or a bare class), the controller text handed to
  // the analysis, and the fields expected in order.
  const struct {
    const char* label;
    std::string action;
    std::string text;
    Names fields;
  } cases[] = {
      {"form request, then inline, then reads",
       "App\\U@store",
       use + "public function store(StoreUserRequest $request) {\n"
             "$request->validate([\n'email' => 'string',\n'age' => 'integer',\n]);\n"
             "$request->input('email'); $request->input('nick');\n}",
       {"name:validated", "email:validated", "age:validated", "nick:inferred"}},
      {"plain Request",
       "App\\U@store",
       "public function store(Request $request): JsonResponse {\n$request->query('page');\n"
       "$request->input('name');\n}",
       {"name:inferred", "page:inferred"}},
      {"invokable",
       "App\\ShowProfile",
       "public function __invoke(Request $request) { $request->get('tab'); }",
       {"tab:inferred"}},
      {"method name with @", "App\\A@b@c", "public function b() { $request->input('x'); }", {}},
      // The body is found whatever the return type and the parameters' defaults hold.
      {"nullable return type",
       "App\\U@store",
       "public function store(StoreUserRequest $request): ?JsonResponse { $request->input('x'); }",
       {"name:validated", "email:validated", "x:inferred"}},
      {"default holding a parenthesis",
       "App\\U@index",
       "public function index($opts = array()) { $request->input('x'); }",
       {"x:inferred"}},
      {"helpers and conditional fields",
       "App\\U@store",
       "public function store(Request $request) {\n"
       "$v = Validator::make($request->all(), [\n'title' => 'required',\n]);\n"
       "$v->sometimes('reason', 'required', fn ($i) => true);\n"
       "$v->sometimes('title', 'string', fn ($i) => true);\n}",
       {"title:validated", "reason:conditional"}},
      {"form request outside the map is skipped",
       "App\\U@store",
       "use Vendor\\Pkg\\PkgRequest;\npublic function store(PkgRequest $request) { "
       "$request->input('q'); }",
       {"q:inferred"}},
      {"a request under another name, and the request() helper",
       "App\\U@store",
       "public function store(Request $req) { $req->validate(['a' => 'b']); "
       "request()->validate(['c' => 'd']); }",
       {"a:validated", "c:validated"}},
  };
  // ASSERT stops at the first case whose analysis fails and prints its label with the error.
  // EXPECT lets every case report a wrong field list.
  for (const auto& c : cases) {
    const auto fields = analyze(c.action, c.text);
    ASSERT_TRUE(fields.ok()) << c.label << ": " << fields.error();
    EXPECT_EQ(names_of_fields(*fields), c.fields) << c.label;
  }
}

// How real controllers name their form requests and write their validation.
TEST_F(ControllerAnalysis, RealCodeShapes) {
  using Names = std::vector<std::string>;
  // A form request whose class name does not end in Request. It still counts because its class
  // extends FormRequest and it sits under the mapped folder.
  write_file(project_.path() / "app/Http/Requests/StoreUser.php",
             "<?php class StoreUser extends FormRequest { public function rules() { return "
             "['nick' => 'string']; } }");
  // Lives in the controllers' folder rather than Requests. The case that hints it without a use
  // line finds it through the controller's own namespace declaration.
  write_file(project_.path() / "app/Http/Controllers/LocalRequest.php",
             "<?php class LocalRequest extends FormRequest {\n"
             "public function rules() { return ['here' => 'x']; } }");
  // A model with a static rules() method. In the case that hints Post before StoreUser, only nick
  // is expected, so Post's title must not be taken as form request rules.
  write_file(project_.path() / "app/Models/Post.php",
             "<?php class Post extends Model { public static function rules() { return "
             "['title' => 'required']; } }");
  // Declares no rules() of its own and extends StoreUserRequest. The "parent's" case expects name
  // and email, so the parent's rules are read through the inheritance.
  write_file(project_.path() / "app/Http/Requests/UpdateUserRequest.php",
             "<?php\nnamespace App\\Http\\Requests;\n"
             "class UpdateUserRequest extends StoreUserRequest {\n"
             " public function authorize() { return true; }\n}");
  // Each case has a label, the controller text and the expected fields. The action is built from
  // the text in the loop below.
  const struct {
    const char* label;
    std::string text;
    Names fields;
  } cases[] = {
      {"grouped import with an alias",
       "use App\\Http\\Requests\\{Other, StoreUserRequest as Store};\n"
       "public function store(Store $request) {}",
       {"name:validated", "email:validated"}},
      {"fully qualified hint",
       "public function store(\\App\\Http\\Requests\\StoreUserRequest $request) {}",
       {"name:validated", "email:validated"}},
      {"a request without Request in its name, after a model with a rules() helper",
       "use App\\Models\\Post;\nuse App\\Http\\Requests\\StoreUser;\n"
       "public function store(Post $post, StoreUser $request) {}",
       {"nick:validated"}},
      {"an unimported request of the controller's own namespace",
       "namespace App\\Http\\Controllers;\npublic function store(LocalRequest $request) {}",
       {"here:validated"}},
      {"a request without rules of its own has its parent's",
       "public function update(UpdateUserRequest $request) {}",
       {"name:validated", "email:validated"}},
      {"the base request under any alias is none",
       "use Illuminate\\Http\\Request as Base;\npublic function store(Base $request) {}",
       {}},
      {"promoted and multi-line parameters, a by-reference name",
       "public function &store(\n  private readonly Logger $log,\n  StoreUserRequest $request,\n"
       ") : array|\\Traversable {\n$request->input('x');\n}",
       {"name:validated", "email:validated", "x:inferred"}},
      {"rules merged from a variable and an array",
       "public function store(Request $request) {\n $base = ['a' => 'string'];\n"
       " $request->validate(array_merge($base, ['b' => 'integer']));\n}",
       {"a:validated", "b:validated"}},
      {"the request() helper with a variable",
       "public function store() {\n $rules = ['title' => 'required'];\n"
       " request()->validate($rules);\n}",
       {"title:validated"}},
      {"a variable assigned after the call is not its rules",
       "public function store(Request $request) {\n $this->validate($request, $rules);\n"
       " $rules = ['late' => 'x'];\n}",
       {}},
      {"rules from a method call give nothing",
       "public function store(Request $request) {\n Validator::make($request->all(), "
       "$this->rules());\n $other = ['a' => 'b'];\n}",
       {}},
      {"commented-out validation and reads",
       "public function store(Request $request) {\n // $request->validate(['old' => 'x']);\n"
       " /* $request->input('gone'); */\n # $request->input('hash');\n"
       " $request->validate(['new' => 'string']);\n}",
       {"new:validated"}},
      {"validateWithBag takes its rules from the second argument",
       "public function store(Request $request) {\n $request->validateWithBag('deletion', [\n"
       "  'password' => ['required', 'current_password'],\n ]);\n}",
       {"password:validated"}},
      {"validator() helper with messages and attributes after the rules",
       "public function store(Request $request) {\n validator($request->all(), ['x' => "
       "'required'], ['x.required' => 'X!'], ['x' => 'the x'])->validate();\n}",
       {"x:validated"}},
  };
  for (const auto& c : cases) {
    // Only the one case that defines function update needs a different method name, so that name
    // is detected from the text. Every other case defines store.
    const std::string method =
        c.text.find("function update") != std::string::npos ? "update" : "store";
    // The class part App\U is never read from disk, because the text is supplied. Only form
    // requests named in the text are resolved through the map.
    const auto fields = analyze("App\\U@" + method, c.text);
    ASSERT_TRUE(fields.ok()) << c.label << ": " << fields.error();
    EXPECT_EQ(names_of_fields(*fields), c.fields) << c.label;
  }
}

// Each failure message begins with the step that failed: resolving the controller's path, reading
// the controller, or reading a form request.
TEST_F(ControllerAnalysis, FailuresNameTheStep) {
  const auto unresolved =
      analyze_controller_method(folder(), "App\\Http\\Missing@index", map_, std::nullopt);
  ASSERT_FALSE(unresolved.ok());
  EXPECT_EQ(unresolved.error(), "Could not resolve path for App\\Http\\Missing");

  // These bytes make the controller read fail. The expected text shows the reader's own UTF-8
  // error, prefixed by the step.
  write_file(project_.path() / "app/Bad.php", "\xff\xfe");
  const auto unreadable = analyze_controller_method(folder(), "App\\Bad@x", map_, std::nullopt);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error(), "Failed to read controller: stream did not contain valid UTF-8");

  // Unlike the closure analysis below, a form request that cannot be read fails the whole
  // controller analysis. This holds even though the body also has inline validation that would
  // have given a field.
  write_file(project_.path() / "app/Http/Requests/BrokenRequest.php", "\xff");
  const auto broken = analyze("App\\U@store",
                              "public function store(BrokenRequest $r) { $request->validate(["
                              "'a' => 'b']); }");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "Failed to read FormRequest: stream did not contain valid UTF-8");
}

TEST(IsProjectClass, PrefixOfTheClassPart) {
  const Psr4Map map{{"App\\", {"app/"}}};
  EXPECT_TRUE(is_project_class("App\\Http\\Controllers\\UserController@index", map));
  EXPECT_FALSE(
      is_project_class("Laravel\\Fortify\\Http\\Controllers\\NewPasswordController@store", map));
  EXPECT_FALSE(is_project_class("app\\Http\\Controllers\\UserController@index", map));
  EXPECT_FALSE(is_project_class("X@App\\", map));
}

// The location splits at the last colon, so a drive letter's colon stays in the file part. The
// line must be decimal digits, and a leading "+" is accepted. An empty file part is allowed. An
// empty line, trailing letters, a leading space, or 99999999999999999999 (above
// 18446744073709551615, the largest std::uint64_t) gives no location.
TEST(ParseClosureLocation, LastColonAndADecimalLine) {
  const struct {
    const char* path;
    std::optional<std::pair<std::string, std::uint64_t>> parsed;
  } cases[] = {
      {"C:\\projects\\shop\\routes\\web.php:17", {{"C:\\projects\\shop\\routes\\web.php", 17}}},
      {"routes/web.php:+5", {{"routes/web.php", 5}}},
      {":3", {{"", 3}}},
      {"routes/web.php:", std::nullopt},
      {"routes/web.php:1x", std::nullopt},
      {"routes/web.php", std::nullopt},
      {"routes/web.php: 4", std::nullopt},
      {"routes/web.php:99999999999999999999", std::nullopt},
  };
  // When the presence matches and a location is returned, both the file text and the numeric line
  // are compared.
  for (const auto& c : cases) {
    const auto location = parse_closure_location(c.path);
    ASSERT_EQ(location.has_value(), c.parsed.has_value()) << c.path;
    if (location) {
      EXPECT_EQ(location->file, c.parsed->first);
      EXPECT_EQ(location->line, c.parsed->second);
    }
  }
}

TEST(ExtractClosureBody, TheClosureOfTheReportedLineByItsOwnTokens) {
  const std::string file =
      "<?php\r\nuse App\\Http\\Requests\\ContactRequest;\r\n\r\n"
      "Route::get('/a', fn () => 1);\r\n"
      "Route::post('/contact', function (ContactRequest $request) {\r\n"
      "    return back();\r\n"
      "});\r\n"
      "Route::post('functions/{id}', function (Request $request, $id) { return $id; });\n"
      "Route::get('/b' /* function () { no } */, static fn (): string => view('b', ['x' => 1]))"
      "->name('function');\n"
      "Route::get('/c', function &() use ($x): array { return [\"{\"]; });\n"
      "Route::get('/d', [PageController::class, 'show']);\n"
      "Route::get('/e', fn (Request $r) => $r->validate(['a' => 'required']),);\n";
  const struct {
    std::uint64_t line;
    std::optional<std::pair<std::string, std::string>> closure;  // signature, body
  } cases[] = {
      // An arrow function is a closure of its own, with its one expression for a body.
      {4, {{"fn () ", " 1"}}},
      {5, {{"function (ContactRequest $request) ", "\n    return back();\n"}}},
      // "function" inside the URI is no closure.
      {8, {{"function (Request $request, $id) ", " return $id; "}}},
      // Nor inside a comment; a return type stands before the arrow.
      {9, {{"fn (): string ", " view('b', ['x' => 1])"}}},
      {10, {{"function &() use ($x): array ", " return [\"{\"]; "}}},
      // A line without a closure of its own takes the next one down the file.
      {11, {{"fn (Request $r) ", " $r->validate(['a' => 'required'])"}}},
      {0, std::nullopt},
      {13, std::nullopt},
  };
  // ASSERT on presence first, so that the signature and body are compared only when a closure was
  // returned.
  for (const auto& c : cases) {
    const auto closure = extract_closure_body(file, c.line);
    ASSERT_EQ(closure.has_value(), c.closure.has_value()) << c.line;
    if (closure) {
      EXPECT_EQ(closure->signature, c.closure->first) << c.line;
      EXPECT_EQ(closure->body, c.closure->second) << c.line;
    }
  }
  // A closure whose brace never closes gives nothing, and so does an fn without an arrow. The
  // analysis returns no partial body.
  EXPECT_FALSE(extract_closure_body("Route::get('/', function () {", 1));
  EXPECT_FALSE(extract_closure_body("Route::get('/', fn () 1);", 1));
}

// The closure analysis takes the body, its signature (for the form request hint) and the route
// file's text (for use lines). For StoreUserRequest that gives name and email, then extra from the
// inline validate, and only q from the reads, since name was already validated. The sometimes()
// call adds nothing here, unlike in a controller.
TEST_F(ControllerAnalysis, ClosuresReadTheirFormRequestAndBodyButNotSometimes) {
  const std::string route_file = "use App\\Http\\Requests\\StoreUserRequest;\n";
  const auto fields = analyze_closure_body(
      "$request->validate(['email' => 'string', 'extra' => 'x']);\n"
      "$validator->sometimes('reason', 'required', $f);\n$request->input('name');"
      "$request->input('q');",
      "function (StoreUserRequest $request) ", route_file, map_, folder());
  EXPECT_EQ(names_of_fields(fields), (std::vector<std::string>{"name:validated", "email:validated",
                                                               "extra:validated", "q:inferred"}));

  // The result here is a plain vector rather than a Result. An unreadable form request simply
  // contributes no fields, and the read of q still comes back.
  write_file(project_.path() / "app/Http/Requests/BrokenRequest.php", "\xff");
  const auto quiet = analyze_closure_body("$request->input('q');", "function (BrokenRequest $r) ",
                                          "", map_, folder());
  EXPECT_EQ(names_of_fields(quiet), std::vector<std::string>{"q:inferred"});
}

}  // namespace
}  // namespace corvane::scanner
