/*
 * Carries out the test helpers: naming parameterised cases, temporary folders, environment swaps,
 * file helpers and a client for the corvane-invoke executable. ScopedEnv and IsolatedDataHome both
 * record a variable's value before changing it and restore it afterwards, keeping "unset" apart
 * from "empty". run_invoke turns requests into lines for run_invoke_lines. That function feeds
 * them to a fresh child process through a file and parses each printed line as one JSON answer.
 */
#include "test_support.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "support/app_data_dir.hpp"
#include "support/process.hpp"

namespace corvane::testing {

// Example: "  a--b " gives "a_b". Leading marks add nothing while name is empty, "--" becomes one
// underscore, and the trailing blank adds nothing because an underscore is written only before a
// following letter or digit. With no letters or digits the result is "unnamed".
std::string test_name_from_label(std::string_view label) {
  std::string name;
  bool gap = false;
  for (const char c : label) {
    // The cast keeps bytes above 127 from reaching isalnum as negative values, which it does not
    // accept.
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (gap && !name.empty()) name += '_';
      name += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name.empty() ? "unnamed" : name;
}

namespace {

std::optional<std::string> current_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  // nullopt unsets the variable instead of setting it empty.
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, so it works on the string's own writable
  // buffer.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner rights are added back to the top folder so a test that left it read-only can still be
  // removed. Errors go into ec, so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void IsolatedDataHome::SetUp() {
  for (const char* name : {"HOME", "XDG_DATA_HOME", "APPDATA"}) {
    // Saved before any change, so TearDown can return each variable to its earlier value or unset
    // state.
    saved_.emplace_back(name, current_env(name));
  }
  std::filesystem::create_directories(home());
  set_env("HOME", home().string());
  set_env("XDG_DATA_HOME", (temp_.path() / "data").string());
  set_env("APPDATA", std::nullopt);
}

void IsolatedDataHome::TearDown() {
  for (const auto& [name, value] : saved_) set_env(name, value);
}

std::filesystem::path IsolatedDataHome::data_dir() const {
  // The XDG_DATA_HOME set in SetUp plus the identifier, which resolution picks because APPDATA is
  // unset.
  return temp_.path() / "data" / std::string(kAppIdentifier);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_script(const std::filesystem::path& path, const std::string& body) {
  write_file(path, body);
  ::chmod(path.c_str(), 0755);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), previous_(current_env(name_)) {
  set_env(name_, value);
}

ScopedEnv::~ScopedEnv() {
  set_env(name_, previous_);
}

std::vector<Json> run_invoke(const std::vector<Json>& requests,
                             const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> lines;
  for (const auto& request : requests) lines.push_back(request.dump());
  return run_invoke_lines(lines, env);
}

std::vector<Json> run_invoke_lines(const std::vector<std::string>& lines,
                                   const std::vector<std::pair<std::string, std::string>>& env) {
  TempDir temp;
  std::string input;
  for (const auto& line : lines) input += line + "\n";
  write_file(temp.path() / "input.jsonl", input);
  ProcessSpec spec;
  spec.program = CORVANE_INVOKE_PATH;
  spec.stdin_file = temp.path() / "input.jsonl";
  spec.env = env;
  spec.deadline = std::chrono::seconds(120);
  ProcessResult result = run_process(spec);
  // A child that cannot be run records a failure and yields no answers, leaving the caller's own
  // checks to report the rest.
  if (!result) {
    ADD_FAILURE() << "corvane-invoke failed: " << result.error();
    return {};
  }
  const auto& output = result.value();
  // A failing exit is recorded, yet the printed lines are still parsed and returned.
  EXPECT_TRUE(output.succeeded()) << output.stderr_bytes;
  std::vector<Json> answers;
  std::istringstream lines(output.stdout_bytes);
  for (std::string line; std::getline(lines, line);) answers.push_back(parse_json(line).value());
  return answers;
}

Json invoke_one(const std::string& command, const Json& args) {
  auto answers = run_invoke({Json{{"cmd", command}, {"args", args}}});
  // Any count other than one records a failure and returns a null Json.
  if (answers.size() != 1) {
    ADD_FAILURE() << "expected one answer, got " << answers.size();
    return Json();
  }
  return answers.front();
}

std::filesystem::path source_dir() {
  return CORVANE_SOURCE_DIR;
}

}  // namespace corvane::testing
