/*
 * Gathers the body fields of a controller action. The "Class@method" action is resolved to a class
 * file through ProjectReading and its method is looked up. The fields of a form request hinted
 * among the method's parameters come first; add_body_reads then adds inline validation,
 * ->sometimes fields and request reads. Form request files are judged and read once per scan in
 * reading.form_requests, keyed by path. When their rules test the HTTP method, each other method's
 * fields are read on first request and kept in by_method. Each entry point builds its own
 * ProjectReading when the caller passes none.
 */
#include "commands/scanner/controller.hpp"

#include <fmt/format.h>

#include "commands/project/project_files.hpp"
#include "commands/scanner/body_fields.hpp"
#include "commands/scanner/form_request.hpp"
#include "commands/scanner/patterns.hpp"
#include "commands/scanner/php_methods.hpp"
#include "commands/scanner/php_text.hpp"
#include "commands/scanner/request_classes.hpp"
#include "commands/scanner/rules_sources.hpp"
#include "support/ascii.hpp"
#include "support/regex.hpp"

#include <algorithm>

namespace corvane::scanner {

namespace {

struct ClassAndMethod {
  std::string_view class_name;
  std::string_view method;
};

// Without '@' the action names an invokable class: "App\Http\Foo" gives {"App\Http\Foo",
// "__invoke"}, and "Foo@store" gives {"Foo", "store"}; the split is at the first '@'.
ClassAndMethod split_action(std::string_view action) {
  const std::size_t at = action.find('@');
  if (at == std::string_view::npos) return {action, "__invoke"};
  return {action.substr(0, at), action.substr(at + 1)};
}

// A form request's fields read for the method `request` holds: once per scan, and once per
// method where its rules test the method.
Result<std::vector<BodyField>> read_form_request(ProjectReading& reading, const ClassFile& file,
                                                 std::string_view class_name,
                                                 RequestMethod& request) {
  return form_request_fields(&reading.classes, file, file.find_declared(class_name), &request,
                             &reading.wrappers);
}

const Result<std::vector<BodyField>>& fields_for_method(ProjectReading& reading,
                                                        HintedClassFile& hinted,
                                                        const std::string& path,
                                                        std::string_view class_name,
                                                        RequestMethod* request) {
  // When the rules never test the method, the one read serves every method.
  if (!hinted.method_tested) return hinted.fields;
  // Marks the caller's request so it knows the fields depend on its method.
  if (request) request->tested = true;
  // The first read was made for first_method, so it answers for that method and for a call with no
  // request.
  if (!request || request->method == hinted.first_method) return hinted.fields;
  auto found = hinted.by_method.find(request->method);
  if (found == hinted.by_method.end()) {
    // A separate RequestMethod carrying the same method keeps this cached read from touching the
    // caller's flags.
    RequestMethod own{request->method};
    found = hinted.by_method
                .emplace(request->method, read_form_request(reading, *reading.classes.file_at(path),
                                                            class_name, own))
                .first;
  }
  return found->second;
}

// The hinted class file at `path`, judged and, when it is a form request, cut up once per scan.
HintedClassFile& hinted_class_file(ProjectReading& reading, const std::string& path,
                                   std::string_view class_name, RequestMethod* request) {
  auto& cache = reading.form_requests;
  // Cached by path, so the first caller's request method becomes first_method for every later
  // route sharing the file.
  if (const auto found = cache.find(path); found != cache.end()) return found->second;
  HintedClassFile hinted{std::vector<BodyField>(), false, false, {}, {}};
  hinted.form_request = is_form_request(reading.classes, class_name);
  // A class that is not a form request is cached too, with empty fields, so later hints stop at it
  // without judging it again.
  if (!hinted.form_request) return cache.emplace(path, std::move(hinted)).first->second;
  const auto& file = reading.classes.file_at(path);
  if (!file) {
    // A file outside the project was warned about as it was passed over.
    if (!reading.classes.passed_over(path)) {
      hinted.fields = make_error(fmt::format("Failed to read FormRequest: {}", file.error()));
    }
    return cache.emplace(path, std::move(hinted)).first->second;
  }
  // Takes the caller's method, or an empty one when there is none; after the read, its tested flag
  // tells whether the rules depend on it.
  RequestMethod own{request ? request->method : std::string()};
  hinted.fields = read_form_request(reading, *file, class_name, own);
  hinted.method_tested = own.tested;
  hinted.first_method = own.method;
  return cache.emplace(path, std::move(hinted)).first->second;
}

}  // namespace

void add_body_reads(std::vector<BodyField>& fields, std::string_view body, SometimesCalls sometimes,
                    const RulesScope& scope, ValidationWrappers* wrappers,
                    const std::vector<std::string>& requests) {
  // Commented-out validation and reads are not the method's.
  const std::string code = blank_php_comments(body);
  // The second view also blanks strings, for searches that should see only code.
  const std::string bare = blank_php_strings_and_comments(body);
  add_body_reads(fields, PhpCode{code, bare}, sometimes, scope, wrappers, requests);
}

void add_body_reads(std::vector<BodyField>& fields, PhpCode body, SometimesCalls sometimes,
                    const RulesScope& scope, ValidationWrappers* wrappers,
                    const std::vector<std::string>& requests) {
  const std::string_view code = body.code;
  std::vector<BodyField> inline_fields;
  std::set<std::string> inline_seen;
  // Inline rules are gathered apart from `fields` first, so duplicates among several validation
  // calls collapse before they meet the existing names.
  const auto add_rules_at = [&](std::size_t at) {
    dedupe_body_fields(inline_fields, inline_seen, build_body_fields(rules_at(scope, body, at)));
  };
  // With `wrappers`, the application's own validation wrappers also yield rule positions; without
  // them, only the framework's calls do.
  for (const std::size_t at : wrappers ? wrappers->rules_positions(body, scope, requests)
                                       : framework_rules_positions(body, requests)) {
    add_rules_at(at);
  }
  if (sometimes == SometimesCalls::Read) {
    // Conditional fields leave out names the inline rules already gave.
    dedupe_body_fields(inline_fields, inline_seen, collect_conditional_fields(code, inline_fields));
  }
  // Names already in `fields`, such as a form request's, win over the same names validated inline.
  std::set<std::string> seen = names_of(fields);
  dedupe_body_fields(fields, seen, std::move(inline_fields));

  std::vector<BodyField> inferred;
  // Request reads come last and fill only names that no rule gave: with "email" from a form
  // request, reads of input('email') and input('page') add only "page" as inferred.
  for (auto& name : collect_request_reads(code)) {
    inferred.push_back(make_inferred_field(std::move(name)));
  }
  dedupe_body_fields(fields, seen, std::move(inferred));
}

bool is_project_class(std::string_view action, const Psr4Map& map) {
  const std::string_view class_name = action.substr(0, action.find('@'));
  for (const auto& [prefix, folder] : map) {
    // This is a plain prefix test on the text: the prefix "App\" matches
    // "App\Http\Controllers\UserController@store"; with no '@', the whole action is the class.
    if (class_name.starts_with(prefix)) return true;
  }
  return false;
}

Result<std::vector<BodyField>> hinted_form_request_fields(
    std::string_view parameters, const PhpImports& imports, const Psr4Map& map,
    std::string_view project_path, ProjectReading* reading, RequestMethod* request) {
  std::optional<ProjectReading> own;
  if (!reading) reading = &own.emplace(map, std::string(project_path));
  for (const std::string_view written : parameter_class_names(parameters)) {
    for (const auto& candidate : hinted_class_candidates(imports, written)) {
      // The framework's own request ends the candidates for this written name, and the search
      // moves on to the next parameter.
      if (is_framework_request(candidate)) break;
      const auto& path = reading->classes.path_of(candidate);
      // A candidate with no file in the project is skipped for the next one.
      if (!path) continue;
      // What it extends decides: a bound model with a rules() helper of its own is no form
      // request, a class of any name that extends one is.
      HintedClassFile& file = hinted_class_file(*reading, *path, candidate, request);
      // A class that resolves but is not a form request ends this parameter's candidates.
      if (!file.form_request) break;
      // The first form request found decides; later parameters are not read.
      return fields_for_method(*reading, file, *path, candidate, request);
    }
  }
  return std::vector<BodyField>();
}

Result<std::vector<BodyField>> analyze_controller_method(
    std::string_view project_path, std::string_view action, const Psr4Map& map,
    std::optional<std::string_view> controller_text, ProjectReading* reading,
    RequestMethod* request) {
  const auto [class_name, method] = split_action(action);
  std::optional<ProjectReading> own;
  if (!reading) reading = &own.emplace(map, std::string(project_path));

  std::optional<ClassFile> given;
  const ClassFile* file = nullptr;
  if (controller_text) {
    // The given text is parsed into a ClassFile held in `given` for this call.
    file = &given.emplace(prepare_class_file(std::string(*controller_text)));
  } else {
    const auto& path = reading->classes.path_of(class_name);
    if (!path) return make_error(fmt::format("Could not resolve path for {}", class_name));
    const auto& read = reading->classes.file_at(*path);
    if (!read) return make_error(fmt::format("Failed to read controller: {}", read.error()));
    file = &*read;
  }

  std::vector<BodyField> fields;
  // A method name is a word: "b@c" names no declaration.
  if (!is_word_name(method)) return fields;
  const PhpClass* declared = file->find_declared(class_name);
  std::optional<FoundMethod> found;
  // The class-aware lookup runs only when the file declares the named class.
  if (declared) found = reading->classes.find_method(ClassMember{file, declared}, method);
  // A file that declares the method outside the class it is named for.
  if (!found) {
    // Searches all methods of the file by name; the found member has no owning class.
    if (const auto anywhere = find_method(file->source.methods, file->source.code, method)) {
      found = FoundMethod{ClassMember{file, nullptr}, *anywhere};
    }
  }
  if (!found) return fields;
  const PhpSource& source = found->where.file->source;
  auto from_request = hinted_form_request_fields(found->source.parameters, source.imports, map,
                                                 project_path, reading, request);
  // A failed form-request read aborts the whole method's analysis and is passed back.
  if (!from_request) return from_request;
  fields = std::move(from_request).value();
  if (found->source.body) {
    RulesScope scope;
    scope.classes = &reading->classes;
    scope.imports = &source.imports;
    scope.self = found->where;
    // self_class is the owner's name where the method was found, such as a parent or trait, while
    // this_class stays the class the action named.
    scope.self_class = found->where.owner ? found->where.owner->name : std::string(class_name);
    scope.this_class = std::string(class_name);
    scope.request = request;
    scope.functions = &reading->wrappers;
    const PhpCode body = code_of(source, *found->source.body);
    std::vector<std::string> requests;
    // Request variables are looked up only when the body validates through another variable.
    if (validates_through_another_variable(body.bare)) {
      requests = request_variables(reading->classes, found->source.parameters, source.imports);
    }
    // Controller bodies count their ->sometimes calls, unlike closure bodies.
    add_body_reads(fields, body, SometimesCalls::Read, scope, &reading->wrappers, requests);
  }
  return fields;
}

}  // namespace corvane::scanner
