// Small shared pieces: the data folder rules, UTF-8 helpers, time stamps, the pool, files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "support/app_data_dir.hpp"
#include "support/ascii.hpp"
#include "support/base64.hpp"
#include "support/json.hpp"
#include "support/private_file.hpp"
#include "support/thread_pool.hpp"
#include "support/utc_time.hpp"
#include "support/utf8.hpp"
#include "test_support.hpp"

namespace corvane::testing {
namespace {

// One row of the precedence table: each of the three variables is set to its value, or unset when
// nullopt, and expected is the base folder the application identifier is appended to.
struct FolderCase {
  const char* label;
  std::optional<std::string> appdata, xdg, home;
  std::optional<std::string> expected;  // nullopt: "unknown path"
};

class DataFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DataFolder, FollowsThePrecedence) {
  const auto& c = GetParam();
  // The three ScopedEnv objects put back the earlier values when the test body ends, so a row's
  // variables reach neither the next row nor other suites.
  ScopedEnv appdata("APPDATA", c.appdata), xdg("XDG_DATA_HOME", c.xdg), home("HOME", c.home);
  auto dir = resolve_app_data_dir();
  if (!c.expected) {
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error(), "unknown path");
  } else {
    ASSERT_TRUE(dir);
    // A resolved folder is the expected base, a slash and kAppIdentifier; the "home last" row, for
    // instance, expects "/h/.local/share/" followed by the identifier.
    EXPECT_EQ(dir->string(), *c.expected + "/" + std::string(kAppIdentifier)) << c.label;
  }
}

// Rows follow the precedence. APPDATA wins even with all three set, and a relative XDG_DATA_HOME
// such as "rel" falls through to HOME. With none set the resolution fails. CaseLabel turns each
// label into the case's test name.
INSTANTIATE_TEST_SUITE_P(Table, DataFolder,
                         ::testing::Values(FolderCase{"appdata first", "/a", "/x", "/h", "/a"},
                                           FolderCase{"xdg next", std::nullopt, "/x", "/h", "/x"},
                                           FolderCase{"relative xdg ignored", std::nullopt, "rel",
                                                      "/h", "/h/.local/share"},
                                           FolderCase{"home last", std::nullopt, std::nullopt, "/h",
                                                      "/h/.local/share"},
                                           FolderCase{"nothing", std::nullopt, std::nullopt,
                                                      std::nullopt, std::nullopt}),
                         corvane::testing::CaseLabel());

TEST(Ascii, OnlyAsciiLettersChangeCaseAndOnlyBlanksAreTrimmed) {
  // Only ASCII letters change case; the trailing multi-byte sequence must come back byte for byte
  // in both directions.
  EXPECT_EQ(lower_ascii("Content-TYPE \xC3\x84"), "content-type \xC3\x84");
  // '@', '[', '`' and '{' sit just outside the ASCII letter ranges, so a range check off by one in
  // either direction would alter them.
  EXPECT_EQ(upper_ascii("Content-type@[`{ \xC3\xA4"), "CONTENT-TYPE@[`{ \xC3\xA4");
  const struct {
    std::string_view text, trimmed;
  } trims[] = {{" \t a b \r\n", "a b"}, {"\r\n", ""}, {"", ""}, {"\fx\f", "\fx\f"}};
  for (const auto& c : trims) EXPECT_EQ(trim_ascii_blank(c.text), c.trimmed) << c.text;
}

TEST(Utf8, LossyDecodingReplacesEachInvalidSequence) {
  EXPECT_EQ(decode_utf8_lossy("a\xFF"
                              "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(decode_utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");  // truncated sequence, one mark
  // Unlike the truncated sequence, these three bytes give three marks, so the decoder is expected
  // to refuse each of them on its own rather than as one sequence.
  EXPECT_EQ(decode_utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_TRUE(is_valid_utf8("\xE2\x82\xAC"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));  // overlong
}

// A string appended on its own must be the bytes the library writes for it, kept or escaped:
// every escape, every length of UTF-8 sequence, surrogate pairs, and each kind of invalid byte.
TEST(JsonString, AppendedStringsAreTheLibrarysBytes) {
  std::vector<std::string> texts = {
      "",
      "plain/text@here",
      "quote \" backslash \\ both \\\"",
      [] {
        // sizeof bytes - 1 keeps the embedded NUL and drops only the terminator; building the
        // string from the pointer alone would stop at the NUL.
        const char bytes[] = "nul \0 \x01\x1f\x7f \b\f\n\r\t";
        return std::string(bytes, sizeof bytes - 1);
      }(),
      "caf\u00e9 \u2028\u2029 \ufeff \U0001F600 \u4e2d \U0010FFFF \u0080 \u07ff \u0800",
      "cut \xe2\x82",
      "lone \xff\xfe bytes",
      "overlong \xc0\xaf and \xe0\x80\xaf",
      "surrogate \xed\xa0\x80 encoded",
      "past the range \xf4\x90\x80\x80",
      "continuation \x80 alone",
      "\xf0\x9f\x98",
  };
  // Random bytes, most of them ASCII, some of them pieces of valid and invalid sequences.
  std::mt19937 random(20261216);
  // Lone lead and continuation bytes sit beside complete sequences, so random joins produce valid
  // text as well as broken or cut sequences.
  const std::string pieces[] = {
      "a",    "\"",   "\\",   "\n", "\x01", "\x7f", "\xc3\xa9", "\xe2\x80\xa8", "\xf0\x9f\x98\x80",
      "\xc3", "\xa9", "\xff", " ",  "/"};
  // 3000 texts from a fixed seed, so every run checks the same strings and a failure can be
  // reproduced.
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    // The count is random() % 8, from 0 to 7 pieces, so some texts are empty.
    for (auto n = random() % 8; n > 0; --n) text += pieces[random() % std::size(pieces)];
    texts.push_back(text);
  }
  for (const auto& text : texts) {
    for (const NonAscii mode : {NonAscii::Kept, NonAscii::Escaped}) {
      // Starting from "[" checks that append_json_string appends to what the buffer holds instead
      // of replacing it.
      std::string out = "[";
      append_json_string(out, text, mode);
      // The reference is the library's serializer for a whole Json string, in compact layout and
      // the same non-ASCII mode, so both paths must agree byte for byte in both modes.
      EXPECT_EQ(out, "[" + dump_json(Json(text), JsonLayout::Compact, mode)) << text;
    }
  }
}

TEST(Base64, RoundTripsBytesAndRefusesWhatIsNotCanonical) {
  // Every byte value from 0 to 255 once, so the round trip covers NUL and all high bytes.
  const std::string all_bytes = [] {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
  }();
  // Lengths 0, 1, 2 and 3 cover each padding case: nothing, two '=', one '=' and none.
  for (const std::string& bytes :
       {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
        std::string("user:p\xC3\xA4ss"), all_bytes}) {
    // The failure message streams the size because the bytes themselves may not print.
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes) << bytes.size();
  }
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("user:pass"), "dXNlcjpwYXNz");
  // Refused: missing padding, extra padding, padding inside the text, a character outside the
  // alphabet, a blank, and a last character whose unused low bits are not zero, as they are in
  // "Zm8=".
  for (const char* broken : {"Zm8", "Zm8==", "Zm=8", "Zm8*", "Zm 8=", "Zm9=" /* stray bits */}) {
    EXPECT_FALSE(base64_decode(broken)) << broken;
  }
  // Line breaks of a key file are skipped only where the caller says so.
  EXPECT_EQ(base64_decode("Zm\n8=", " \n"), "fo");
  // Without the skip set, the same newline is an error.
  EXPECT_FALSE(base64_decode("Zm\n8="));
}

TEST(Utf8, TrimAndCountByCharacters) {
  // Trimming goes by characters: the multi-byte sequences at both ends are removed along with the
  // ASCII blanks, while the inner space stays.
  EXPECT_EQ(trim_unicode("\xE3\x80\x80 \t x y \r\n\xC2\xA0"), "x y");
  EXPECT_EQ(trim_unicode(" \n "), "");
  // first_chars counts characters, not bytes: two characters of this five-byte input are its first
  // four bytes.
  EXPECT_EQ(first_chars("\xC3\xA9\xC3\xA9z", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(first_chars("ab", 5), "ab");
}

TEST(UtcTime, FormatsMillisecondsAndZ) {
  const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000123));
  // The 123 milliseconds of the count appear as ".123", and the stamp ends in Z for UTC.
  EXPECT_EQ(format_utc_timestamp(when), "2023-11-14T22:13:20.123Z");
}

TEST(ThreadPool, HasAtLeastFourThreadsAndRunsBlockingTasksTogether) {
  // The pool is asked for one thread, yet the assertion below expects at least four.
  ThreadPool pool(1);
  EXPECT_GE(pool.size(), 4u);
  // Each task blocks until all four have started, which only four threads at once can do.
  std::mutex mutex;
  std::condition_variable all_started;
  int started = 0;
  std::atomic<int> together{0};
  for (int i = 0; i < 4; ++i) {
    pool.submit([&] {
      std::unique_lock lock(mutex);
      ++started;
      all_started.notify_all();
      // With a predicate, wait_for returns false when the 30 seconds run out, so together counts
      // only tasks that saw all four start. With fewer than four threads some task would time out,
      // and together would stay below 4.
      if (all_started.wait_for(lock, std::chrono::seconds(30), [&] { return started == 4; })) {
        ++together;
      }
    });
  }
  // wait_idle blocks until all four tasks have returned, after which together can be read.
  pool.wait_idle();
  EXPECT_EQ(together.load(), 4);
}

TEST(ThreadPool, InOrderRunsOneTaskAtATimeAsSubmittedAndFinishesThemAllBeforeItGoes) {
  std::vector<int> ran;
  std::atomic<int> running{0};
  bool overlapped = false;
  {
    ThreadPool pool(ThreadPool::InOrder{});
    EXPECT_EQ(pool.size(), 1u);
    for (int i = 0; i < 50; ++i) {
      pool.submit([&, i] {
        // running is above zero on entry only if another task is inside the body at the same
        // moment; once set, overlapped stays true.
        overlapped = overlapped || running.fetch_add(1) != 0;
        std::this_thread::yield();
        ran.push_back(i);
        running.fetch_sub(1);
      });
    }
  }
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  EXPECT_EQ(ran, expected);
  EXPECT_FALSE(overlapped);
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits. A failed stat is recorded as a test failure and returns 0 from the zeroed struct.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(PrivateFile, LooseModesAreTightenedEveryTime) {
  struct Case {
    const char* label;
    bool folder;  // the path is a folder, else a file
    mode_t before;
    std::function<Status(const std::filesystem::path&)> use;
    mode_t after;
  };
  // Folders must come out 0700 and files 0600. This holds whether they started open to the group
  // or to everyone, and whether the file is appended to or replaced whole.
  const Case cases[] = {
      {"data folder made by someone else", true, 0755, ensure_private_dir, 0700},
      {"data folder open to everyone", true, 0777, ensure_private_dir, 0700},
      {"log file appended to", false, 0644,
       [](const std::filesystem::path& p) { return append_to_file(p, "line\n"); }, 0600},
      {"log file readable by the group", false, 0640,
       [](const std::filesystem::path& p) { return append_to_file(p, "line\n"); }, 0600},
      {"file replaced whole", false, 0666,
       [](const std::filesystem::path& p) { return replace_file(p, "{}"); }, 0600},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir.path() / "item";
    if (c.folder) {
      std::filesystem::create_directory(path);
    } else {
      write_file(path, "old\n");
    }
    // chmod after creation sets the starting mode exactly, whatever the process umask is.
    ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    auto used = c.use(path);
    ASSERT_TRUE(used) << c.label << ": " << used.error();
    EXPECT_EQ(mode_of(path), c.after) << c.label;
  }
}

TEST(PrivateFile, ReplacedAndAppendedFilesAreOwnerOnly) {
  TempDir dir;
  const auto path = dir.path() / "f";
  ASSERT_TRUE(replace_file(path, "one"));
  ASSERT_TRUE(append_to_file(path, "two"));
  EXPECT_EQ(read_file(path), "onetwo");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace corvane::testing
