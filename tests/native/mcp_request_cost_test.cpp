// What one request to the endpoint may cost: the bounds that refuse a request before any of it
// is parsed (counted by the allocations the refusal makes), and the reader that builds the
// request's value, held to the library's reading of the same texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>

#include "../fixtures/mcp/running_server.hpp"
#include "mcp_server/endpoint.hpp"
#include "mcp_server/json_text.hpp"
#include "test_support.hpp"

namespace {
// Allocations made on this thread; a parse makes one or more for every array, object and long
// string it builds.
thread_local std::size_t allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
// The standard library's sorts take their buffers through the nothrow form and give them back
// through the plain delete above: both ends must be this file's, or the sanitizer's allocator
// sees a block freed that it never handed out.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}

namespace corvane::testing {
namespace {

constexpr const char* kCostSessionOpening =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
    R"("capabilities":{},"clientInfo":{"name":"cost-test","version":"1"}}})";

// Messages whose parse would build thousands of values each.
std::string batch_of(std::size_t messages, std::size_t objects_each) {
  std::string params = "[";
  for (std::size_t i = 0; i < objects_each; ++i) params += i ? ",{}" : "{}";
  params += "]";
  std::string batch = "[";
  for (std::size_t i = 0; i < messages; ++i) {
    if (i > 0) batch += ',';
    batch += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
             R"(,"method":"ping","params":{"x":)" + params + "}}";
  }
  return batch + "]";
}

class McpRequestCost : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto opened = endpoint_.post(std::nullopt, "application/json", kCostSessionOpening);
    ASSERT_EQ(opened.status, 200) << opened.body;
    session_ = opened.headers.front().second;
  }
  // The answer, and the allocations made while the endpoint answered.
  std::pair<mcp::HttpAnswer, std::size_t> post(const std::string& body) {
    const std::size_t before = allocations;
    auto answer = endpoint_.post(session_, "application/json", body);
    return {std::move(answer), allocations - before};
  }

  TempDir temp_;
  mcp::McpEndpoint endpoint_{
      mcp::make_mcp_handler(temp_.path() / "corvane.db", temp_.path() / "corvane.log")};
  std::string session_;
};

TEST_F(McpRequestCost, ABatchPastTheBoundIsRefusedBeforeAnyOfItIsParsed) {
  const std::size_t cap = mcp::McpEndpoint::kMaxBatchItems;
  const auto [refused, spent] = post(batch_of(cap + 1, 1000));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(parse_json(refused.body).value()["error"]["message"],
            "Invalid Request: a batch may hold at most " + std::to_string(cap) + " messages");
  // The 51,000 objects were never built: what was allocated is the answer's own.
  EXPECT_LT(spent, 100u);

  // At the bound, with as much in it, the batch is parsed and answered.
  const auto [answered, parsed] = post(batch_of(cap, 1000));
  EXPECT_EQ(answered.status, 200);
  EXPECT_EQ(parse_json(answered.body).value().size(), cap);
  EXPECT_GT(parsed, cap * 1000);
}

TEST_F(McpRequestCost, ARequestOfTooManyTokensIsRefusedBeforeItIsParsed) {
  const std::size_t cap = mcp::McpEndpoint::kMaxRequestTokens;
  // A message of 11 tokens, and a params array of one token per empty object.
  const auto message = [](std::size_t objects) { return batch_of(1, objects).substr(1); };
  const std::string over = message(cap);
  const auto [refused, spent] = post(over.substr(0, over.size() - 1));
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(parse_json(refused.body).value()["error"],
            Json({{"code", -32600},
                  {"message", "Payload Too Large: a request may hold at most " +
                                  std::to_string(cap) + " JSON tokens"}}));
  EXPECT_LT(spent, 100u);

  const std::string under = message(cap - 11);
  const auto [answered, parsed] = post(under.substr(0, under.size() - 1));
  EXPECT_EQ(answered.status, 200) << answered.body.substr(0, 200);
  EXPECT_GT(parsed, cap - 11);
}

TEST(McpRequestShape, CountsTokensDepthAndTheTopArraysElements) {
  struct Case {
    std::string text;
    std::size_t depth;
    std::size_t tokens;
    std::optional<std::size_t> items;
  };
  const Case cases[] = {
      {R"({"a":[1,true,null,"x,]"],"b":{}})", 2, 9, std::nullopt},
      {R"( [ {"id":1} , [2,3], "\"]" ] )", 2, 8, 3},
      {"[]", 1, 1, 0},
      {"[[],[]]", 2, 3, 2},
      {"-1.5e3", 0, 1, std::nullopt},
      {R"(["a\\",1])", 1, 3, 2},
  };
  for (const auto& c : cases) {
    const mcp::JsonShape shape = mcp::measure_json_shape(c.text);
    EXPECT_EQ(shape.depth, c.depth) << c.text;
    EXPECT_EQ(shape.tokens, c.tokens) << c.text;
    EXPECT_EQ(shape.array_items, c.items) << c.text;
  }
}

// Generated texts of every kind of value, repeated keys among them, against the library's reader.
TEST(McpRequestReader, ReadsEveryTextAsTheLibraryReadsIt) {
  std::mt19937 random(41);
  const std::string keys[] = {"a", "b", "c", "id", "\\u00e9", "a"};
  const std::function<std::string(int)> value = [&](int depth) -> std::string {
    switch (depth > 3 ? random() % 4 : random() % 6) {
      case 0:
        return std::to_string(static_cast<int>(random() % 2001) - 1000);
      case 1:
        return random() % 2 ? "1.25e2" : "18446744073709551615";
      case 2:
        return random() % 2 ? "\"x\\n\\\"y\"" : "null";
      case 3:
        return random() % 2 ? "true" : "false";
      case 4: {
        std::string text = "[";
        for (auto n = random() % 4; n > 0; --n)
          text += (text.size() > 1 ? "," : "") + value(depth + 1);
        return text + "]";
      }
      default: {
        std::string text = "{";
        for (auto n = random() % 12; n > 0; --n) {
          if (text.size() > 1) text += ',';
          text += "\"" + keys[random() % std::size(keys)] + "\":" + value(depth + 1);
        }
        return text + "}";
      }
    }
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string text = value(0);
    const auto library = parse_json(text);
    ASSERT_TRUE(library.ok()) << text;
    const auto read = mcp::read_request_json(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(read->dump(), library->dump()) << text;
  }
  for (const char* broken : {"", "[1,]", R"({"a":1)", "[1] 2", "1e400", "\"\xff\""}) {
    EXPECT_FALSE(mcp::read_request_json(broken)) << broken;
  }
}

}  // namespace
}  // namespace corvane::testing
