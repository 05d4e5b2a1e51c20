// The analysis where what a class is comes from the classes around it: form requests known by
// what they extend, trait helpers and trait blocks, requests under any name, helper files that
// the autoloaded ones include, closures found by their own tokens; and every file it reads held
// to the project folder.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis_fixture.hpp"
#include "commands/scanner/helper_includes.hpp"
#include "commands/scanner/php_classes.hpp"
#include "commands/scanner/route_analysis.hpp"
#include "commands/scanner/validation_calls.hpp"

namespace corvane::scanner {
namespace {

namespace fs = std::filesystem;

// Renders each field as "name [rules] required|optional source", so that a mismatch prints one
// readable line per field, for example "volume_id [required|integer] required validated".
std::vector<std::string> field_lines(const std::vector<BodyField>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) {
    out.push_back(f.name + " [" + f.rules_raw + "] " + (f.required ? "required " : "optional ") +
                  f.source);
  }
  return out;
}

using FieldLines = std::vector<std::string>;

// One case of a table. The label names the shape in failure messages and is also used as the route
// URI. The action and path pick the route, and the fields are what it must yield.
struct HierarchyRoute {
  const char* label;
  std::string action;  // "Class@method", or "Closure" with `path`
  // Set only for closures, as "file:line".
  std::optional<std::string> path;
  // The expected output of field_lines, in order.
  FieldLines fields;
};

// Builds a POST route from a case and runs it through prepare_route and then record_body_fields,
// as a scan does.
std::vector<BodyField> route_fields(AnalysisContext& context, const HierarchyRoute& c) {
  ArtisanRoute route;
  route.method = "POST";
  route.uri = c.label;
  route.action = c.action;
  route.path = c.path;
  const auto prepared = prepare_route(context, route);
  if (!prepared) {
    // Every case here expects its route to be prepared, even the cases expecting no fields, so an
    // empty list must come from the analysis itself.
    ADD_FAILURE() << c.label << " is ignored";
    return {};
  }
  return record_body_fields(context, *prepared, route);
}

void set_up_context(AnalysisContext& context, const fs::path& project,
                    std::vector<std::string>& warnings,
                    std::vector<std::string> autoload_files = {}) {
  context.project_path = project.string();
  context.psr4 = {{"App\\", {"app/"}}};
  context.autoload_files = std::move(autoload_files);
  context.closure_scanning = true;
  context.warnings = &warnings;
}

// Pairs of project-relative path and file text, written by SourceShapes and by the helper file
// order test. The files come in groups, and the cases of SourceShapes pick out each group's shapes
// through the ReportController, WrapperController and closure routes.
const std::pair<const char*, const char*> kHierarchyFiles[] = {
    // Form requests known by what they extend, whatever their names.
    {"app/Http/Requests/Volume/DestroyVolumeFile.php", R"(<?php
namespace App\Http\Requests\Volume;
use Illuminate\Foundation\Http\FormRequest;
class DestroyVolumeFile extends FormRequest {
    public function rules() { return ['volume_id' => 'required|integer']; }
}
)"},
    {"app/Http/Requests/DestroyImage.php", R"(<?php
namespace App\Http\Requests;
use App\Http\Requests\Volume\DestroyVolumeFile;
class DestroyImage extends DestroyVolumeFile {}
)"},
    {"app/Ledger/LedgerBase.php", R"(<?php
namespace App\Ledger;
use Illuminate\Foundation\Http\FormRequest as Base;
abstract class LedgerBase extends Base {}
)"},
    {"app/Ledger/StoreEntry.php", R"(<?php
namespace App\Ledger;
class StoreEntry extends LedgerBase {
    public function rules() { return ['amount' => 'required|numeric', 'memo' => 'string']; }
}
)"},
    {"app/Ledger/CloseEntry.php", R"(<?php
namespace App\Ledger;
class CloseEntry extends StoreEntry {}
)"},
    // A package's base request: its name is what there is to go by.
    {"app/Http/Requests/ApiInput.php", R"(<?php
namespace App\Http\Requests;
use Vendor\Api\Http\ApiRequest;
class ApiInput extends ApiRequest {
    public function rules() { return ['token' => 'required']; }
}
)"},
    // Named like a request, extending none; a model with a rules() helper; a cycle.
    {"app/Http/Requests/OrphanRequest.php", R"(<?php
namespace App\Http\Requests;
class OrphanRequest {
    public function rules() { return ['orphan' => 'required']; }
}
)"},
    {"app/Models/Post.php", R"(<?php
namespace App\Models;
use Illuminate\Database\Eloquent\Model;
class Post extends Model {
    public static function rules() { return ['title' => 'required']; }
}
)"},
    {"app/Http/Requests/LoopOneRequest.php", R"(<?php
namespace App\Http\Requests;
class LoopOneRequest extends LoopTwoRequest {
    public function rules() { return ['loop' => 'required']; }
}
)"},
    {"app/Http/Requests/LoopTwoRequest.php", R"(<?php
namespace App\Http\Requests;
class LoopTwoRequest extends LoopOneRequest {}
)"},
    // Trait helpers of a form request, and a trait block that picks and renames.
    {"app/Http/Requests/Concerns/MoneyRules.php", R"(<?php
namespace App\Http\Requests\Concerns;
trait MoneyRules {
    protected function moneyRules(): array {
        return ['currency' => 'required|size:3', 'cents' => 'required|integer'];
    }
    public function rules() { return ['money_only' => 'string']; }
}
)"},
    {"app/Http/Requests/Concerns/AddressRules.php", R"(<?php
namespace App\Http\Requests\Concerns;
trait AddressRules {
    public function rules() { return ['street' => 'required']; }
}
)"},
    {"app/Http/Requests/StorePayment.php", R"(<?php
namespace App\Http\Requests;
use App\Http\Requests\Concerns\MoneyRules;
use Illuminate\Foundation\Http\FormRequest;
class StorePayment extends FormRequest {
    use MoneyRules;
    public function rules() { return [...$this->moneyRules(), 'payee' => 'required|string']; }
}
)"},
    {"app/Http/Requests/StoreInvoice.php", R"(<?php
namespace App\Http\Requests;
use App\Http\Requests\Concerns\{MoneyRules, AddressRules};
use Illuminate\Foundation\Http\FormRequest;
class StoreInvoice extends FormRequest {
    use MoneyRules, AddressRules {
        AddressRules::rules insteadof MoneyRules;
        MoneyRules::rules as protected moneyOnlyRules;
        moneyRules as private;
    }
}
)"},
    {"app/Http/Requests/StoreRefund.php", R"(<?php
namespace App\Http\Requests;
use App\Http\Requests\Concerns\{MoneyRules, AddressRules};
use Illuminate\Foundation\Http\FormRequest;
class StoreRefund extends FormRequest {
    use MoneyRules, AddressRules {
        MoneyRules::rules insteadof AddressRules;
        AddressRules::rules as addressRules;
    }
    public function rules() { return array_merge($this->addressRules(), ['reason' => 'required']); }
}
)"},
    // Route methods of traits that a trait block picks and renames.
    {"app/Http/Controllers/Concerns/ExportsCsv.php", R"(<?php
namespace App\Http\Controllers\Concerns;
trait ExportsCsv {
    public function export($request) { $request->validate(['csv_delimiter' => 'string']); }
}
)"},
    {"app/Http/Controllers/Concerns/ExportsPdf.php", R"(<?php
namespace App\Http\Controllers\Concerns;
trait ExportsPdf {
    public function export($request) { $request->validate(['pdf_paper' => 'string']); }
}
)"},
    {"app/Http/Controllers/ReportController.php", R"(<?php
namespace App\Http\Controllers;
use App\Http\Controllers\Concerns\ExportsCsv;
use App\Http\Controllers\Concerns\ExportsPdf;
use App\Http\Requests\DestroyImage;
use App\Ledger\CloseEntry;
use App\Http\Requests\{ApiInput, OrphanRequest, LoopOneRequest, StorePayment, StoreInvoice};
use App\Http\Requests\StoreRefund;
use App\Models\Post;
use Illuminate\Http\Request;
class ReportController {
    use ExportsCsv, ExportsPdf {
        ExportsPdf::export insteadof ExportsCsv;
        ExportsCsv::export as exportCsv;
    }
    public function destroyImage(DestroyImage $request) {}
    public function close(CloseEntry $request) {}
    public function api(ApiInput $request) {}
    public function orphan(OrphanRequest $request) {}
    public function post(Post $post) { $post->validate(['not_a_request' => 'x']); }
    public function loop(LoopOneRequest $request) {}
    public function payment(StorePayment $request) {}
    public function invoice(StoreInvoice $request) {}
    public function refund(StoreRefund $request) {}
    // Any name for the request.
    public function incoming(Request $incoming, Post $post) {
        $incoming->validate(['subject' => 'required|string']);
        $incoming->validateWithBag('bag', ['bagged' => 'integer']);
        $post->validate(['not_a_request' => 'x']);
        $incomingx->validate(['not_a_request' => 'x']);
    }
    public function union(Post|\Illuminate\Http\Request $in) { $in->validate(['either' => 'string']); }
    public function typed(StorePayment $payment) { $payment->validate(['extra' => 'boolean']); }
    public function wrapped(Request $r) { $this->check($r, ['wrapped' => 'required']); }
    protected function check(Request $input, array $rules) { return $input->validate($rules); }
}
)"},
    // Helper files that the autoloaded one includes, each holding a validation wrapper.
    {"bootstrap/includeHelpers.php", R"(<?php
foreach (glob(__DIR__ . '/helpers/*.php') as $file) {
    require_once $file;
}
require __DIR__ . '/../app/' . 'legacy.php';
include_once('more.php');
// require __DIR__ . '/commented.php';
require $unknown;
)"},
    {"bootstrap/helpers/money.php", R"(<?php
require_once __DIR__ . '/money.php';
function validate_money(array $data, array $rules) { return validator($data, $rules)->validate(); }
)"},
    {"bootstrap/helpers/text.php", R"(<?php
function validate_text($data, $rules) { return Validator::make($data, $rules)->validate(); }
)"},
    {"bootstrap/helpers/readme.txt", "function validate_never($data, $rules) {}"},
    {"app/legacy.php", R"(<?php
function legacy_check($rules) { request()->validate($rules); }
)"},
    {"bootstrap/more.php", R"(<?php
function more_check($rules) { request()->validate($rules); }
)"},
    {"bootstrap/commented.php", R"(<?php
function commented_check($rules) { request()->validate($rules); }
)"},
    {"app/Http/Controllers/WrapperController.php", R"(<?php
namespace App\Http\Controllers;
class WrapperController {
    public function store() {
        validate_money([], ['amount' => 'required']);
        validate_text([], ['body' => 'string']);
        legacy_check(['legacy' => 'string']);
        more_check(['more' => 'string']);
        commented_check(['commented' => 'string']);
    }
}
)"},
    // Closures found by their own tokens.
    {"routes/web.php", R"(<?php
use Illuminate\Http\Request;
use App\Http\Requests\DestroyImage;
Route::get('health', fn () => 'ok');
Route::post('contact', function (Request $request) {
    $request->validate(['message' => 'required', 'email' => 'required|email']);
});
Route::post('functions/{id}', function (Request $request, $id) {
    $request->validate(['function_name' => 'required']);
});
Route::post('arrow', fn (Request $r) => $r->validate(['arrowed' => 'required|string']));
Route::delete('images', fn (DestroyImage $image) => $image->validated());
)"},
};

// Writes every file of kHierarchyFiles into a fresh folder and compares each route's fields with
// its case. The warnings must stay empty, so no shape here may raise one, not even the cycle of
// parents.
TEST(AnalysisHierarchy, SourceShapes) {
  testing::TempDir project;
  for (const auto& [path, text] : kHierarchyFiles) testing::write_file(project.path() / path, text);
  std::vector<std::string> warnings;
  AnalysisContext context;
  // Only includeHelpers.php is autoloaded; the other helper files are reached through its
  // includes.
  set_up_context(context, project.path(), warnings, {"bootstrap/includeHelpers.php"});

  // The prefix of the ReportController actions; each case appends the method name.
  const std::string c = "App\\Http\\Controllers\\ReportController@";
  const HierarchyRoute cases[] = {
      {"two levels, no Request in the names",
       c + "destroyImage",
       std::nullopt,
       {"volume_id [required|integer] required validated"}},
      {"three levels through an aliased import, rules in the middle",
       c + "close",
       std::nullopt,
       {"amount [required|numeric] required validated", "memo [string] optional validated"}},
      {"a package's request at the end of the chain",
       c + "api",
       std::nullopt,
       {"token [required] required validated"}},
      {"named like a request but extending nothing", c + "orphan", std::nullopt, {}},
      {"a model with a rules() helper", c + "post", std::nullopt, {}},
      {"a cycle of parents", c + "loop", std::nullopt, {}},
      {"a trait helper spread into rules()",
       c + "payment",
       std::nullopt,
       {"currency [required|size:3] required validated",
        "cents [required|integer] required validated",
        "payee [required|string] required validated"}},
      {"rules() of the trait picked by insteadof",
       c + "invoice",
       std::nullopt,
       {"street [required] required validated"}},
      {"a trait's method renamed by as",
       c + "refund",
       std::nullopt,
       {"street [required] required validated", "reason [required] required validated"}},
      {"a route method picked by insteadof",
       c + "export",
       std::nullopt,
       {"pdf_paper [string] optional validated"}},
      {"a route method renamed by as",
       c + "exportCsv",
       std::nullopt,
       {"csv_delimiter [string] optional validated"}},
      {"a request under another name",
       c + "incoming",
       std::nullopt,
       {"subject [required|string] required validated", "bagged [integer] optional validated"}},
      {"a request in a union type",
       c + "union",
       std::nullopt,
       {"either [string] optional validated"}},
      {"a form request under another name",
       c + "typed",
       std::nullopt,
       {"currency [required|size:3] required validated",
        "cents [required|integer] required validated", "payee [required|string] required validated",
        "extra [boolean] optional validated"}},
      {"a wrapper method whose request has another name",
       c + "wrapped",
       std::nullopt,
       {"wrapped [required] required validated"}},
      {"wrappers of included helper files",
       "App\\Http\\Controllers\\WrapperController@store",
       std::nullopt,
       {"amount [required] required validated", "body [string] optional validated",
        "legacy [string] optional validated", "more [string] optional validated"}},
      {"an arrow function is a closure of its own", "Closure", "routes/web.php:4", {}},
      {"the closure after it",
       "Closure",
       "routes/web.php:5",
       {"message [required] required validated", "email [required|email] required validated"}},
      {"a URI holding \"function\"",
       "Closure",
       "routes/web.php:8",
       {"function_name [required] required validated"}},
      {"an arrow function that validates",
       "Closure",
       "routes/web.php:11",
       {"arrowed [required|string] required validated"}},
      {"an arrow function typed with a form request",
       "Closure",
       "routes/web.php:12",
       {"volume_id [required|integer] required validated"}},
  };
  // All cases share one context and one warnings list, and they run in table order.
  for (const auto& shape : cases) {
    EXPECT_EQ(field_lines(route_fields(context, shape)), shape.fields) << shape.label;
  }
  EXPECT_EQ(warnings, std::vector<std::string>{});
}

// Each helper file once, in the order PHP runs them, only inside the project.
TEST(HelperFilePaths, IncludedFilesInTheOrderPhpRunsThem) {
  testing::TempDir temp;
  // A folder whose name a glob pattern would read as one of its own.
  const fs::path project = temp.path() / "app [1]*";
  // The same files as SourceShapes, under the folder with the glob characters in its name.
  for (const auto& [path, text] : kHierarchyFiles) testing::write_file(project / path, text);
  std::vector<std::string> warnings;
  // With no PSR-4 roots given, only the helper files are looked up, by their paths.
  ProjectClasses classes({}, project.string(), &warnings);
  std::vector<std::string> shown;
  // The expected order is the autoloaded file, then the glob's two PHP files, then the legacy and
  // more includes in source order. money.php's include of itself adds nothing, readme.txt does not
  // match *.php, and the commented and $unknown requires are left out.
  for (const auto& path : helper_file_paths(classes, {"bootstrap/includeHelpers.php"})) {
    // The expected list holds project-relative paths, the form that shown gives here.
    shown.push_back(classes.folder().shown(path));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "bootstrap/includeHelpers.php", "bootstrap/helpers/money.php",
                       "bootstrap/helpers/text.php", "app/legacy.php", "bootstrap/more.php"}));
  EXPECT_EQ(warnings, std::vector<std::string>{});
}

// literal_path_value reads a PHP include argument made only of __DIR__, string literals, dots and
// parentheses, with __DIR__ taken as its second argument. Anything else gives nothing.
TEST(LiteralPathValue, DirAndLiteralsOnly) {
  const struct {
    const char* code;
    std::optional<std::string> value;
  } cases[] = {
      {"__DIR__ . '/helpers/a.php'", "/p/b/helpers/a.php"},
      {"(__DIR__.'/x') . \"/y.php\"", "/p/b/x/y.php"},
      {"'it\\'s.php'", "it's.php"},
      {"'a\\\\b.php'", "a\\b.php"},
      {"\"a\\$b.php\"", "a$b.php"},
      {"'a\\nb'", "a\\nb"},
      {"\"a\\nb\"", "a\nb"},
      {"\"$dir/a.php\"", std::nullopt},
      {"$file", std::nullopt},
      {"__DIR__ .", std::nullopt},
      {"__DIR__ __DIR__", std::nullopt},
      {"__DIRX__", std::nullopt},
      {"base_path('a.php')", std::nullopt},
      {"'open", std::nullopt},
      {"", std::nullopt},
      {"((((((((((((((((((('a'))))))))))))))))))", std::nullopt},
      {"(((('a'))))", "a"},
  };
  // Single quotes keep \n as two characters, while double quotes turn it into a line feed.
  // Interpolation, a variable, a dangling dot, two operands without a dot, an unknown constant, a
  // function call, an unclosed quote and the empty string all give nothing. So does the long run
  // of parentheses, while four levels are still read.
  for (const auto& c : cases) {
    EXPECT_EQ(literal_path_value(c.code, "/p/b"), c.value) << c.code;
  }
}

// True only when validate, validateWithBag or validated is called on a variable other than
// $request. Calls through $this, request() and a bare validate() are false, as is an arrow with no
// variable before it. A longer name such as $requestx is another variable.
TEST(ValidatesThroughAnotherVariable, OnlyCallsOnOtherVariablesCount) {
  const struct {
    const char* text;
    bool other;
  } cases[] = {
      {"$request->validate([]);", false},
      {"$this->validate($request, []); request()->validate([]);", false},
      {"validate($data, []);", false},
      {"$in->validate([]);", true},
      {"$in\n  ->  validateWithBag('b', []);", true},
      {"$request->validate([]); $r->validate([]);", true},
      {"$in->validated();", true},
      {"$requestx->validate([]);", true},
      {"->validate(", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validates_through_another_variable(c.text), c.other) << c.text;
  }
}

// Traits that use each other pair by pair (and rename the method looked for to itself): every
// class of the lookup visited once, where the depth bound alone would walk of the order of 2^8
// paths.
TEST(ProjectClasses, EachClassOnceOnALookupWhereTraitsUseOneAnother) {
  // Builds ten pairs of traits, TA and TB, in a ring: each trait uses both traits of the next pair
  // and renames the missing method to itself. A host class uses the first pair.
  testing::TempDir project;
  constexpr int kPairs = 10;
  for (int i = 0; i < kPairs; ++i) {
    // The modulo closes the ring: pair 9 uses pair 0.
    const int next = (i + 1) % kPairs;
    for (const char* side : {"A", "B"}) {
      // Doubled braces are the PHP text's own braces. For side B and i 3, this writes trait TB3,
      // which uses TA4 and TB4 and holds SIDE_B3.
      testing::write_file(project.path() / fmt::format("app/T{}{}.php", side, i),
                          fmt::format("<?php\nnamespace App;\ntrait T{0}{1} {{\n"
                                      "    use TA{2}, TB{2} {{ missing as missing; }}\n"
                                      "    const SIDE_{0}{1} = 'x';\n}}\n",
                                      side, i, next));
    }
  }
  testing::write_file(project.path() / "app/Host.php",
                      "<?php\nnamespace App;\nclass Host { use TA0, TB0; }\n");
  ProjectClasses classes({{"App\\", {"app/"}}}, project.path().string());
  // A method found nowhere makes the lookup walk every class within its reach.
  EXPECT_FALSE(classes.find_method("App\\Host", "missing"));
  // The host and the traits within the depth a lookup follows, each once.
  EXPECT_LE(classes.class_visits(), 1u + 2u * kClassHops);
  // class_visits adds up across lookups, so the constant lookup is measured from this count.
  const std::size_t after_methods = classes.class_visits();
  // A missing constant walks the same classes a second time, so it must be bounded just like the
  // method lookup.
  EXPECT_FALSE(classes.find_constant("App\\Host", "MISSING"));
  EXPECT_LE(classes.class_visits() - after_methods, 1u + 2u * kClassHops);
  // What lies within the depth is still found.
  EXPECT_TRUE(classes.find_constant("App\\Host", "SIDE_B3"));
}

// A hostile project: folders and links that lead out of it. What lies outside is never read,
// and each path is named by one warning.
TEST(AnalysisFolder, FilesOutsideTheProjectArePassedOverWithOneWarning) {
  // Lays out files outside the project, links and PSR-4 roots that reach them, and one link that
  // stays inside. Only that inside link may yield fields. Each outside path is warned of once,
  // even though every case runs twice.
  testing::TempDir temp;
  const fs::path outside = temp.path() / "outside";
  const fs::path project = temp.path() / "project";
  // A class in `space` whose store method validates one field named after its file, so any field
  // that appears would tell which outside file was read.
  const auto validating = [](const std::string& space, const std::string& head,
                             const std::string& field) {
    return "<?php\nnamespace " + space + ";\n" + head +
           " {\n    public function store($request) { $request->validate(['" + field +
           "' => 'required']); }\n}\n";
  };
  testing::write_file(outside / "LinkedController.php",
                      validating("App\\Http\\Controllers", "class LinkedController", "secret"));
  testing::write_file(outside / "folder/InFolder.php",
                      validating("App\\Http\\Controllers\\Linked", "class InFolder", "folder"));
  testing::write_file(outside / "ParentController.php",
                      validating("App\\Http\\Controllers", "class ParentController", "parent"));
  // Abs and Up are reached only through the PSR-4 roots set below.
  testing::write_file(outside / "abs/Thing.php", validating("Abs", "class Thing", "absolute"));
  testing::write_file(outside / "up/Thing.php", validating("Up", "class Thing", "climbing"));
  testing::write_file(outside / "LinkedRequest.php",
                      "<?php\nnamespace App\\Http\\Requests;\nclass LinkedRequest extends "
                      "FormRequest {\n    public function rules() { return ['request' => 'x']; "
                      "}\n}\n");
  // helpers.php is reached by a link in bootstrap, and included.php by a require whose path climbs
  // out.
  testing::write_file(outside / "helpers.php",
                      "<?php\nfunction outside_check($rules) { request()->validate($rules); }\n");
  testing::write_file(outside / "included.php",
                      "<?php\nfunction included_check($rules) { request()->validate($rules); }\n");

  const fs::path controllers = project / "app/Http/Controllers";
  testing::write_file(controllers / "Real.php",
                      validating("App\\Http\\Controllers", "class Real", "inside"));
  // The child lies inside the project, but its parent is the link to outside.
  testing::write_file(controllers / "ChildController.php",
                      "<?php\nnamespace App\\Http\\Controllers;\n"
                      "class ChildController extends ParentController {}\n");
  testing::write_file(controllers / "FormController.php",
                      "<?php\nnamespace App\\Http\\Controllers;\n"
                      "use App\\Http\\Requests\\LinkedRequest;\n"
                      "class FormController {\n"
                      "    public function store(LinkedRequest $request) {}\n"
                      "    public function helpers() {\n"
                      "        outside_check(['by_helper' => 'x']);\n"
                      "        included_check(['by_include' => 'x']);\n    }\n}\n");
  // From project/bootstrap, this __DIR__-relative path resolves to outside/included.php.
  testing::write_file(project / "bootstrap/includes.php",
                      "<?php\nrequire __DIR__ . '/../../outside/included.php';\n");
  // The Requests folder has no file written into it, so it must exist before the link is made
  // inside it.
  fs::create_directories(project / "app/Http/Requests");
  fs::create_directories(project / "bootstrap");
  // Links to a file and to a folder; the files behind them are never read, although their paths
  // lie inside the project.
  fs::create_symlink(outside / "LinkedController.php", controllers / "LinkedController.php");
  fs::create_symlink(outside / "folder", controllers / "Linked");
  fs::create_symlink(outside / "ParentController.php", controllers / "ParentController.php");
  fs::create_symlink(outside / "LinkedRequest.php",
                     project / "app/Http/Requests/LinkedRequest.php");
  fs::create_symlink(outside / "helpers.php", project / "bootstrap/helpers.php");
  // A link that stays inside the project is the project's own file.
  fs::create_symlink("Real.php", controllers / "Alias.php");

  std::vector<std::string> warnings;
  AnalysisContext context;
  // Both autoloaded helper files lead out, one through its link and one through its require.
  set_up_context(context, project, warnings, {"bootstrap/helpers.php", "bootstrap/includes.php"});
  // One root is absolute and outside the project, and the other is relative and climbs out with
  // "..".
  context.psr4["Abs\\"] = {(outside / "abs").string()};
  context.psr4["Up\\"] = {"../outside/up/"};

  const std::string c = "App\\Http\\Controllers\\";
  // Only the Alias case yields fields, taken from Real.php, the file it links to.
  const HierarchyRoute cases[] = {
      {"a controller file that links out", c + "LinkedController@store", std::nullopt, {}},
      {"a controller folder that links out", c + "Linked\\InFolder@store", std::nullopt, {}},
      {"a parent class reached through a link", c + "ChildController@store", std::nullopt, {}},
      {"an absolute PSR-4 folder", "Abs\\Thing@store", std::nullopt, {}},
      {"a PSR-4 folder that climbs out", "Up\\Thing@store", std::nullopt, {}},
      {"a form request that links out", c + "FormController@store", std::nullopt, {}},
      {"helper files that link or lead out", c + "FormController@helpers", std::nullopt, {}},
      {"a link inside the project",
       c + "Alias@store",
       std::nullopt,
       {"inside [required] required validated"}},
  };
  // The second round must add no warning, so each path is named once, however often it is met.
  for (int round = 0; round < 2; ++round) {
    for (const auto& shape : cases) {
      EXPECT_EQ(field_lines(route_fields(context, shape)), shape.fields) << shape.label;
    }
  }
  const std::string text = ": its real path lies outside the project folder";
  // Paths under the project folder are named relative to it, while the PSR-4 files and
  // included.php, whose paths lie outside from the start, are named in full.
  std::vector<std::string> expected = {
      "Skipped app/Http/Controllers/LinkedController.php" + text,
      "Skipped app/Http/Controllers/Linked/InFolder.php" + text,
      "Skipped app/Http/Controllers/ParentController.php" + text,
      "Skipped " + (outside / "abs/Thing.php").string() + text,
      "Skipped " + (outside / "up/Thing.php").string() + text,
      "Skipped app/Http/Requests/LinkedRequest.php" + text,
      "Skipped bootstrap/helpers.php" + text,
      "Skipped " + (outside / "included.php").string() + text,
  };
  // Sorting both lists makes the comparison ignore the order the warnings came in.
  std::sort(expected.begin(), expected.end());
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings, expected);
}

}  // namespace
}  // namespace corvane::scanner
