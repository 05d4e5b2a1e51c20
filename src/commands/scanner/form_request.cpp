/*
 * Reads a form request's fields from its rules() and withValidator() methods. What rules() returns
 * is evaluated through returned_rules in a RulesScope into validated and implied fields. The
 * ->sometimes calls in withValidator() then add conditional fields for names not already held. The
 * methods are looked up through ProjectClasses when it is given; otherwise only the file's own
 * declarations are searched.
 */
#include "commands/scanner/form_request.hpp"

#include <fmt/format.h>

#include "commands/scanner/body_fields.hpp"
#include "commands/scanner/php_methods.hpp"
#include "commands/scanner/php_text.hpp"
#include "commands/scanner/rules_sources.hpp"

namespace corvane::scanner {

namespace {

std::optional<FoundMethod> method_of(ProjectClasses* classes, const ClassFile& file,
                                     const PhpClass* declared, std::string_view name) {
  // Without `classes`, the search stays inside the declared class's body range, or covers the
  // whole file when no class is given.
  if (classes && declared) return classes->find_method(ClassMember{&file, declared}, name);
  const PhpSource& source = file.source;
  const auto found = declared ? find_method_within(source.methods, source.code, name,
                                                   declared->body_begin, declared->body_end)
                              : find_method(source.methods, source.code, name);
  if (!found) return std::nullopt;
  return FoundMethod{ClassMember{&file, declared}, *found};
}

}  // namespace

std::string resolve_form_request_class(const PhpImports& imports, std::string_view short_name) {
  // Only the first segment is checked against the imports: "Admin\StoreUser" resolves through an
  // import of "Admin", while an unimported "StoreUser" becomes "App\Http\Requests\StoreUser".
  const std::string_view first = short_name.substr(0, short_name.find('\\'));
  if (short_name.starts_with('\\') || imports.classes.contains(first)) {
    return resolve_class_name(imports, short_name);
  }
  return fmt::format("App\\Http\\Requests\\{}", short_name);
}

std::string resolve_form_request_class(std::string_view text, std::string_view short_name) {
  return resolve_form_request_class(read_php_imports(blank_php_comments(text)), short_name);
}

Result<std::vector<BodyField>> extract_form_request_rules(std::string_view text) {
  const ClassFile file = prepare_class_file(std::string(text));
  try {
    // Without ProjectClasses, only this file's declarations are read; rules nested too deep throw,
    // and the throw is turned into an error here.
    return form_request_fields(nullptr, file,
                               file.classes.empty() ? nullptr : &file.classes.front());
  } catch (const RulesTooDeep& deep) {
    return make_error(deep.what());
  }
}

std::vector<BodyField> form_request_fields(ProjectClasses* classes, const ClassFile& file,
                                           const PhpClass* declared, RequestMethod* request,
                                           HelperFunctions* functions) {
  std::vector<BodyField> fields;
  if (const auto rules = method_of(classes, file, declared, "rules"); rules && rules->source.body) {
    RulesScope scope;
    scope.classes = classes;
    scope.imports = &rules->where.file->source.imports;
    scope.self = rules->where;
    scope.request = request;
    scope.functions = functions;
    if (rules->where.owner) scope.self_class = rules->where.owner->name;
    if (declared) scope.this_class = declared->name;
    fields = build_body_fields(
        returned_rules(scope, code_of(rules->where.file->source, *rules->source.body)));
  }
  if (const auto hook = method_of(classes, file, declared, "withValidator");
      hook && hook->source.body) {
    // collect_conditional_fields already drops names in `fields`, so its results are appended
    // without a further duplicate check.
    auto conditional = collect_conditional_fields(*hook->source.body, fields);
    for (auto& field : conditional) fields.push_back(std::move(field));
  }
  return fields;
}

}  // namespace corvane::scanner
