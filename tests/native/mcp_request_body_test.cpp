// A POST's body as the endpoint reads it: under the cap, and a long body only in one of the few
// turns, while a short one, chunked or not, never waits for them; a turn that does not come
// ends the request at its deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "mcp_server/request_body.hpp"

namespace corvane::testing {
namespace {

using Clock = std::chrono::steady_clock;
using mcp::McpEndpoint;
constexpr std::size_t kLong = McpEndpoint::kLongBody;
constexpr std::size_t kPiece = 16 * 1024;
// Only a bound for a test that fails.
constexpr std::chrono::seconds kPatience{30};

// A body handed over in pieces, as the library hands a chunked or a sized one; counts what was
// taken.
struct FakeBody {
  std::string bytes;
  std::size_t taken = 0;

  httplib::ContentReader reader() {
    return httplib::ContentReader(
        [this](const httplib::ContentReceiver& receive) {
          for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
            const std::size_t size = std::min(kPiece, bytes.size() - at);
            taken += size;
            if (!receive(bytes.data() + at, size)) return false;
          }
          return true;
        },
        [](const httplib::MultipartContentHeader&, const httplib::ContentReceiver&) {
          return false;
        });
  }
};

class McpRequestBody : public ::testing::Test {
 protected:
  McpEndpoint endpoint_{[] { return std::unique_ptr<mcp::McpRouteHandler>(); }};
};

int status_of(const std::variant<mcp::RequestBody, mcp::HttpAnswer>& read) {
  const auto* answer = std::get_if<mcp::HttpAnswer>(&read);
  return answer ? answer->status : 200;
}

TEST_F(McpRequestBody, ShortBodiesPassEveryTurnTakenAndLongOnesEndAtTheirDeadline) {
  // Every turn is taken, by bodies that send nothing more.
  McpEndpoint::LongBodyTurn first = endpoint_.long_body_turn();
  McpEndpoint::LongBodyTurn second = endpoint_.long_body_turn();
  struct Case {
    const char* name;
    std::size_t size;
    bool chunked;
    int status;
  };
  const Case cases[] = {
      {"a 40-byte chunked ping", 40, true, 200},
      {"a chunked body just short of long", kLong - 1, true, 200},
      {"a short body of a stated length", 40, false, 200},
      {"a chunked body that grows long", kLong + 1, true, 503},
      {"a long body of a stated length", kLong, false, 503},
  };
  for (const auto& c : cases) {
    FakeBody body{std::string(c.size, 'x')};
    const auto length = c.chunked ? std::nullopt : std::optional<std::uint64_t>(c.size);
    const auto read = mcp::read_request_body(length, body.reader(), endpoint_,
                                             Clock::now() + std::chrono::milliseconds(100));
    ASSERT_EQ(status_of(read), c.status) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(std::get<mcp::RequestBody>(read).text, body.bytes) << c.name;
      EXPECT_FALSE(std::get<mcp::RequestBody>(read).turn.held()) << c.name;
      continue;
    }
    const auto& answer = std::get<mcp::HttpAnswer>(read);
    EXPECT_NE(answer.body.find("Service Unavailable: the server is reading 2 other requests of "
                               "256 KiB or more; send this one again later"),
              std::string::npos)
        << c.name << ": " << answer.body;
    // A stated long body is not read at all; a chunked one no further than where it grew long.
    EXPECT_LE(body.taken, c.chunked ? kLong + kPiece : 0) << c.name;
  }
}

TEST_F(McpRequestBody, ALongBodyHoldsATurnUntilItIsLetGo) {
  for (const bool chunked : {true, false}) {
    FakeBody body{std::string(kLong + 10, 'x')};
    const auto length = chunked ? std::nullopt : std::optional<std::uint64_t>(body.bytes.size());
    auto read = mcp::read_request_body(length, body.reader(), endpoint_, Clock::now() + kPatience);
    ASSERT_EQ(status_of(read), 200) << chunked;
    auto& got = std::get<mcp::RequestBody>(read);
    EXPECT_EQ(got.text.size(), body.bytes.size());
    EXPECT_TRUE(got.turn.held());
    // One turn is left while it holds its own, and both once it lets go.
    auto other = endpoint_.long_body_turn(Clock::now());
    EXPECT_TRUE(other.held());
    EXPECT_FALSE(endpoint_.long_body_turn(Clock::now()).held());
    got.turn.release();
    other.release();
    auto again = endpoint_.long_body_turn(Clock::now());
    EXPECT_TRUE(again.held() && endpoint_.long_body_turn(Clock::now()).held());
  }
}

TEST_F(McpRequestBody, AChunkedBodyThatWaitsGetsTheTurnLetGoBeforeItsDeadline) {
  McpEndpoint::LongBodyTurn first = endpoint_.long_body_turn();
  McpEndpoint::LongBodyTurn second = endpoint_.long_body_turn();
  FakeBody body{std::string(2 * kLong, 'x')};
  std::variant<mcp::RequestBody, mcp::HttpAnswer> read;
  std::thread reader([&] {
    read = mcp::read_request_body(std::nullopt, body.reader(), endpoint_, Clock::now() + kPatience);
  });
  // Whether the turn goes before or while the body waits, the body gets it.
  second.release();
  reader.join();
  ASSERT_EQ(status_of(read), 200);
  EXPECT_EQ(std::get<mcp::RequestBody>(read).text, body.bytes);
  EXPECT_TRUE(std::get<mcp::RequestBody>(read).turn.held());
}

TEST_F(McpRequestBody, BodiesPastTheCapAreRefusedWhateverTheirFraming) {
  for (const bool chunked : {true, false}) {
    FakeBody body{std::string(mcp::kMaxRequestBytes + 1, 'x')};
    const auto length = chunked ? std::nullopt : std::optional<std::uint64_t>(body.bytes.size());
    const auto read =
        mcp::read_request_body(length, body.reader(), endpoint_, Clock::now() + kPatience);
    EXPECT_EQ(status_of(read), 413) << chunked;
    EXPECT_LE(body.taken, chunked ? mcp::kMaxRequestBytes + kPiece : 0) << chunked;
  }
}

}  // namespace
}  // namespace corvane::testing
