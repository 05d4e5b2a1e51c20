// The log file: the tail rule, reading limits, rotation at its boundary, and appends.
#include <gtest/gtest.h>

#include "commands/logging/log_file.hpp"
#include "test_support.hpp"

namespace corvane::testing {
namespace {

using logging::tail_from_line_start;

// Holds one row of the tail table: the input text, a byte limit and the exact tail expected.
struct TailCase {
  const char* label;
  std::string text;
  std::size_t limit;
  std::string expected;
};

class TailRule : public ::testing::TestWithParam<TailCase> {};

TEST_P(TailRule, CutsAtCharacterAndLineStart) {
  const auto& c = GetParam();
  EXPECT_EQ(tail_from_line_start(c.text, c.limit), c.expected) << c.label;
}

// The expected tails trace one rule. First cut at size minus limit, and keep the whole text when
// that is zero or less. Move the cut past any UTF-8 continuation bytes. Then start after the first
// line feed at or after the cut, unless that line feed is the last byte or there is none, in which
// case keep the text from the cut. Example: "aaaa\nbb\ncc\n" with limit 6 cuts at 5. The first
// line feed from there is at 7, so the tail is "cc\n".
INSTANTIATE_TEST_SUITE_P(
    Table, TailRule,
    ::testing::Values(
        TailCase{"limit covers the text", "ab\ncd\n", 6, "ab\ncd\n"},
        TailCase{"limit above the text", "ab\n", 100, "ab\n"},
        TailCase{"cut inside a line moves to the next line", "aaaa\nbb\ncc\n", 6, "cc\n"},
        TailCase{"cut at a line start still skips to the next line", "aaa\nbb\ncc", 5, "cc"},
        TailCase{"cut at a line feed starts after it", "aaa\nbbbb", 5, "bbbb"},
        TailCase{"last line longer than the limit starts mid-line", "x\nabcdefgh", 4, "efgh"},
        TailCase{"limit zero is empty", "abc\n", 0, ""},
        TailCase{"cut inside a multi-byte character moves to its end", "a\xC3\xA9\xC3\xA9", 3,
                 "\xC3\xA9"},
        TailCase{"character boundary before the line feed", "\xE2\x82\xAC\nz", 4, "z"},
        TailCase{"a final line feed is no line start", "abcdef\n", 1, "\n"},
        TailCase{"a last line longer than the limit keeps its end", "ab\ncdefgh\n", 4, "fgh\n"},
        TailCase{"an earlier line feed still cuts", "ab\ncd\nef\n", 7, "cd\nef\n"},
        TailCase{"one line only keeps its end", "abcdefgh\n", 5, "efgh\n"}),
    corvane::testing::CaseLabel());

// The log tests below all run under IsolatedDataHome, so each one sees its own data folder.
class LogFile : public IsolatedDataHome {};

TEST_F(LogFile, ReadWithoutLimitCutsAHundredThousandByteFileAtALineStart) {
  // Lines of 100 bytes; offset 100000 - 65536 = 34464 lies inside a line.
  std::string text;
  // 1000 lines of 100 bytes each make 100000 bytes. The letter changes per line, so a wrong offset
  // shows up in the content.
  for (int i = 0; i < 1000; ++i) text += std::string(99, 'a' + i % 26) + "\n";
  write_file(data_dir() / "corvane.log", text);
  auto tail = logging::read_logs(std::nullopt);
  ASSERT_TRUE(tail) << tail.error();
  // Offset 34464 lies in the line that spans 34400 to 34499, so the tail starts at the next line,
  // 34500, and holds 65500 bytes.
  EXPECT_EQ(*tail, text.substr(34500));
  EXPECT_LT(tail->size(), 65536u);
}

// With no limit given, the default of 65536 bytes from the previous test applies.
TEST_F(LogFile, ReadHonoursLimitAndRefusesInvalidUtf8) {
  write_file(data_dir() / "corvane.log", "one\ntwo\n");
  // Limit 0 gives an empty text. Limit 5 on the 8 bytes "one\ntwo\n" cuts at offset 3, which is
  // the line feed, so the tail is "two\n".
  EXPECT_EQ(*logging::read_logs(0), "");
  EXPECT_EQ(*logging::read_logs(5), "two\n");
  write_file(data_dir() / "corvane.log", "bad \xFF byte\n");
  auto broken = logging::read_logs(std::nullopt);
  ASSERT_FALSE(broken);
  // Only the prefix is checked, since rfind from position 0 matches only at the start. The reason
  // after the prefix may vary.
  EXPECT_EQ(broken.error().rfind("Failed to read log file: ", 0), 0u) << broken.error();
}

// 262144 bytes is the rotation limit. A file of exactly that size is left byte for byte unchanged.
TEST_F(LogFile, RotationLeavesTheLimitAndCutsOneByteMore) {
  const auto path = data_dir() / "corvane.log";
  const std::string exact = "x\n" + std::string(262144 - 2, 'y');
  write_file(path, exact);
  ASSERT_TRUE(logging::rotate_log());
  EXPECT_EQ(read_file(path), exact);

  // 262145 bytes: the cut point is offset 1, the first line feed at or after it is at 1.
  const std::string over = "x\n" + std::string(262145 - 4, 'y') + "\nz";
  write_file(path, over);
  ASSERT_TRUE(logging::rotate_log());
  // After rotation, "x\n" is gone and 262143 bytes remain.
  EXPECT_EQ(read_file(path), over.substr(2));
}

// The texts are made when a case runs: every process of the suite's executable registers the
// table, and half a megabyte per case would be copied at each start.
struct RotationCase {
  // log builds the file's content, and kept builds what must remain after rotation.
  const char* label;
  std::string (*log)();
  std::string (*kept)();
};

class Rotation : public IsolatedDataHome, public ::testing::WithParamInterface<RotationCase> {};

// A last line longer than the limit is cut mid-line rather than dropped. This follows the tail
// rule with a limit of 262144: a final line feed is no line start.
TEST_P(Rotation, NeverEmptiesALogThatHoldsText) {
  const auto& c = GetParam();
  const auto path = data_dir() / "corvane.log";
  write_file(path, c.log());
  ASSERT_TRUE(logging::rotate_log());
  const std::string kept = read_file(path);
  const std::string expected = c.kept();
  // Sizes are compared first, so a mismatch reports two numbers. EXPECT_TRUE on == avoids printing
  // half-megabyte strings.
  EXPECT_EQ(kept.size(), expected.size()) << c.label;
  EXPECT_TRUE(kept == expected) << c.label;
}

// 600000 bytes with no line feed, more than twice the rotation limit.
std::string giant() {
  return std::string(600000, 'g');
}

// Example for "lines after the giant one": 600006 bytes cut at 337862, inside the g's. The line
// feed at 600000 is not the last byte, so only "last\n" is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, Rotation,
    ::testing::Values(
        RotationCase{"a last line longer than the limit after earlier lines",
                     [] { return "first\nsecond\n" + giant() + "\n"; },
                     [] { return giant().substr(600000 - 262143) + "\n"; }},
        RotationCase{"one giant line keeps its last 256 KiB", [] { return giant() + "\n"; },
                     [] { return giant().substr(600000 - 262143) + "\n"; }},
        RotationCase{"one giant line without a final line feed", [] { return giant(); },
                     [] { return giant().substr(600000 - 262144); }},
        RotationCase{"lines after the giant one are kept whole",
                     [] { return giant() + "\nlast\n"; }, [] { return std::string("last\n"); }}),
    corvane::testing::CaseLabel());

// Rotating with no log present succeeds and must not create an empty file.
TEST_F(LogFile, RotationWithoutAFileCreatesNothing) {
  ASSERT_TRUE(logging::rotate_log());
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "corvane.log"));
}

// The data folder does not exist at the start. The first append creates it with owner-only access
// (0700). Each call adds one line feed at the end and keeps the inner ones.
TEST_F(LogFile, AppendCreatesTheFolderAndKeepsInnerLineFeeds) {
  ASSERT_FALSE(std::filesystem::exists(data_dir()));
  ASSERT_TRUE(logging::append_log("a\nb"));
  ASSERT_TRUE(logging::append_log("c"));
  EXPECT_EQ(read_file(data_dir() / "corvane.log"), "a\nb\nc\n");
  EXPECT_EQ(std::filesystem::status(data_dir()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

// An existing 0755 folder and 0644 log are tightened to 0700 and 0600. The old content stays in
// place, so appending never truncates the file.
TEST_F(LogFile, AppendTightensAFolderAndLogThatOthersCouldRead) {
  std::filesystem::create_directories(data_dir());
  write_file(data_dir() / "corvane.log", "old\n");
  std::filesystem::permissions(data_dir(), std::filesystem::perms(0755));
  std::filesystem::permissions(data_dir() / "corvane.log", std::filesystem::perms(0644));
  ASSERT_TRUE(logging::append_log("new"));
  EXPECT_EQ(std::filesystem::status(data_dir()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(data_dir() / "corvane.log").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(read_file(data_dir() / "corvane.log"), "old\nnew\n");
}

// With both variables unset, no data folder can be resolved. Every log command then fails with the
// same text instead of writing anywhere.
TEST_F(LogFile, UnresolvableFolderIsReportedByEveryCommand) {
  ScopedEnv no_home("HOME", std::nullopt);
  ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  const std::string expected = "Failed to get app data dir: unknown path";
  EXPECT_EQ(logging::append_log("x").error(), expected);
  EXPECT_EQ(logging::read_logs(std::nullopt).error(), expected);
  EXPECT_EQ(logging::rotate_log().error(), expected);
}

}  // namespace
}  // namespace corvane::testing
