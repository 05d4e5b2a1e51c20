// The evaluator fixture project scanned whole, through the command a window runs: each route's
// fields against the expected scan, and the hostile routes given none, with one warning each,
// while every other route keeps its fields.
#include <gtest/gtest.h>

#include "analysis_fixture.hpp"

namespace corvane::testing {
namespace {

class EvaluatorApp : public IsolatedDataHome {
 protected:
  TempDir temp_;
};

TEST_F(EvaluatorApp, ScanGivesTheExpectedFields) {
  const auto project = temp_.path() / "evaluator-app";
  std::filesystem::copy(source_dir() / "tests/fixtures/evaluator-app", project,
                        std::filesystem::copy_options::recursive);
  const Json answer = invoke_with("scan_project", Json{{"projectPath", project.string()}},
                                  fake_env(temp_.path() / "calls.log"));
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  const Json expected =
      parse_json(read_file(source_dir() / "tests/fixtures/expected/evaluator-app-scan.json"))
          .value();
  EXPECT_EQ(answer["ok"], expected) << answer["ok"].dump(2);
}

}  // namespace
}  // namespace corvane::testing
