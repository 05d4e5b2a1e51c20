/*
 * Decides which parameters of a PHP declaration are typed as requests. `request_variables` splits
 * the list with `split_parameters`, takes each parameter's written types from
 * `parameter_class_names`, and judges each type with `hinted_kind`. Framework request classes are
 * matched by name, project classes by walking their parent chain in `is_form_request`, and any
 * other class by whether its last segment ends in "Request". `ProjectClasses` is taken non-const
 * because the walk asks it to find classes and paths.
 */
#include "commands/scanner/request_classes.hpp"

#include <algorithm>
#include <set>

#include "commands/scanner/form_request.hpp"
#include "commands/scanner/php_methods.hpp"
#include "commands/scanner/php_text.hpp"
#include "support/ascii.hpp"

namespace corvane::scanner {

namespace {

constexpr std::string_view kFormRequest = "Illuminate\\Foundation\\Http\\FormRequest";

constexpr std::string_view kFrameworkRequests[] = {
    "Illuminate\\Http\\Request",
    kFormRequest,
    "Symfony\\Component\\HttpFoundation\\Request",
};

bool named_like_request(std::string_view name) {
  // `rfind` gives npos when there is no backslash, and npos + 1 wraps to 0, so the whole name is
  // tested. Example: "App\Http\StoreRequest" tests "StoreRequest".
  return name.substr(name.rfind('\\') + 1).ends_with("Request");
}

// What a parameter's type names, for the first candidate that the framework names or the
// project holds.
enum class Hinted { Other, Request };

Hinted hinted_kind(ProjectClasses& classes, const PhpImports& imports, std::string_view written) {
  // `hinted_class_candidates` always puts at least one name first, so `front()` below has an
  // element. The first candidate that is a framework request or has a project path decides.
  const auto candidates = hinted_class_candidates(imports, written);
  for (const auto& candidate : candidates) {
    if (is_framework_request(candidate)) return Hinted::Request;
    if (!classes.path_of(candidate)) continue;
    return is_form_request(classes, candidate) ? Hinted::Request : Hinted::Other;
  }
  // A package's class: its name is all there is to go by.
  return named_like_request(candidates.front()) ? Hinted::Request : Hinted::Other;
}

}  // namespace

bool is_framework_request(std::string_view full_name) {
  while (full_name.starts_with('\\')) full_name.remove_prefix(1);
  return std::any_of(std::begin(kFrameworkRequests), std::end(kFrameworkRequests),
                     [&](std::string_view base) { return ascii_iequal(base, full_name); });
}

std::vector<std::string> hinted_class_candidates(const PhpImports& imports,
                                                 std::string_view written) {
  const std::string imported = resolve_form_request_class(imports, written);
  const std::string in_namespace = resolve_class_name(imports, written);
  std::vector<std::string> candidates{in_namespace};
  // The second candidate is added only when the two resolutions differ and the written name is
  // longer than the 7 bytes of "Request" and ends in it. So a bare "Request" gets one candidate
  // and "StoreRequest" may get two.
  if (imported != in_namespace && written.size() > 7 && named_like_request(written)) {
    candidates.push_back(imported);
  }
  return candidates;
}

bool is_form_request(ProjectClasses& classes, std::string_view class_name) {
  while (class_name.starts_with('\\')) class_name.remove_prefix(1);
  std::string name(class_name);
  std::set<std::string> seen;
  // A chain longer than a lookup follows, or one that comes back to a class, is no request.
  for (int hop = 0; hop <= kClassHops; ++hop) {
    if (ascii_iequal(name, kFormRequest)) return true;
    if (!seen.insert(lower_ascii(name)).second) return false;
    const auto found = classes.find_class(name);
    // A class the project cannot find is judged by name, so a package's base class ending in
    // "Request" counts.
    if (!found) return named_like_request(name);
    // A project class with no parent that is not the form request ends the chain as no request.
    if (found->owner->parent.empty()) return false;
    name = found->owner->parent;
  }
  return false;
}

std::vector<ParameterText> split_parameters(std::string_view parameters) {
  std::vector<ParameterText> split;
  std::size_t start = 0;
  // `find_item_end` gives where one parameter ends. The split goes on only while a comma ends the
  // item, and an empty list gives no items. Only the first `$` and its name bytes form the
  // variable. Example: "Foo $a = 1, $b" gives ("Foo $a = 1", "$a") and (" $b", "$b").
  while (start < parameters.size()) {
    const std::size_t end = find_item_end(parameters, start);
    const std::string_view parameter = parameters.substr(start, end - start);
    std::string_view variable;
    if (const std::size_t dollar = parameter.find('$'); dollar != std::string_view::npos) {
      std::size_t name_end = dollar + 1;
      while (name_end < parameter.size() && is_php_name_byte(parameter[name_end])) ++name_end;
      variable = parameter.substr(dollar, name_end - dollar);
    }
    split.push_back({parameter, variable});
    if (end >= parameters.size() || parameters[end] != ',') break;
    start = end + 1;
  }
  return split;
}

std::vector<std::string> request_variables(ProjectClasses& classes, std::string_view parameters,
                                           const PhpImports& imports) {
  std::vector<std::string> variables;
  for (const auto& [text, variable] : split_parameters(parameters)) {
    // `$request` is read as a request whatever its type; the others are judged by it.
    if (variable.size() < 2 || variable == "$request") continue;
    const auto types = parameter_class_names(text);
    if (std::any_of(types.begin(), types.end(), [&](std::string_view written) {
          return hinted_kind(classes, imports, written) == Hinted::Request;
        })) {
      variables.emplace_back(variable);
    }
  }
  return variables;
}

}  // namespace corvane::scanner
