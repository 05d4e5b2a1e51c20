// Shared pieces of the analysis suites: readable records in failure messages, the fixture
// Laravel project, the fake programs on PATH and their argument log.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "commands/scanner/route_records.hpp"
#include "commands/scanner/rules.hpp"
#include "test_support.hpp"

namespace corvane::scanner {

inline void PrintTo(const RuleEntry& entry, std::ostream* out) {
  *out << "(" << entry.name << ", " << entry.rule_text << ")";
}

inline void PrintTo(const BodyField& field, std::ostream* out) {
  *out << "(" << field.name << ", " << field.field_type << ", "
       << (field.required ? "required" : "optional") << ", " << field.rules_raw << ", "
       << field.source << ")";
}

}  // namespace corvane::scanner

namespace corvane::testing {

inline std::filesystem::path fixture_project() {
  return source_dir() / "tests/fixtures/laravel-app";
}

inline std::filesystem::path fake_bin() {
  return source_dir() / "tests/fixtures/bin";
}

// A copy of the fixture project the test may change.
inline std::filesystem::path copy_fixture(const TempDir& temp, const std::string& name = "app") {
  const auto target = temp.path() / name;
  std::filesystem::copy(fixture_project(), target, std::filesystem::copy_options::recursive);
  return target;
}

// The fake programs first on PATH, their log in `log`, plus `extra` settings.
inline std::vector<std::pair<std::string, std::string>> fake_env(
    const std::filesystem::path& log, std::vector<std::pair<std::string, std::string>> extra = {}) {
  const char* path = std::getenv("PATH");
  extra.emplace_back("PATH", fake_bin().string() + ":" + (path ? path : ""));
  extra.emplace_back("CORVANE_FAKE_LOG", log.string());
  extra.emplace_back("CORVANE_FIXTURE_LOG", log.string());
  return extra;
}

// The lines the fake programs logged.
inline std::vector<std::string> logged_lines(const std::filesystem::path& log) {
  std::vector<std::string> lines;
  std::string text = read_file(log);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// One command through corvane-invoke with the given environment.
inline Json invoke_with(const std::string& command, const Json& args,
                        const std::vector<std::pair<std::string, std::string>>& env) {
  auto answers = run_invoke({Json{{"cmd", command}, {"args", args}}}, env);
  if (answers.size() != 1) {
    ADD_FAILURE() << "expected one answer, got " << answers.size();
    return Json();
  }
  return answers.front();
}

}  // namespace corvane::testing
