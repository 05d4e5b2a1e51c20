// The program's command line against its two argument definitions.
#include <gtest/gtest.h>

#include "shell/host/cli_parser.hpp"
#include "test_support.hpp"

namespace corvane::shell {
namespace {

// Each definition gives a long name, a short letter, whether the argument takes a value, and the
// value name shown in the error as '--path <path>'.
const std::vector<CliArgumentDef> kDefs = {
    {"sync", "s", false, "sync"},
    {"path", "p", true, "path"},
};

struct Case {
  const char* label;
  std::vector<std::string> args;
  // sync counts how often the flag appeared. path is the value that was finally kept, or nullopt.
  int sync;
  std::optional<std::string> path;
  const char* error;  // empty: the parse succeeds
};

class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, Parses) {
  const Case& c = GetParam();
  auto parsed = parse_command_line(kDefs, c.args);
  if (*c.error) {
    ASSERT_FALSE(parsed) << c.label;
    EXPECT_EQ(parsed.error(), c.error) << c.label;
    return;
  }
  ASSERT_TRUE(parsed) << c.label << ": " << parsed.error();
  EXPECT_EQ(parsed->occurrences("sync"), c.sync) << c.label;
  // find is dereferenced even when no path was given, so the parse holds an entry for every
  // defined argument, present or not.
  EXPECT_EQ(parsed->find("path")->value, c.path) << c.label;
}

// In a cluster such as -sp, sync is counted and path takes the next argument. A token starting
// with a dash is never taken as a value. A later path replaces an earlier one. Names are
// case-sensitive, and a flag given a value, inline or as the next token, is an error.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        Case{"nothing", {}, 0, std::nullopt, ""},
        Case{"long flag", {"--sync"}, 1, std::nullopt, ""},
        Case{"short flag", {"-s"}, 1, std::nullopt, ""},
        Case{"flag twice", {"-s", "--sync"}, 2, std::nullopt, ""},
        Case{"long path", {"--path", "/srv/app"}, 0, "/srv/app", ""},
        Case{"short path", {"-p", "/srv/app"}, 0, "/srv/app", ""},
        Case{"path with equals", {"--path=/srv/a b"}, 0, "/srv/a b", ""},
        Case{"short path joined", {"-p/srv/app"}, 0, "/srv/app", ""},
        Case{"sync and path", {"-s", "-p", "/srv/app"}, 1, "/srv/app", ""},
        Case{"clustered", {"-sp", "/srv/app"}, 1, "/srv/app", ""},
        Case{"last path wins", {"-p", "/a", "--path", "/b"}, 0, "/b", ""},
        Case{"sync takes no value",
             {"--sync", "word"},
             0,
             std::nullopt,
             "unexpected argument 'word' found"},
        Case{"sync with equals",
             {"--sync=yes"},
             0,
             std::nullopt,
             "unexpected value 'yes' for '--sync' found; no more were expected"},
        Case{"path without value",
             {"--path"},
             0,
             std::nullopt,
             "a value is required for '--path <path>' but none was supplied"},
        Case{"path followed by option",
             {"-p", "-s"},
             0,
             std::nullopt,
             "a value is required for '--path <path>' but none was supplied"},
        Case{"unknown long",
             {"--verbose"},
             0,
             std::nullopt,
             "unexpected argument '--verbose' found"},
        Case{"unknown short", {"-x"}, 0, std::nullopt, "unexpected argument '-x' found"},
        Case{"letter case counts",
             {"--Sync"},
             0,
             std::nullopt,
             "unexpected argument '--Sync' found"}),
    corvane::testing::CaseLabel());

// The JSON has one key per definition, in definition order. A flag's value is true when it
// occurred, and a value option gives its string or null.
TEST(CommandLineJson, GivesOccurrencesAndValues) {
  auto parsed = parse_command_line(kDefs, {"-s", "-p", "/srv/app"});
  ASSERT_TRUE(parsed);
  EXPECT_EQ(
      cli_matches_json(*parsed).dump(),
      R"({"sync":{"occurrences":1,"value":true},"path":{"occurrences":1,"value":"/srv/app"}})");
  auto empty = parse_command_line(kDefs, {});
  EXPECT_EQ(cli_matches_json(*empty).dump(),
            R"({"sync":{"occurrences":0,"value":false},"path":{"occurrences":0,"value":null}})");
}

}  // namespace
}  // namespace corvane::shell
