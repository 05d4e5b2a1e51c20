// The fuzz target's deep and wide seeds, replayed: the analysis ends on each, the routes beside
// a text it gives up on keep their fields, and one it gives up on is warned about by name.
#include <gtest/gtest.h>

#include "../fuzz/route_analysis_input.hpp"
#include "analysis_fixture.hpp"

namespace corvane::fuzzing {
namespace {

std::vector<std::string> names(const std::vector<scanner::BodyField>& fields) {
  std::vector<std::string> out;
  for (const auto& field : fields) out.push_back(field.name);
  return out;
}

TEST(RouteAnalysisFuzzSeeds, EachSeedEndsAndLeavesTheOtherRoutesTheirFields) {
  for (const auto& [name, bytes] : fuzz_seeds()) {
    testing::TempDir folder;
    std::vector<std::string> warnings;
    const RouteFields fields = analyse_fuzz_input(bytes, folder.path(), warnings);
    ASSERT_EQ(fields.size(), std::size(kFuzzRoutes)) << name;
    EXPECT_EQ(names(fields[0]), std::vector<std::string>{"a"}) << name;
    EXPECT_EQ(names(fields[2]), std::vector<std::string>{"z"}) << name;
    for (const auto& warning : warnings) {
      EXPECT_NE(warning.find("Failed to parse validation for "), std::string::npos)
          << name << ": " << warning;
    }
    if (name == "nested-merges" || name == "nested-parentheses") {
      EXPECT_EQ(fields[1], std::vector<scanner::BodyField>{}) << name;
      EXPECT_FALSE(warnings.empty()) << name;
    }
    if (name == "long-sum") {
      EXPECT_EQ(names(fields[1]), std::vector<std::string>{"x"});
    }
    if (name != "open-brackets" && name != "closure-route-file") {
      EXPECT_EQ(names(fields[3]), std::vector<std::string>{"c"}) << name;
    }
  }
}

}  // namespace
}  // namespace corvane::fuzzing
