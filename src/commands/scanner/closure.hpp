// Route closures: their location as Artisan prints it, their text in the route file, and
// their body fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/scanner/controller.hpp"
#include "commands/scanner/psr4.hpp"
#include "commands/scanner/route_records.hpp"

namespace corvane::scanner {

struct ClosureLocation {
  std::string file;
  std::uint64_t line = 0;
};

struct ClosureSource {
  std::string signature;
  std::string body;
};

// "file:line", split at the last ":".
std::optional<ClosureLocation> parse_closure_location(std::string_view path);

// The lines of a file: split at line feeds, a carriage return before one dropped, no empty
// last line for a final line feed.
std::vector<std::string_view> split_source_lines(std::string_view text);

// A route file cut into its lines once, for the many closures one file holds: the lines joined
// again with bare line feeds, and where each starts.
struct SourceLines {
  std::string text;
  std::vector<std::size_t> starts;

  std::size_t count() const { return starts.size(); }
  // Lines `first` to `end` (exclusive, counted from 0), joined with line feeds.
  std::string_view span(std::size_t first, std::size_t end) const;
};

SourceLines index_source_lines(std::string_view text);

// The first closure from the start of `line` on, found in the code (never in a string or a
// comment): a `function`'s signature and braced body, or an arrow function's signature (`fn`
// up to its "=>") and its one expression.
std::optional<ClosureSource> extract_closure_body(std::string_view file_text, std::uint64_t line);
std::optional<ClosureSource> extract_closure_body(const SourceLines& lines, std::uint64_t line);

std::vector<BodyField> analyze_closure_body(std::string_view body, std::string_view signature,
                                            std::string_view route_file_text, const Psr4Map& map,
                                            std::string_view project_path,
                                            ProjectReading* reading = nullptr,
                                            const PhpImports* imports = nullptr,
                                            RequestMethod* request = nullptr);

}  // namespace corvane::scanner
