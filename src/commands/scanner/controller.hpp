// The body fields of a controller method: its form request, the validation written in its
// body, and the request fields it reads.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/scanner/php_methods.hpp"
#include "commands/scanner/psr4.hpp"
#include "commands/scanner/route_records.hpp"
#include "support/result.hpp"

namespace corvane::scanner {

// The fields of the form requests one scan has read, by file, so that a form request shared
// by several routes is read and cut up once.
using FormRequestCache = std::map<std::string, Result<std::vector<BodyField>>, std::less<>>;

// The class of `action` ("Class@method" or an invokable class) lies under a PSR-4 prefix.
bool is_project_class(std::string_view action, const Psr4Map& map);

// `controller_text` is the file's text when the caller has it; otherwise the file is found and
// read here. `index`, when given, holds the declarations of `controller_text`.
Result<std::vector<BodyField>> analyze_controller_method(
    std::string_view project_path, std::string_view action, const Psr4Map& map,
    std::optional<std::string_view> controller_text, FormRequestCache* form_requests = nullptr,
    const MethodIndex* index = nullptr);

// Whether a body's ->sometimes(...) calls count among its inline rules.
enum class SometimesCalls { Read, Ignored };

// Adds what a method or closure body validates inline (and, when asked, its ->sometimes(...)
// calls), then the request fields it reads; no name already present repeats.
void add_body_reads(std::vector<BodyField>& fields, std::string_view body,
                    SometimesCalls sometimes);

// Form-request fields of the class `short_name` as imported in `importing_text`; fails only
// when its file exists but cannot be read or its rules cannot be extracted.
Result<std::vector<BodyField>> form_request_fields(std::string_view importing_text,
                                                   std::string_view short_name, const Psr4Map& map,
                                                   std::string_view project_path,
                                                   FormRequestCache* cache = nullptr);

}  // namespace corvane::scanner
