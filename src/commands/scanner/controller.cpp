#include "commands/scanner/controller.hpp"

#include <fmt/format.h>

#include "commands/project/project_files.hpp"
#include "commands/scanner/body_fields.hpp"
#include "commands/scanner/form_request.hpp"
#include "commands/scanner/patterns.hpp"
#include "commands/scanner/php_methods.hpp"
#include "commands/scanner/php_text.hpp"
#include "commands/scanner/rules_sources.hpp"
#include "support/regex.hpp"

#include <algorithm>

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

// Classes a request type hint may name that are the framework's own, never a form request.
constexpr std::string_view kBaseRequests[] = {
    "Illuminate\\Http\\Request",
    "Illuminate\\Foundation\\Http\\FormRequest",
    "Symfony\\Component\\HttpFoundation\\Request",
};

bool named_like_request(std::string_view name) {
  const std::size_t slash = name.rfind('\\');
  return (slash == std::string_view::npos ? name : name.substr(slash + 1)).ends_with("Request");
}

// The classes a hint may name, in the order PHP would look: its import or the file's
// namespace, then the default requests namespace for an unimported form-request name.
std::vector<std::string> hinted_class_candidates(const PhpImports& imports,
                                                 std::string_view written) {
  const std::string imported = resolve_form_request_class(imports, written);
  const std::string in_namespace = resolve_class_name(imports, written);
  std::vector<std::string> candidates{in_namespace};
  if (imported != in_namespace && written.size() > 7 && named_like_request(written)) {
    candidates.push_back(imported);
  }
  return candidates;
}

// `class Name extends Parent`; group 1 is the parent as written.
const LazyRegex RE_CLASS_PARENT{"RE_CLASS_PARENT", R"(class\s+\w+\s+extends\s+([\w\\]+))"};

// How many parents up a form request's rules are looked for.
constexpr int kParentDepth = 3;

struct ClassFiles {
  const Psr4Map& map;
  std::string_view project_path;
  FormRequestCache& files;

  const HintedClassFile& read(const std::string& path, int depth = 0) {
    if (const auto found = files.find(path); found != files.end()) return found->second;
    return files.emplace(path, read_uncached(path, depth)).first->second;
  }

  HintedClassFile read_uncached(const std::string& path, int depth) {
    auto text = project::read_utf8_file(path);
    if (!text) {
      return {make_error(fmt::format("Failed to read FormRequest: {}", text.error())), false};
    }
    // The file is blanked, indexed and its imports read once for all three questions.
    const PhpSource source = prepare_php_source(*text);
    HintedClassFile file{extract_form_request_rules(source), declares_rules_method(source)};
    const auto parent = RE_CLASS_PARENT->find(source.code);
    file.extends_request = parent && named_like_request(parent->group(1));
    if (file.declares_rules || !parent || depth >= kParentDepth) return file;
    // A request that declares no rules of its own has those of the request it extends.
    const auto parent_path =
        class_to_php_path(resolve_class_name(source.imports, parent->group(1)), map, project_path);
    if (!parent_path || *parent_path == path) return file;
    const HintedClassFile& inherited = read(*parent_path, depth + 1);
    if (inherited.declares_rules && inherited.fields) {
      file.fields = inherited.fields;
      file.declares_rules = true;
    }
    return file;
  }
};

}  // namespace

void add_body_reads(std::vector<BodyField>& fields, std::string_view body,
                    SometimesCalls sometimes) {
  // Commented-out validation and reads are not the method's.
  const std::string code = blank_php_comments(body);
  std::vector<BodyField> inline_fields;
  std::set<std::string> inline_seen;
  const auto add_rules_at = [&](std::size_t at) {
    for (const auto& array : rules_arrays_at(code, at)) {
      dedupe_body_fields(inline_fields, inline_seen, build_body_fields(array));
    }
  };
  for (const LazyRegex* call : {&RE_VALIDATE_CALL, &RE_VALIDATE_HELPER}) {
    for (const auto& match : (*call)->find_all(code)) add_rules_at(match.end);
  }
  // The rules are the second argument of `Validator::make(` and `validator(`.
  for (const auto& match : RE_VALIDATOR_MAKE->find_all(code)) {
    const std::size_t first_end = find_item_end(code, match.end);
    if (first_end < code.size() && code[first_end] == ',') add_rules_at(first_end + 1);
  }
  if (sometimes == SometimesCalls::Read) {
    dedupe_body_fields(inline_fields, inline_seen, collect_conditional_fields(code, inline_fields));
  }
  std::set<std::string> seen = names_of(fields);
  dedupe_body_fields(fields, seen, std::move(inline_fields));

  std::vector<BodyField> inferred;
  for (auto& name : collect_request_reads(code)) {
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

Result<std::vector<BodyField>> hinted_form_request_fields(std::string_view parameters,
                                                          const PhpImports& imports,
                                                          const Psr4Map& map,
                                                          std::string_view project_path,
                                                          FormRequestCache* cache) {
  FormRequestCache own;
  ClassFiles files{map, project_path, cache ? *cache : own};
  for (const std::string_view written : parameter_class_names(parameters)) {
    for (const auto& candidate : hinted_class_candidates(imports, written)) {
      if (std::find(std::begin(kBaseRequests), std::end(kBaseRequests), candidate) !=
          std::end(kBaseRequests)) {
        break;
      }
      const auto path = class_to_php_path(candidate, map, project_path);
      if (!path) continue;
      const HintedClassFile& file = files.read(*path);
      // A class named otherwise is a form request when it extends a request and has rules: a
      // bound model with a rules() helper of its own is not one.
      if (named_like_request(written) || named_like_request(candidate) ||
          (file.declares_rules && file.extends_request)) {
        return file.fields;
      }
      // A class of the project that is no form request (a bound model, say).
      break;
    }
  }
  return std::vector<BodyField>();
}

Result<std::vector<BodyField>> analyze_controller_method(
    std::string_view project_path, std::string_view action, const Psr4Map& map,
    std::optional<std::string_view> controller_text, FormRequestCache* form_requests,
    const PhpSource* source) {
  const auto [class_name, method] = split_action(action);

  std::string read_text;
  if (!controller_text) {
    const auto path = class_to_php_path(class_name, map, project_path);
    if (!path) return make_error(fmt::format("Could not resolve path for {}", class_name));
    auto text = project::read_utf8_file(*path);
    if (!text) return make_error(fmt::format("Failed to read controller: {}", text.error()));
    read_text = std::move(text).value();
  }
  std::optional<PhpSource> prepared;
  if (!source) {
    prepared = prepare_php_source(controller_text ? *controller_text : read_text);
    source = &*prepared;
  }

  std::vector<BodyField> fields;
  // A method name is a word: "b@c" names no declaration.
  const auto declaration =
      is_word_name(method) ? find_method(source->methods, source->code, method) : std::nullopt;
  if (!declaration) return fields;
  auto from_request = hinted_form_request_fields(declaration->parameters, source->imports, map,
                                                 project_path, form_requests);
  if (!from_request) return from_request;
  fields = std::move(from_request).value();
  if (declaration->body) add_body_reads(fields, *declaration->body, SometimesCalls::Read);
  return fields;
}

}  // namespace corvane::scanner
