// Shared pieces of the native tests: isolated data folders, small file helpers, scripts on
// PATH, and a client for the corvane-invoke tool.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/json.hpp"

namespace corvane::testing {

// A case's label as a test name: letters and digits stay, every other run of characters becomes
// one underscore ("cut at a line feed" -> "cut_at_a_line_feed").
// Waits until a condition that another thread makes true holds; false when it never did.
template <class Condition>
bool eventually(Condition condition, std::chrono::seconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

std::string test_name_from_label(std::string_view label);

// Names each case of a parameterised table after its `label`, so that a failure says which.
struct CaseLabel {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return test_name_from_label(info.param.label);
  }
};

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// HOME and XDG_DATA_HOME point into a temporary folder; APPDATA is unset. Restored afterwards.
class IsolatedDataHome : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path data_dir() const;  // the application data folder
  std::filesystem::path home() const { return temp_.path() / "home"; }

 private:
  TempDir temp_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
// Writes an executable script (its first line names the interpreter).
void write_script(const std::filesystem::path& path, const std::string& body);

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Sends the requests to a fresh corvane-invoke (same environment as the test) and answers the
// lines it printed, in order.
std::vector<Json> run_invoke(const std::vector<Json>& requests,
                             const std::vector<std::pair<std::string, std::string>>& env = {});
// The same with the request lines as they stand, for lines that are not JSON.
std::vector<Json> run_invoke_lines(
    const std::vector<std::string>& lines,
    const std::vector<std::pair<std::string, std::string>>& env = {});
// One request, one answer.
Json invoke_one(const std::string& command, const Json& args = Json::object());

std::filesystem::path source_dir();

}  // namespace corvane::testing
