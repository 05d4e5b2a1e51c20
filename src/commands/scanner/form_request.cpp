#include "commands/scanner/form_request.hpp"

#include <fmt/format.h>

#include "commands/scanner/body_fields.hpp"
#include "commands/scanner/php_methods.hpp"
#include "commands/scanner/php_text.hpp"
#include "commands/scanner/rules_sources.hpp"

namespace corvane::scanner {

namespace {

// Each `return` of a body, as the position where its value begins.
std::vector<std::size_t> returned_values(std::string_view body) {
  std::vector<std::size_t> values;
  std::size_t from = 0;
  while ((from = body.find("return", from)) != std::string_view::npos) {
    const std::size_t end = from + 6;
    const bool word = (from == 0 || !is_php_name_byte(body[from - 1])) &&
                      (end >= body.size() || !is_php_name_byte(body[end]));
    if (word) values.push_back(end);
    from = end;
  }
  return values;
}

}  // namespace

std::string resolve_form_request_class(const PhpImports& imports, std::string_view short_name) {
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
  return extract_form_request_rules(prepare_php_source(text));
}

Result<std::vector<BodyField>> extract_form_request_rules(const PhpSource& source) {
  std::vector<BodyField> fields;
  if (const auto rules = find_method(source.methods, source.code, "rules"); rules && rules->body) {
    // Every value `rules()` may return counts, each array as it stands; what a later one adds
    // under a name already found is left out.
    std::set<std::string> seen;
    bool first = true;
    for (const std::size_t value : returned_values(*rules->body)) {
      for (const auto& array : rules_arrays_at(*rules->body, value)) {
        auto built = build_body_fields(array);
        if (first && !built.empty()) {
          fields = std::move(built);
          seen = names_of(fields);
          first = false;
        } else {
          dedupe_body_fields(fields, seen, std::move(built));
        }
      }
    }
  }
  if (const auto hook = find_method(source.methods, source.code, "withValidator");
      hook && hook->body) {
    auto conditional = collect_conditional_fields(*hook->body, fields);
    for (auto& field : conditional) fields.push_back(std::move(field));
  }
  return fields;
}

bool declares_rules_method(const PhpSource& source) {
  const auto rules = find_method(source.methods, source.code, "rules");
  return rules && rules->body;
}

}  // namespace corvane::scanner
