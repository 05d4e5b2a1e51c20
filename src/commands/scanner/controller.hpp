// The body fields of a controller method: its form request, the validation written in its
// body, and the request fields it reads.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/scanner/php_classes.hpp"
#include "commands/scanner/php_imports.hpp"
#include "commands/scanner/php_methods.hpp"
#include "commands/scanner/psr4.hpp"
#include "commands/scanner/route_records.hpp"
#include "commands/scanner/rules_sources.hpp"
#include "commands/scanner/validation_calls.hpp"
#include "support/result.hpp"

namespace corvane::scanner {

// A class file that a type hint named, as one scan read it: whether it is a form request, and
// then its fields, or why they could not be had.
struct HintedClassFile {
  Result<std::vector<BodyField>> fields;
  bool form_request = false;
  // Its rules test the request's method: `fields` hold for `first_method` only, the other
  // methods' are read when asked for.
  bool method_tested = false;
  std::string first_method;
  std::map<std::string, Result<std::vector<BodyField>>, std::less<>> by_method;
};

// The files type hints have named in one scan, by path, so that a form request shared by
// several routes is cut up once.
using FormRequestCache = std::map<std::string, HintedClassFile, std::less<>>;

// What one scan has read of the project's PHP files: every class file once, the form requests
// among them, and the application's own validation wrappers. `helper_files` are the files that
// composer.json autoloads; a file passed over for lying outside the project folder is warned
// about in `warnings`.
struct ProjectReading {
  ProjectReading(Psr4Map map, std::string project_path, std::vector<std::string> helper_files = {},
                 std::vector<std::string>* warnings = nullptr)
      : classes(std::move(map), std::move(project_path), warnings),
        wrappers(classes, std::move(helper_files)) {}
  ProjectReading(const ProjectReading&) = delete;
  ProjectReading& operator=(const ProjectReading&) = delete;

  ProjectClasses classes;
  FormRequestCache form_requests;
  ValidationWrappers wrappers;
};

// The class of `action` ("Class@method" or an invokable class) lies under a PSR-4 prefix.
bool is_project_class(std::string_view action, const Psr4Map& map);

// `controller_text` is the file's text when the caller has it; otherwise the file is found and
// read through `reading` (one of this call's own without it). The method is looked for in the
// class, then in the traits it uses, then up the classes it extends.
// `request` is the method of the record the fields are read for (see RulesScope).
Result<std::vector<BodyField>> analyze_controller_method(
    std::string_view project_path, std::string_view action, const Psr4Map& map,
    std::optional<std::string_view> controller_text, ProjectReading* reading = nullptr,
    RequestMethod* request = nullptr);

// Whether a body's ->sometimes(...) calls count among its inline rules.
enum class SometimesCalls { Read, Ignored };

// Adds what a method or closure body validates inline (and, when asked, its ->sometimes(...)
// calls), then the request fields it reads; no name already present repeats. `scope` says what
// the names of the body stand for; with `wrappers`, the application's own validation wrappers
// count as validation calls. `requests` are the variables typed as a request (its parameters).
void add_body_reads(std::vector<BodyField>& fields, PhpCode body, SometimesCalls sometimes,
                    const RulesScope& scope, ValidationWrappers* wrappers = nullptr,
                    const std::vector<std::string>& requests = {});
// The same for a body's text as written.
void add_body_reads(std::vector<BodyField>& fields, std::string_view body, SometimesCalls sometimes,
                    const RulesScope& scope = {}, ValidationWrappers* wrappers = nullptr,
                    const std::vector<std::string>& requests = {});

// The fields of the form request among the classes that type `parameters`, named through
// `imports`: the first class whose file lies under the PSR-4 map and that extends a form
// request (`is_form_request`). The framework's own request gives none. Fails only when such a
// file exists inside the project but cannot be read.
Result<std::vector<BodyField>> hinted_form_request_fields(std::string_view parameters,
                                                          const PhpImports& imports,
                                                          const Psr4Map& map,
                                                          std::string_view project_path,
                                                          ProjectReading* reading = nullptr,
                                                          RequestMethod* request = nullptr);

}  // namespace corvane::scanner
