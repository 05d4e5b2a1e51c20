// The body of a send_request answer: text in its charset, and a body whose type is never text
// given as its type and size in place of its bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "../fixtures/mcp/recording_server.hpp"
#include "mcp_server/request/execute_request.hpp"
#include "mcp_server/request/response_body.hpp"

namespace corvane::testing {
namespace {

const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18);

TEST(McpAnsweredBody, TypesThatAreNeverTextAreDescribedAndTheRestDecoded) {
  struct Case {
    std::optional<std::string> content_type;
    std::string bytes;
    Json body;
    std::size_t size_bytes;
  };
  const std::string big(3000, '\x01');
  const Case cases[] = {
      {"image/png", kPng, "This response is not text (image/png, 18 B) and is not shown.", 18},
      {"Image/PNG; charset=utf-8", kPng,
       "This response is not text (image/png, 18 B) and is not shown.", 18},
      {"audio/mpeg", big, "This response is not text (audio/mpeg, 2.9 KB) and is not shown.", 3000},
      {"video/mp4", "ab", "This response is not text (video/mp4, 2 B) and is not shown.", 2},
      {"font/woff2", "ab", "This response is not text (font/woff2, 2 B) and is not shown.", 2},
      {" application/octet-stream ", "ab",
       "This response is not text (application/octet-stream, 2 B) and is not shown.", 2},
      // Text types, and types not known to be binary, are decoded as before.
      {"image/svg+xml", "<svg/>", "<svg/>", 6},
      {"application/json", R"({"a":1})", Json{{"a", 1}}, 7},
      // The size counts the bytes received, not the decoded text's: a replacement character
      // or a Latin-1 letter decoded to UTF-8 takes more bytes than came.
      {"text/plain", "a\xff", "a\xEF\xBF\xBD", 2},
      {"text/plain; charset=ISO-8859-1", "caf\xe9 cr\xe8me", "caf\xC3\xA9 cr\xC3\xA8me", 10},
      {"application/pdf", "%PDF", "%PDF", 4},
      {std::nullopt, "plain", "plain", 5},
  };
  for (const auto& c : cases) {
    const auto answered = mcp::answer_body(c.bytes, c.content_type);
    EXPECT_EQ(answered.body, c.body) << c.content_type.value_or("-");
    EXPECT_EQ(answered.size_bytes, c.size_bytes) << c.content_type.value_or("-");
    EXPECT_FALSE(answered.truncated) << c.content_type.value_or("-");
  }
}

TEST(McpAnsweredBody, ALongTextIsStillCutAtTheAnswerLimit) {
  const auto answered = mcp::answer_body(std::string(30000, 'a'), "text/plain");
  EXPECT_TRUE(answered.truncated);
  EXPECT_EQ(answered.size_bytes, 30000u);
  EXPECT_EQ(answered.body.get<std::string>().size(), mcp::kResponseBodyLimit);
}

TEST(McpAnsweredBody, AnImageAnswerCarriesItsTypeAndSizeInPlaceOfItsBytes) {
  RecordingServer server;
  const std::string image = kPng + std::string(40000, '\x9c');
  server.script([&](const httplib::Request&, httplib::Response& response) {
    response.set_content(image, "image/png");
  });
  // A client of the test's own, gone before the server, so no kept connection holds it up.
  mcp::HttpClient client(std::chrono::seconds(10));
  auto result = mcp::execute_request(&client, "GET", server.url("/logo.png"), std::nullopt, {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["body"], "This response is not text (image/png, 39.1 KB) and is not shown.");
  EXPECT_EQ((*result)["size_bytes"], image.size());
  EXPECT_EQ((*result)["truncated"], false);
}

}  // namespace
}  // namespace corvane::testing
