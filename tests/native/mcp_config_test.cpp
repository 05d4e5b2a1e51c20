// mcp_config.json: the stored bytes, the default on unreadable files, and reported syntax errors.
#include <gtest/gtest.h>

#include "app/mcp_config.hpp"
#include "test_support.hpp"

namespace corvane::testing {
namespace {

// file() names the config file inside the fixture's data_dir(), the place every read and write
// below is checked against.
class McpConfigFile : public IsolatedDataHome {
 protected:
  std::filesystem::path file() const { return data_dir() / "mcp_config.json"; }
};

// Keys come out sorted at every depth, so b,a and z,y become a,b and y,z, with two-space indents
// and no line feed after the closing brace.
TEST_F(McpConfigFile, WritesSortedTwoSpaceTextWithoutTrailingLineFeed) {
  ASSERT_TRUE(app::write_mcp_config(Json{{"port", 39821}}));
  EXPECT_EQ(read_file(file()), "{\n  \"port\": 39821\n}");
  ASSERT_TRUE(app::write_mcp_config(Json{{"b", 1}, {"a", Json{{"z", true}, {"y", nullptr}}}}));
  EXPECT_EQ(read_file(file()),
            "{\n  \"a\": {\n    \"y\": null,\n    \"z\": true\n  },\n  \"b\": 1\n}");
  EXPECT_EQ(*app::read_mcp_config(),
            parse_json(R"({"a": {"y": null, "z": true}, "b": 1})").value());
}

// A missing file reads as the default port 39821, and reading creates neither the file nor the
// data folder.
TEST_F(McpConfigFile, MissingFileAnswersTheDefaultAndWritesNothing) {
  EXPECT_EQ(*app::read_mcp_config(), parse_json(R"({"port": 39821})").value());
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(std::filesystem::exists(data_dir()));
}

TEST_F(McpConfigFile, UnreadableContentAnswersTheDefault) {
  // A byte that is not valid UTF-8 makes the content unreadable: the default is answered and the
  // file is left as it was.
  write_file(file(), "{\"port\": \xFF}");
  EXPECT_EQ(*app::read_mcp_config(), parse_json(R"({"port": 39821})").value());
  EXPECT_EQ(read_file(file()), "{\"port\": \xFF}");

  std::filesystem::remove(file());
  std::filesystem::create_directory(file());  // a folder cannot be read as a file
  EXPECT_EQ(*app::read_mcp_config(), parse_json(R"({"port": 39821})").value());
}

// The text null is valid JSON and comes back as it is, not swapped for the default; only text that
// fails to parse is an error, and its message gives the line and column.
TEST_F(McpConfigFile, NullIsAValueAndBrokenJsonIsAnError) {
  write_file(file(), "null");
  EXPECT_EQ(*app::read_mcp_config(), Json(nullptr));
  write_file(file(), "{\"port\": ");
  auto broken = app::read_mcp_config();
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("line 1, column"), std::string::npos) << broken.error();
}

// The shorter second write leaves none of the first file's longer text behind.
TEST_F(McpConfigFile, RewriteReplacesTheFileWhole) {
  ASSERT_TRUE(app::write_mcp_config(Json{{"port", 10000}, {"extra", std::string(100, 'x')}}));
  ASSERT_TRUE(app::write_mcp_config(Json{{"port", 2}}));
  EXPECT_EQ(read_file(file()), "{\n  \"port\": 2\n}");
  // No temporary file is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(data_dir())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace corvane::testing
