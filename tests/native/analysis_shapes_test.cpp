// The analysis of a project written the ways real applications write Laravel code: a PSR-4
// prefix with a list of folders, form requests imported under aliases and with a leading
// backslash, modern signatures, one-line arrays, comments and variables holding the rules; and
// fields whose names or rules another class holds: traits, parents, helpers, constants, maps.
#include <gtest/gtest.h>

#include "analysis_fixture.hpp"
#include "commands/scanner/route_analysis.hpp"

namespace corvane::scanner {
namespace {

// One expected body field, kept as plain C strings so each case in the tables below fits on a
// line. Its five members match the five BodyField members that described() prints, and both
// overloads must join them the same way for the comparison to mean anything.
struct Expected {
  // The field name exactly as the rules key or the read call writes it, so names like "types[]",
  // "a.*.b", "app:name" or "request-quantity" appear unchanged.
  const char* name;
  // The rule text joined with "|". A rule list such as ['required', 'integer'] is expected as
  // "required|integer", and a field that is only read, never validated, has an empty string here.
  const char* rules;
  // Whether the analysis counts the field as required. In the branch case this is true only for
  // keys that every branch requires, so "required" in the rule text does not by itself make it
  // true.
  bool required;
  // The field type derived from the rules. The expectations pair numeric rules with "integer" and
  // image or file rules with "file". Rules naming no known type, such as "required|amount", give
  // "string".
  const char* type;
  // "validated" for fields taken from rules, and "inferred" for fields seen only through reads
  // such as get() or input().
  const char* source;
};

// Flattens each analysed field into one line, such as "title [required|string] required string
// validated", and keeps the vector's order. EXPECT_EQ then checks names, rules, flags, types and
// order together, and a failure prints both lists in readable form.
std::vector<std::string> described(const std::vector<BodyField>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) {
    // The brackets keep an empty rule text visible: a field that is only read comes out as
    // "run-backup [] optional string inferred".
    out.push_back(f.name + " [" + f.rules_raw + "] " + (f.required ? "required " : "optional ") +
                  f.field_type + " " + f.source);
  }
  return out;
}

// Builds the same layout for the expected side. Any change to the format must be made in both
// overloads, or every case fails.
std::vector<std::string> described(const std::vector<Expected>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) {
    // Wrapping the name in std::string makes the chain of + concatenate, because two const char*
    // operands cannot be added.
    out.push_back(std::string(f.name) + " [" + f.rules + "] " +
                  (f.required ? "required " : "optional ") + f.type + " " + f.source);
  }
  return out;
}

// Builds a POST route for a "Class@method" action and lets prepare_route resolve it against the
// context. It returns the body fields that record_body_fields finds. The path stays empty for
// controller actions and is only given for closures.
std::vector<BodyField> fields_of(AnalysisContext& context, const std::string& action,
                                 std::optional<std::string> path = std::nullopt) {
  // Method and URI are the same for every case; only the action, and for closures the path, change
  // what is analysed.
  ArtisanRoute route;
  route.method = "POST";
  route.uri = "shapes";
  route.action = action;
  // The path is taken by value, so it can be moved into the route.
  route.path = std::move(path);
  // A route that fails to prepare is reported below rather than compared, since there is nothing
  // to pass to record_body_fields.
  const auto prepared = prepare_route(context, route);
  if (!prepared) {
    // ADD_FAILURE is used because gtest's ASSERT macros only work in functions returning void. The
    // failure is non-fatal, so the remaining cases still run. A case expecting no fields, such as
    // LoopA@missing, still fails the test if its route cannot be prepared.
    ADD_FAILURE() << action << " is ignored";
    return {};
  }
  // The original route is passed again alongside the prepared result.
  return record_body_fields(context, *prepared, route);
}

// The PHP files of the shapes table, one small project; each names what it shows.
const std::pair<const char*, const char*> kClassShapeFiles[] = {
    // 1. Route methods that a trait (and a trait's own trait) or a parent class declares.
    {"app/Http/Controllers/AdminController.php",
     "<?php\nnamespace App\\Http\\Controllers;\n"
     "use App\\Http\\Controllers\\Admin\\AdminReportController;\n"
     "class AdminController extends Controller {\n"
     "    use AdminReportController, AdminUserController;\n}\n"},
    {"app/Http/Controllers/Admin/AdminReportController.php",
     "<?php\nnamespace App\\Http\\Controllers\\Admin;\nuse Illuminate\\Http\\Request;\n"
     "trait AdminReportController {\n    use ReportFilters;\n"
     "    public function updateReport(Request $request) {\n"
     "        $request->validate(['title' => 'required|string']);\n    }\n}\n"},
    {"app/Http/Controllers/Admin/ReportFilters.php",
     "<?php\nnamespace App\\Http\\Controllers\\Admin;\n"
     "trait ReportFilters {\n    use ReportFilters;\n"
     "    public function filterReports($request) { $request->validate(['from' => 'date']); "
     "}\n}\n"},
    {"app/Http/Controllers/AdminUserController.php",
     "<?php\nnamespace App\\Http\\Controllers;\n"
     "use App\\Http\\Requests\\Admin\\SaveUser as UserRequest;\n"
     "trait AdminUserController {\n"
     "    public function updateUser(UserRequest $request) { return $request->validated(); }\n}\n"},
    {"app/Http/Requests/Admin/SaveUser.php",
     "<?php\nnamespace App\\Http\\Requests\\Admin;\n"
     "class SaveUser extends FormRequest {\n"
     "    public function rules() { return ['email' => 'required|email']; }\n}\n"},
    {"app/Http/Controllers/Controller.php",
     "<?php\nnamespace App\\Http\\Controllers;\nabstract class Controller {}\n"},
    {"app/Http/Controllers/BaseApiController.php",
     "<?php\nnamespace App\\Http\\Controllers;\nuse Illuminate\\Http\\Request;\n"
     "abstract class BaseApiController extends Controller {\n"
     "    abstract protected function rules(): array;\n"
     "    public function store(Request $request) {\n"
     "        $this->validate($request, $this->rules());\n    }\n}\n"},
    {"app/Http/Controllers/ItemApiController.php",
     "<?php\nnamespace App\\Http\\Controllers;\n"
     "class ItemApiController extends BaseApiController {\n"
     "    protected function rules(): array { return ['sku' => 'required|string']; }\n}\n"},
    // Cycles: a trait that uses itself (above), classes that extend each other; and a chain of
    // parents longer than the lookup follows.
    {"app/Http/Controllers/LoopA.php",
     "<?php\nnamespace App\\Http\\Controllers;\nclass LoopA extends LoopB {}\n"},
    {"app/Http/Controllers/LoopB.php",
     "<?php\nnamespace App\\Http\\Controllers;\nclass LoopB extends LoopA {\n"
     "    use Looping;\n}\n"},
    {"app/Http/Controllers/Looping.php",
     "<?php\nnamespace App\\Http\\Controllers;\ntrait Looping { use Looping; }\n"},
    {"app/Http/Controllers/Deep0.php",
     "<?php\nnamespace App\\Http\\Controllers;\nclass Deep0 extends Deep1 {}\n"},
    {"app/Http/Controllers/Deep1.php",
     "<?php\nnamespace App\\Http\\Controllers;\nclass Deep1 extends Deep2 {\n"
     "    public function near($request) { $request->validate(['near' => 'string']); }\n}\n"},
    {"app/Http/Controllers/Deep2.php",
     "<?php\nnamespace App\\Http\\Controllers;\nclass Deep2 extends Deep3 {}\n"},
    {"app/Http/Controllers/Deep3.php",
     "<?php\nnamespace App\\Http\\Controllers;\nclass Deep3 extends Deep4 {}\n"},
    {"app/Http/Controllers/Deep4.php",
     "<?php\nnamespace App\\Http\\Controllers;\nclass Deep4 extends Deep5 {}\n"},
    {"app/Http/Controllers/Deep5.php",
     "<?php\nnamespace App\\Http\\Controllers;\nclass Deep5 extends Deep6 {}\n"},
    {"app/Http/Controllers/Deep6.php",
     "<?php\nnamespace App\\Http\\Controllers;\nclass Deep6 extends Deep7 {}\n"},
    {"app/Http/Controllers/Deep7.php",
     "<?php\nnamespace App\\Http\\Controllers;\nclass Deep7 extends Deep8 {}\n"},
    {"app/Http/Controllers/Deep8.php",
     "<?php\nnamespace App\\Http\\Controllers;\nclass Deep8 extends Deep9 {}\n"},
    {"app/Http/Controllers/Deep9.php",
     "<?php\nnamespace App\\Http\\Controllers;\nclass Deep9 {\n"
     "    public function far($request) { $request->validate(['far' => 'string']); }\n}\n"},
    // 2. Rules that another method returns.
    {"app/Http/Controllers/RulesController.php",
     "<?php\nnamespace App\\Http\\Controllers;\n"
     "use App\\Http\\Requests\\{UpdateItemRequest, PatchItemRequest, ReplaceItemRequest,"
     " PlusItemRequest, HelperRequest, MapRequest, KeyedRequest, BranchRequest};\n"
     "use App\\Models\\{Location, Tag, Place};\n"
     "use Illuminate\\Http\\Request;\n"
     "class RulesController extends Controller {\n"
     "    protected $rules = ['create' => ['title' => 'required'], 'update' => ['title' => "
     "'string']];\n"
     "    const RULES = ['store' => ['code' => 'required|integer']];\n"
     "    public function update(UpdateItemRequest $request) {}\n"
     "    public function patch(PatchItemRequest $request) {}\n"
     "    public function replace(ReplaceItemRequest $request) {}\n"
     "    public function plus(PlusItemRequest $request) {}\n"
     "    public function helpers(HelperRequest $request) {}\n"
     "    public function location(Request $request) {\n"
     "        Validator::make($request->all(), Location::getRules())->validate();\n    }\n"
     "    public function tag(Request $request) { $request->validate(Tag::rules()); }\n"
     "    public function place(Request $request) {\n"
     "        $this->validate($request, Place::$validationRules);\n    }\n"
     // 3. Rules maps: a property, a method and a constant.
     "    public function create(Request $request) {\n"
     "        $this->validate($request, $this->rules['create']);\n    }\n"
     "    public function edit(MapRequest $request) {}\n"
     "    public function keep(Request $request) { $request->validate(self::RULES['store']); }\n"
     "    public function keyed(KeyedRequest $request) {}\n"
     "    public function branches(BranchRequest $request) {}\n}\n"},
    {"app/Http/Requests/StoreItemRequest.php",
     "<?php\nnamespace App\\Http\\Requests;\nclass StoreItemRequest extends FormRequest {\n"
     "    public function rules(): array {\n"
     "        return ['name' => 'required|string', 'price' => 'required|numeric'];\n    }\n}\n"},
    {"app/Http/Requests/UpdateItemRequest.php",
     "<?php\nnamespace App\\Http\\Requests;\n"
     "class UpdateItemRequest extends StoreItemRequest {\n"
     "    public function rules(): array {\n"
     "        return array_merge(parent::rules(), [\n"
     "            'price' => 'nullable|numeric',\n            'id' => 'required|integer',\n"
     "        ]);\n    }\n}\n"},
    {"app/Http/Requests/PatchItemRequest.php",
     "<?php\nnamespace App\\Http\\Requests;\nclass PatchItemRequest extends StoreItemRequest {\n"
     "    public function rules(): array { return [...parent::rules(), 'note' => 'string']; "
     "}\n}\n"},
    {"app/Http/Requests/ReplaceItemRequest.php",
     "<?php\nnamespace App\\Http\\Requests;\n"
     "class ReplaceItemRequest extends StoreItemRequest {\n"
     "    public function rules(): array {\n        $rules = parent::rules();\n"
     "        $rules['id'] = 'required|integer';\n        return $rules;\n    }\n}\n"},
    {"app/Http/Requests/PlusItemRequest.php",
     "<?php\nnamespace App\\Http\\Requests;\nclass PlusItemRequest extends StoreItemRequest {\n"
     "    public function rules(): array { return ['price' => 'integer'] + parent::rules(); "
     "}\n}\n"},
    {"app/Http/Requests/HelperRequest.php",
     "<?php\nnamespace App\\Http\\Requests;\nclass HelperRequest extends FormRequest {\n"
     "    public function rules(): array {\n"
     "        return array_merge($this->base(), self::more(), static::most());\n    }\n"
     "    private function base(): array { return ['a' => 'required']; }\n"
     "    private static function more(): array { return ['b' => 'integer']; }\n"
     "    private static function most(): array { return ['c' => 'boolean']; }\n}\n"},
    {"app/Http/Requests/MapRequest.php",
     "<?php\nnamespace App\\Http\\Requests;\nclass MapRequest extends FormRequest {\n"
     "    public function rules(): array { return $this->all_rules()['update']; }\n"
     "    private function all_rules(): array {\n"
     "        return ['store' => ['x' => 'required'], 'update' => ['y' => 'nullable|date']];\n"
     "    }\n}\n"},
    // 4. Class constants as keys and as rule strings, through imports, interfaces and parents.
    {"app/Http/Requests/KeyedRequest.php",
     "<?php\nnamespace App\\Http\\Requests;\nuse App\\Support\\RequestAttribute;\n"
     "class KeyedRequest extends FormRequest {\n"
     "    const NAME = 'name';\n    private const NAME_RULE = 'required|string|max:40';\n"
     "    public function rules(): array {\n        return [\n"
     "            RequestAttribute::ALBUM_ID_ATTRIBUTE => ['required', 'integer'],\n"
     "            self::NAME => self::NAME_RULE,\n"
     "            RequestAttribute::TITLE => 'nullable|string',\n"
     "            RequestAttribute::SIZE => 'integer',\n"
     // 5. Keys with any character a form field name can hold.
     "            'app:name' => 'required', 'types[]' => 'array', '2fa_code' => 'digits:6',\n"
     "            'a-b' => 'string', 'a.*.b' => 'string',\n"
     "        ];\n    }\n}\n"},
    {"app/Support/RequestAttribute.php",
     "<?php\nnamespace App\\Support;\n"
     "class RequestAttribute extends BaseAttribute implements HasTitle {\n"
     "    public const ALBUM_ID_ATTRIBUTE = 'album_id';\n}\n"},
    {"app/Support/BaseAttribute.php",
     "<?php\nnamespace App\\Support;\nclass BaseAttribute { const SIZE = self::WIDTH; "
     "const WIDTH = \"size\"; }\n"},
    {"app/Support/HasTitle.php",
     "<?php\nnamespace App\\Support;\ninterface HasTitle { const TITLE = 'title'; }\n"},
    // 6. and 7. Branches of ?: and match, and an entry added under a condition.
    {"app/Http/Requests/BranchRequest.php",
     "<?php\nnamespace App\\Http\\Requests;\nclass BranchRequest extends FormRequest {\n"
     "    public function rules(): array {\n"
     "        $rules = $this->boolean('draft')\n"
     "            ? ['name' => 'required|string', 'kind' => 'required']\n"
     "            : ['name' => 'nullable|string', 'kind' => 'required', 'extra' => 'required'];\n"
     "        $rules = array_merge($rules, match ($this->type) {\n"
     "            'a' => ['mode' => 'required|in:a'],\n"
     "            default => ['mode' => 'required|in:b', 'level' => 'integer'],\n"
     "        });\n"
     "        if ($this->has('id')) {\n"
     "            $rules['id'] = 'required|integer';\n        }\n"
     "        return $rules;\n    }\n}\n"},
    // A model's rules property, read through a static rules method the project does not declare
    // (a package's trait does), its own static rules() and a `$validationRules` property.
    {"app/Models/Location.php",
     "<?php\nnamespace App\\Models;\nclass Location extends Model {\n"
     "    use ValidatingTrait;\n"
     "    public static $rules = ['lat' => 'required|numeric', 'lng' => 'required|numeric'];\n}\n"},
    {"app/Models/Tag.php",
     "<?php\nnamespace App\\Models;\nclass Tag extends Model {\n"
     "    public static function rules(): array { return ['label' => 'required|string']; }\n}\n"},
    // A route action in another letter case than its method, a key written
    // twice, reads named with "-", and a trait's method called in any case.
    {"app/Http/Controllers/AssetController.php",
     "<?php\nnamespace App\\Http\\Controllers;\nuse Illuminate\\Http\\Request;\n"
     "class AssetController extends Controller {\n"
     "    public function checkinByTag(Request $request) {\n"
     "        $request->validate([\n            'exchange_rate' => 'required',\n"
     "            'tag' => 'required|string',\n            'exchange_rate' => 'nullable|numeric',\n"
     "        ]);\n"
     "        $request->get('run-backup');\n        request()->input('request-quantity');\n"
     "    }\n}\n"},
    // Validation through the application's own wrappers: a function of an autoloaded helper
    // file, a method that calls it, and a static method of another class.
    {"app/helpers.php",
     "<?php\nuse Illuminate\\Support\\Facades\\Validator;\n"
     "if (!function_exists('customApiValidator')) {\n"
     "    function customApiValidator($data, $rules, $messages = []) {\n"
     "        $validator = Validator::make($data, $rules, $messages);\n"
     "        return $validator->fails() ? $validator->errors() : null;\n    }\n}\n"
     "function format_name($name, $rules) { return ucfirst($name); }\n"},
    {"app/Support/Validation.php",
     "<?php\nnamespace App\\Support;\nclass Validation {\n"
     "    public static function check(array $data, array $rules): array {\n"
     "        return validator($data, $rules)->validate();\n    }\n}\n"},
    {"app/Http/Controllers/WrapperController.php",
     "<?php\nnamespace App\\Http\\Controllers;\nuse App\\Support\\Validation;\n"
     "use Illuminate\\Http\\Request;\nclass WrapperController extends Controller {\n"
     "    public function store(Request $request) {\n"
     "        $error = CustomApiValidator($request->all(), [\n"
     "            'name' => 'required|string',\n            'qty' => 'integer',\n        ]);\n"
     "        format_name('x', ['not' => 'rules']);\n    }\n"
     "    public function update(Request $request) {\n"
     "        $rules = ['id' => 'required|integer'];\n"
     "        $this->validateApi($request, $rules);\n    }\n"
     "    public function check(Request $request) {\n"
     "        Validation::check($request->all(), array_merge(['a' => 'required'], "
     "['b' => 'string']));\n    }\n"
     "    protected function validateApi(Request $request, array $rules) {\n"
     "        return customApiValidator($request->all(), $rules);\n    }\n}\n"},
    {"app/Models/Place.php",
     "<?php\nnamespace App\\Models;\nclass Place extends Model {\n"
     "    public static $validationRules = ['city' => 'required'];\n}\n"},
};

// Writes every file of the shapes table into a fresh temporary project and points a context at it.
// It then checks the fields found for each action, in order. Finally it checks that no warning was
// raised.
TEST(AnalysisShapes, FieldsThatAnotherClassHolds) {
  testing::TempDir project;
  // Each table entry is a path relative to the project root and the PHP text to write there.
  for (const auto& [path, text] : kClassShapeFiles)
    testing::write_file(project.path() / path, text);
  std::vector<std::string> warnings;
  AnalysisContext context;
  context.project_path = project.path().string();
  // One PSR-4 prefix with a list of folders: a class such as App\Http\Requests\Admin\SaveUser is
  // looked for as app/Http/Requests/Admin/SaveUser.php.
  context.psr4 = {{"App\\", {"app/"}}};
  // Marks the helper file as autoloaded, so its functions, such as customApiValidator, can be
  // followed from WrapperController. Its format_name also takes a $rules parameter, yet the ['not'
  // => 'rules'] passed to it is expected to add no field.
  context.autoload_files = {"app/helpers.php"};
  // The context reports warnings into this local vector, which lives until the end of the test.
  // The cycles in the table must not add any: a trait using itself, and LoopA and LoopB extending
  // each other.
  context.warnings = &warnings;

  // Namespace prefix of the controllers; each action below is this prefix, the class name, "@" and
  // the method.
  const std::string c = "App\\Http\\Controllers\\";
  // Each case pairs an action with its expected fields. Worked examples: for update, the parent's
  // name and price come first, array_merge replaces price with "nullable|numeric" in place, and id
  // is appended. For plus, ['price' => 'integer'] + parent::rules() keeps the left price and drops
  // the parent's. For checkinbytag, the lower-case action still reaches checkinByTag, and
  // exchange_rate keeps its first position but takes the later rules.
  const struct {
    // Deep0@near reaches Deep1 one parent up. Deep0@far, whose method sits in Deep9 nine parents
    // up, is expected to give no fields.
    std::string action;
    // In the branch case, name is required only when draft is set, so it is not required and keeps
    // the first branch's "required|string". kind is required in both branches. extra and level
    // appear in one branch only. mode is required in both match arms and takes the first arm's
    // "required|in:a". id is added under an if, so it is never required.
    std::vector<Expected> fields;
  } cases[] = {
      {c + "AdminController@updateReport",
       {{"title", "required|string", true, "string", "validated"}}},
      {c + "AdminController@filterReports", {{"from", "date", false, "date", "validated"}}},
      // The trait's own file imports the request.
      {c + "AdminController@updateUser",
       {{"email", "required|email", true, "string", "validated"}}},
      // The parent's method reads the child's rules().
      {c + "ItemApiController@store", {{"sku", "required|string", true, "string", "validated"}}},
      {c + "LoopA@missing", {}},
      {c + "Deep0@near", {{"near", "string", false, "string", "validated"}}},
      // Past the depth the lookup follows.
      {c + "Deep0@far", {}},
      {c + "RulesController@update",
       {{"name", "required|string", true, "string", "validated"},
        {"price", "nullable|numeric", false, "integer", "validated"},
        {"id", "required|integer", true, "integer", "validated"}}},
      {c + "RulesController@patch",
       {{"name", "required|string", true, "string", "validated"},
        {"price", "required|numeric", true, "integer", "validated"},
        {"note", "string", false, "string", "validated"}}},
      {c + "RulesController@replace",
       {{"name", "required|string", true, "string", "validated"},
        {"price", "required|numeric", true, "integer", "validated"},
        {"id", "required|integer", true, "integer", "validated"}}},
      // `+` keeps the first array's value for a key.
      {c + "RulesController@plus",
       {{"price", "integer", false, "integer", "validated"},
        {"name", "required|string", true, "string", "validated"}}},
      {c + "RulesController@helpers",
       {{"a", "required", true, "string", "validated"},
        {"b", "integer", false, "integer", "validated"},
        {"c", "boolean", false, "boolean", "validated"}}},
      {c + "RulesController@location",
       {{"lat", "required|numeric", true, "integer", "validated"},
        {"lng", "required|numeric", true, "integer", "validated"}}},
      {c + "RulesController@tag", {{"label", "required|string", true, "string", "validated"}}},
      {c + "RulesController@place", {{"city", "required", true, "string", "validated"}}},
      {c + "RulesController@create", {{"title", "required", true, "string", "validated"}}},
      {c + "RulesController@edit", {{"y", "nullable|date", false, "date", "validated"}}},
      {c + "RulesController@keep", {{"code", "required|integer", true, "integer", "validated"}}},
      {c + "RulesController@keyed",
       {{"album_id", "required|integer", true, "integer", "validated"},
        {"name", "required|string|max:40", true, "string", "validated"},
        {"title", "nullable|string", false, "string", "validated"},
        {"size", "integer", false, "integer", "validated"},
        {"app:name", "required", true, "string", "validated"},
        {"types[]", "array", false, "array", "validated"},
        {"2fa_code", "digits:6", false, "string", "validated"},
        {"a-b", "string", false, "string", "validated"},
        {"a.*.b", "string", false, "string", "validated"}}},
      {c + "WrapperController@store",
       {{"name", "required|string", true, "string", "validated"},
        {"qty", "integer", false, "integer", "validated"}}},
      {c + "WrapperController@update", {{"id", "required|integer", true, "integer", "validated"}}},
      {c + "WrapperController@check",
       {{"a", "required", true, "string", "validated"},
        {"b", "string", false, "string", "validated"}}},
      {c + "AssetController@checkinbytag",
       {{"exchange_rate", "nullable|numeric", false, "integer", "validated"},
        {"tag", "required|string", true, "string", "validated"},
        {"request-quantity", "", false, "string", "inferred"},
        {"run-backup", "", false, "string", "inferred"}}},
      // Required only where every branch requires it; the first branch's text wins; an entry
      // added under a condition is never required.
      {c + "RulesController@branches",
       {{"name", "required|string", false, "string", "validated"},
        {"kind", "required", true, "string", "validated"},
        {"extra", "required", false, "string", "validated"},
        {"mode", "required|in:a", true, "string", "validated"},
        {"level", "integer", false, "integer", "validated"},
        {"id", "required|integer", false, "integer", "validated"}}},
  };
  // Every case runs against the same context in table order. EXPECT_EQ lets all cases report, and
  // the streamed action names the failing one. In the keyed case, RequestAttribute::SIZE resolves
  // through BaseAttribute's SIZE = self::WIDTH to "size", and RequestAttribute::TITLE comes from
  // the HasTitle interface.
  for (const auto& shape : cases) {
    EXPECT_EQ(described(fields_of(context, shape.action)), described(shape.fields)) << shape.action;
  }
  // Checked once after all cases, so a warning from any case fails the test without naming the
  // case that raised it.
  EXPECT_EQ(warnings, std::vector<std::string>{});
}

// Runs the same kind of check on a fixture project kept in the source tree, with autoload settings
// read from its composer.json and closure scanning on. It covers controller actions, a route
// closure, a trait method, an inherited method and validation through a helper file.
TEST(AnalysisShapes, EveryValidatedFieldWithItsOwnRules) {
  const auto project = testing::source_dir() / "tests/fixtures/shapes-app";
  std::vector<std::string> warnings;
  AnalysisContext context;
  context.project_path = project.string();
  // The composer text is read once, and both the PSR-4 map and the autoload file list come from
  // it. The fixture's own autoload settings therefore decide how classes and helpers are found.
  const std::string composer = testing::read_file(project / "composer.json");
  context.psr4 = read_psr4_map(composer);
  context.autoload_files = read_autoload_files(composer);
  // Enabled here, where one case is a route closure given by its file and line rather than by a
  // Class@method action.
  context.closure_scanning = true;
  context.warnings = &warnings;

  // Shared by ItemController@store and the closure at routes/web.php:6, so both handlers must give
  // the same five fields in the same order. Here "integer|boolean" is expected as integer, and the
  // unknown rule "amount" leaves sale_price a string.
  const std::vector<Expected> item_fields = {
      {"type", "required|string|in:product,service", true, "string", "validated"},
      {"name", "required|string", true, "string", "validated"},
      {"sale_price", "required|amount", true, "string", "validated"},
      {"category_id", "nullable|integer", false, "integer", "validated"},
      {"enabled", "integer|boolean", false, "integer", "validated"},
  };
  // Prefix for the ItemController cases, ending in "@" so only the method name follows.
  const std::string items = "App\\Http\\Controllers\\ItemController@";
  const struct {
    std::string action;
    // Written as "file:line", as in "routes/web.php:6"; std::nullopt for every controller action.
    std::optional<std::string> path;  // a closure's location
    // The update case keeps a Rule::in(...) call inside the rule text as written, and export's
    // "min:1" alone gives a string field.
    std::vector<Expected> fields;
  } cases[] = {
      {items + "store", std::nullopt, item_fields},
      {items + "settings", std::nullopt, {{"key", "required|string", true, "string", "validated"}}},
      {items + "import",
       std::nullopt,
       {{"import", "required|file|mimes:csv,xlsx", true, "file", "validated"},
        {"dry_run", "boolean", false, "boolean", "validated"}}},
      {items + "update",
       std::nullopt,
       {{"status", "required|Rule::in(['open', 'closed'])", true, "string", "validated"},
        {"name", "required|string", true, "string", "validated"}}},
      {items + "export",
       std::nullopt,
       {{"type", "in:csv", false, "string", "validated"},
        {"accounts", "min:1", false, "string", "validated"},
        {"start", "date", false, "date", "validated"}}},
      {items + "search",
       std::nullopt,
       {{"q", "required|string", true, "string", "validated"},
        {"page", "nullable|integer", false, "integer", "validated"}}},
      {"Closure", "routes/web.php:6", item_fields},
      // A route method of a trait, whose form request takes its parent's rules, a helper's and
      // constants' keys, then changes them.
      {"App\\Http\\Controllers\\AlbumController@updateCover",
       std::nullopt,
       {{"owner_id", "required|integer", true, "integer", "validated"},
        {"title", "sometimes|string|max:100", false, "string", "validated"},
        {"cover", "nullable|image", false, "file", "validated"},
        {"cover_caption", "required|string", false, "string", "validated"}}},
      {"App\\Http\\Controllers\\AlbumController@sort",
       std::nullopt,
       {{"order", "required|in:asc,desc", true, "string", "validated"}}},
      // A child controller routed to its parent's method, which reads a rules map and a model.
      {"App\\Http\\Controllers\\Api\\TagController@store",
       std::nullopt,
       {{"label", "required|string|max:60", true, "string", "validated"}}},
      {"App\\Http\\Controllers\\Api\\TagController@locate",
       std::nullopt,
       {{"lat", "required|numeric|between:-90,90", true, "integer", "validated"},
        {"lng", "required|numeric|between:-180,180", true, "integer", "validated"}}},
      // Validation through a function of the autoloaded helper file, and through a helper
      // method that calls it.
      {"App\\Http\\Controllers\\Api\\DeviceController@register",
       std::nullopt,
       {{"device_token", "required|string", true, "string", "validated"},
        {"platform", "required|in:ios,android", true, "string", "validated"}}},
      {"App\\Http\\Controllers\\Api\\DeviceController@rename",
       std::nullopt,
       {{"name", "required|string|max:40", true, "string", "validated"}}},
  };
  // Unlike fields_of, this loop uses ASSERT_TRUE. It stops the whole test at the first route that
  // does not prepare, before that result is dereferenced.
  for (const auto& c : cases) {
    ArtisanRoute route;
    route.method = "POST";
    route.uri = "shapes";
    route.action = c.action;
    // Copied rather than moved, as the cases array is const.
    route.path = c.path;
    const auto prepared = prepare_route(context, route);
    ASSERT_TRUE(prepared) << c.action;
    // The streamed action names the failing case. Later cases still run, since EXPECT_EQ does not
    // stop the test.
    EXPECT_EQ(described(record_body_fields(context, *prepared, route)), described(c.fields))
        << c.action;
  }
  // No case may raise a warning, including those whose rules are followed through parents, traits,
  // models and helper functions.
  EXPECT_EQ(warnings, std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane::scanner
