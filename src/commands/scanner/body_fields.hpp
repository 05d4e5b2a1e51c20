// Body fields from validation rules and request reads: type inference, the implied
// confirmation fields, conditional and inferred fields, and merging by name.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/scanner/route_records.hpp"
#include "commands/scanner/rules.hpp"

namespace corvane::scanner {

std::string infer_field_type(std::string_view rule_text);

// The "validated" fields of one rules array in text order, each followed by its "implied"
// confirmation fields.
std::vector<BodyField> build_body_fields(std::string_view rules_array_text);
// The same from entries already read; an optional entry's field is never required.
std::vector<BodyField> build_body_fields(std::vector<RuleEntry> entries);

// The "conditional" fields of the `->sometimes(...)` calls in `text`, leaving out the names
// that `fields` already holds.
std::vector<BodyField> collect_conditional_fields(std::string_view text,
                                                  const std::vector<BodyField>& fields);

BodyField make_inferred_field(std::string name);

// Appends each field of `new_fields` whose name `seen` lacks, recording the name.
void dedupe_body_fields(std::vector<BodyField>& list, std::set<std::string>& seen,
                        std::vector<BodyField> new_fields);

// The names of `fields`, as a seen-name set.
std::set<std::string> names_of(const std::vector<BodyField>& fields);

// The field names a body reads from the request: input, get, query, then both forms of
// only(...), in that order, each name once.
std::vector<std::string> collect_request_reads(std::string_view body);

}  // namespace corvane::scanner
