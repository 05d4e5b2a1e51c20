#include "commands/scanner/controller.hpp"

#include <fmt/format.h>

#include "commands/project/project_files.hpp"
#include "commands/scanner/body_fields.hpp"
#include "commands/scanner/form_request.hpp"
#include "commands/scanner/patterns.hpp"
#include "commands/scanner/php_methods.hpp"
#include "commands/scanner/php_text.hpp"
#include "support/regex.hpp"

namespace corvane::scanner {

namespace {

struct ClassAndMethod {
  std::string_view class_name;
  std::string_view method;
};

ClassAndMethod split_action(std::string_view action) {
  const std::size_t at = action.find('@');
  if (at == std::string_view::npos) return {action, "__invoke"};
  return {action.substr(0, at), action.substr(at + 1)};
}

std::string body_head_pattern(std::string_view method) {
  return fmt::format(R"(function\s+{}\s*\([^)]*\)\s*(?::\s*\w+)?\s*\{{)", quote_regex(method));
}

}  // namespace

void add_body_reads(std::vector<BodyField>& fields, std::string_view body,
                    SometimesCalls sometimes) {
  std::vector<BodyField> inline_fields;
  std::set<std::string> inline_seen;
  for (const LazyRegex* call : {&RE_VALIDATE_CALL, &RE_VALIDATE_HELPER}) {
    for (const auto& match : (*call)->find_all(body)) {
      dedupe_body_fields(inline_fields, inline_seen, build_body_fields(match.group(1)));
    }
  }
  for (const auto array : split_call_arguments(body)) {
    dedupe_body_fields(inline_fields, inline_seen, build_body_fields(array));
  }
  if (sometimes == SometimesCalls::Read) {
    dedupe_body_fields(inline_fields, inline_seen, collect_conditional_fields(body, inline_fields));
  }
  std::set<std::string> seen = names_of(fields);
  dedupe_body_fields(fields, seen, std::move(inline_fields));

  std::vector<BodyField> inferred;
  for (auto& name : collect_request_reads(body)) {
    inferred.push_back(make_inferred_field(std::move(name)));
  }
  dedupe_body_fields(fields, seen, std::move(inferred));
}

bool is_project_class(std::string_view action, const Psr4Map& map) {
  const std::string_view class_name = action.substr(0, action.find('@'));
  for (const auto& [prefix, folder] : map) {
    if (class_name.starts_with(prefix)) return true;
  }
  return false;
}

Result<std::vector<BodyField>> form_request_fields(std::string_view importing_text,
                                                   std::string_view short_name, const Psr4Map& map,
                                                   std::string_view project_path,
                                                   FormRequestCache* cache) {
  const std::string full_name = resolve_form_request_class(importing_text, short_name);
  const auto path = class_to_php_path(full_name, map, project_path);
  if (!path) return std::vector<BodyField>();
  if (cache) {
    if (const auto found = cache->find(*path); found != cache->end()) return found->second;
  }
  auto text = project::read_utf8_file(*path);
  auto fields = text ? extract_form_request_rules(*text)
                     : Result<std::vector<BodyField>>(
                           make_error(fmt::format("Failed to read FormRequest: {}", text.error())));
  if (cache) cache->emplace(*path, fields);
  return fields;
}

Result<std::vector<BodyField>> analyze_controller_method(
    std::string_view project_path, std::string_view action, const Psr4Map& map,
    std::optional<std::string_view> controller_text, FormRequestCache* form_requests,
    const MethodIndex* index) {
  const auto [class_name, method] = split_action(action);

  std::string read_text;
  if (!controller_text) {
    const auto path = class_to_php_path(class_name, map, project_path);
    if (!path) return make_error(fmt::format("Could not resolve path for {}", class_name));
    auto text = project::read_utf8_file(*path);
    if (!text) return make_error(fmt::format("Failed to read controller: {}", text.error()));
    read_text = std::move(text).value();
  }
  const std::string_view text = controller_text ? *controller_text : read_text;

  std::vector<BodyField> fields;
  const bool indexed = index && is_word_name(method);
  std::optional<std::string_view> hinted;
  if (indexed) {
    hinted = indexed_form_request_hint(*index, text, method);
  } else if (auto hint = compile_regex(fmt::format(
                 R"(function\s+{}\s*\([^)]*?(\w+Request)\s+\$\w+)", quote_regex(method)))) {
    if (const auto match = hint->find(text)) hinted = match->group(1);
  }
  if (hinted) {
    auto from_request = form_request_fields(text, *hinted, map, project_path, form_requests);
    if (!from_request) return from_request;
    fields = std::move(from_request).value();
  }

  std::optional<std::string_view> body;
  if (indexed) {
    body = indexed_method_body(*index, text, method);
  } else {
    auto head = compile_regex(body_head_pattern(method));
    if (!head) return Error{head.error()};
    body = method_body(*head, text);
  }
  if (!body) return fields;

  add_body_reads(fields, *body, SometimesCalls::Read);
  return fields;
}

}  // namespace corvane::scanner
