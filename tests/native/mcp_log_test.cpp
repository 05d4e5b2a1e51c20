// The MCP log writer and the text forms of its call lines.
#include <gtest/gtest.h>

#include <regex>

#include "mcp_server/mcp_log.hpp"
#include "mcp_server/unicode_text.hpp"
#include "test_support.hpp"

namespace corvane::testing {
namespace {

// The line is stamped with a bracketed UTC time to the millisecond, then the level and the [mcp]
// tag. The exact same bytes sent to standard error are appended after the file's earlier content
// rather than replacing it.
TEST(McpLog, WritesOneStampedLineToStandardErrorAndTheFile) {
  TempDir temp;
  const auto path = temp.path() / "corvane.log";
  write_file(path, "earlier\n");
  ::testing::internal::CaptureStderr();
  mcp::write_mcp_log_line(path, "INFO", "Server stopped");
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::regex line(
      R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] \[INFO\] \[mcp\] Server stopped\n)");
  EXPECT_TRUE(std::regex_match(err, line)) << err;
  EXPECT_EQ(read_file(path), "earlier\n" + err);
}

// The writer does not create a missing folder, yet the line still reaches standard error. The
// message's own newline is written as it is, not escaped.
TEST(McpLog, AMissingFolderLeavesTheLineOnStandardErrorOnly) {
  TempDir temp;
  const auto path = temp.path() / "missing" / "corvane.log";
  ::testing::internal::CaptureStderr();
  mcp::write_mcp_log_line(path, "ERROR", "first\nsecond");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("] [ERROR] [mcp] first\nsecond\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "missing"));
}

TEST(McpTextForms, DebugFormEscapesWhatCouldHideOrBreakALine) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {R"(C:\work\shop)", R"("C:\\work\\shop")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"tab\tline\ncr\rnul" + std::string(1, '\0'), R"("tab\tline\ncr\rnul\0")"},
      {"esc\x1b", R"("esc\u{1b}")"},
      {"it's", R"("it's")"},
      {"a b", R"("a b")"},
      {"nbsp\u00a0", R"("nbsp\u{a0}")"},
      {"zw\u200b", R"("zw\u{200b}")"},
      {"ls\u2028", R"("ls\u{2028}")"},
      {"e\u0301", R"("e\u{301}")"},
      {"\u00c4pfel \u2192", "\"\u00c4pfel \u2192\""},
  };
  for (const auto& [text, form] : cases) EXPECT_EQ(mcp::debug_text(text), form) << text;
  // An absent optional is written as None, and a present one as Some( ) around its quoted form.
  EXPECT_EQ(mcp::debug_optional(std::nullopt), "None");
  EXPECT_EQ(mcp::debug_optional(std::string("x")), R"(Some("x"))");
}

TEST(McpTextForms, ControlEscapesKeepEverythingElseAsItIs) {
  // Only control characters are escaped, so the newline becomes \n and the forged-looking text
  // after it stays on the same line.
  EXPECT_EQ(mcp::escape_control_chars("api/users\n[2026] [INFO] [mcp] forged"),
            R"(api/users\n[2026] [INFO] [mcp] forged)");
  EXPECT_EQ(mcp::escape_control_chars("GET\r\x7f\u2029"), R"(GET\r\u{7f}\u{2029})");
  EXPECT_EQ(mcp::escape_control_chars("caf\u00e9 \"q\" \\"), "caf\u00e9 \"q\" \\");
}

// The full case mappings change length where Unicode does: ß becomes SS, ſ becomes S, and a
// word-final sigma lowers to ς. `ascii_iequal` folds only ASCII letters and needs equal lengths.
TEST(McpTextForms, CaseMappingsAreFullUnicode) {
  EXPECT_EQ(mcp::to_lower_full("\u00c4RGER"), "\u00e4rger");
  EXPECT_EQ(mcp::to_lower_full("\u039f\u0394\u039f\u03a3"), "\u03bf\u03b4\u03bf\u03c2");
  EXPECT_EQ(mcp::to_upper_full("po\u017ft"), "POST");
  EXPECT_EQ(mcp::to_upper_full("stra\u00dfe"), "STRASSE");
  EXPECT_TRUE(corvane::ascii_iequal("GeT", "gEt"));
  EXPECT_FALSE(corvane::ascii_iequal("\u00e4", "\u00c4"));
  EXPECT_FALSE(corvane::ascii_iequal("GET ", "GET"));
}

}  // namespace
}  // namespace corvane::testing
