// Starting and stopping the MCP server: port checks, reservation, bind failures, the server
// task's end, restarts on the same port and stops that land while a start is under way.
#include <gtest/gtest.h>

#include "../fixtures/http/scripted_server.hpp"
#include "../fixtures/mcp/running_server.hpp"
#include "test_support.hpp"

namespace corvane::testing {
namespace {

using mcp::StartOptions;

// Each test gets its own temporary folder for the database and log paths, a pool of four threads
// and a server bound to that pool. Members are built in declaration order and destroyed in
// reverse, so the server is built after the pool and destroyed before it, and the folder outlives
// both.
class McpLifecycle : public ::testing::Test {
 protected:
  // Starts the server on `port` with this fixture's database and log paths. `use_secret_service`
  // is forced off on every start, whatever the caller set, while other options such as
  // `after_reservation` pass through unchanged.
  Status start(std::uint16_t port, StartOptions options = {}) {
    options.use_secret_service = false;
    return server_.start(port, {temp_.path() / "corvane.db", log_path()}, std::move(options));
  }
  // The stop must succeed. Waiting for the pool to go idle afterwards lets any task still queued
  // on it finish before the test reads the log or ends.
  void stop_and_drain() {
    ASSERT_TRUE(server_.stop());
    pool_.wait_idle();
  }
  std::filesystem::path log_path() const { return temp_.path() / "corvane.log"; }
  std::string log() const { return read_file(log_path()); }
  // Counts overlapping occurrences, because each search resumes one byte after the last hit. For
  // example, "aaa" holds "aa" twice: hits at 0 and 1, then npos from 2.
  static std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
  // Waits, checking the log, until it holds `stops` stopped lines.
  bool log_holds_stops(std::size_t stops) const {
    // Polls for up to 30 seconds, because the stopped line can be written after `stop()` has
    // already returned.
    return eventually([&] { return count(log(), "Server stopped") >= stops; },
                      std::chrono::seconds(30));
  }
  static bool answers(std::uint16_t port) {
    httplib::Client client("127.0.0.1", port);
    return static_cast<bool>(client.Get("/mcp"));
  }

  TempDir temp_;
  ThreadPool pool_{4};
  mcp::McpServer server_{pool_};
};

// Port 0, the privileged port 80 and the top of the range, 1023, are all refused with the same
// message carrying their own number.
TEST_F(McpLifecycle, PortsBelow1024AreRefusedBeforeAnythingElse) {
  for (std::uint16_t port : {0, 80, 1023}) {
    auto started = start(port);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(),
              "Port " + std::to_string(port) + " is not allowed. Use a port above 1024.");
  }
  // A refused port leaves no reservation and writes not even an error line to the log.
  EXPECT_FALSE(server_.port());
  EXPECT_EQ(log(), "");

  // Also while a server runs: the port message wins over the running message.
  const std::uint16_t port = free_port();
  ASSERT_TRUE(start(port));
  // The port check runs before the already-running check, so a running server still gets the port
  // message for 1023.
  EXPECT_EQ(start(1023).error(), "Port 1023 is not allowed. Use a port above 1024.");
  stop_and_drain();
}

TEST_F(McpLifecycle, StartServesStatusAndStopEndsItWithOneStoppedLine) {
  const std::uint16_t port = free_port();
  ASSERT_TRUE(start(port));
  EXPECT_EQ(server_.port(), port);
  EXPECT_TRUE(answers(port));

  // A second start on another port is refused, and the first server keeps answering on its own
  // port.
  auto second = start(free_port());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "MCP server is already running. Stop it first.");
  EXPECT_TRUE(answers(port));

  stop_and_drain();
  EXPECT_FALSE(server_.port());
  EXPECT_FALSE(answers(port));
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(server_.stop());
  EXPECT_TRUE(server_.stop());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  const std::string text = log();
  EXPECT_EQ(count(text, "[INFO] [mcp] Server started on http://127.0.0.1:" + std::to_string(port) +
                            "/mcp\n"),
            1u);
  EXPECT_EQ(count(text, "[INFO] [mcp] Server stopped\n"), 1u);
  // Two newlines in the log mean exactly two lines, the started line and the stopped line, and
  // nothing else.
  EXPECT_EQ(count(text, "\n"), 2u);
}

TEST_F(McpLifecycle, APortInUseFailsLogsAndFreesTheReservation) {
  // `other` keeps the port bound for the whole test, so the server's bind is the step that fails.
  ScriptedServer other;  // a plain listener, without address reuse
  const auto port = static_cast<std::uint16_t>(other.port());
  auto started = start(port);
  ASSERT_FALSE(started);
  const std::string message =
      "Port " + std::to_string(port) + " is already in use. Choose a different port.";
  EXPECT_EQ(started.error(), message);
  EXPECT_FALSE(server_.port());
  // The same message that start returns is also logged at ERROR level as one line.
  EXPECT_NE(log().find("[ERROR] [mcp] " + message + "\n"), std::string::npos);
}

TEST_F(McpLifecycle, TheStatusShowsTheReservationBeforeTheBind) {
  const std::uint16_t port = free_port();
  std::optional<std::uint16_t> seen;
  StartOptions options;
  // The hook runs after the port is reserved and before the bind, so `port()` must already report
  // the reserved port at that moment.
  options.after_reservation = [&] { seen = server_.port(); };
  ASSERT_TRUE(start(port, std::move(options)));
  EXPECT_EQ(seen, port);
  stop_and_drain();
}

TEST_F(McpLifecycle, AStopDuringTheStartLeavesNoServerBehind) {
  const std::uint16_t port = free_port();
  StartOptions options;
  // A stop that lands between the reservation and the bind succeeds itself, and the start then
  // reports the stop.
  options.after_reservation = [&] { ASSERT_TRUE(server_.stop()); };
  auto started = start(port, std::move(options));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "MCP server was stopped while starting.");
  EXPECT_FALSE(server_.port());
  EXPECT_FALSE(answers(port));
  // The listener was closed, so the port can be taken again at once.
  ASSERT_TRUE(start(port));
  EXPECT_TRUE(answers(port));
  stop_and_drain();
}

TEST_F(McpLifecycle, StopThenStartOnTheSamePortKeepsTheNewServer) {
  const std::uint16_t port = free_port();
  ASSERT_TRUE(start(port));
  // Each round restarts right after a stop without draining the pool, so the old run's end steps
  // can still be in progress when the new run begins.
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(server_.stop());
    auto restarted = start(port);
    ASSERT_TRUE(restarted) << restarted.error();
    // The old run's last end step is its stopped line; after it, its steps must not have
    // touched the new run's slots.
    ASSERT_TRUE(log_holds_stops(static_cast<std::size_t>(round) + 1)) << round;
    EXPECT_EQ(server_.port(), port) << round;
    EXPECT_TRUE(answers(port)) << round;
  }
  stop_and_drain();
  // Five stops inside the loop plus the final one make six stopped lines.
  EXPECT_EQ(count(log(), "Server stopped"), 6u);
}

TEST_F(McpLifecycle, OnlyTheIpv4LoopbackIsBound) {
  const std::uint16_t port = free_port();
  ASSERT_TRUE(start(port));
  // The IPv6 loopback must not connect. The one-second connection timeout keeps this expected
  // failure short.
  httplib::Client v6("::1", port);
  v6.set_connection_timeout(std::chrono::seconds(1));
  EXPECT_FALSE(v6.Get("/mcp"));
  stop_and_drain();
}

// The start command is driven through `invoke_one`: a missing key, 70000 (above the u16 maximum of
// 65535) and a number sent as a string fail while decoding, and only a valid u16 such as 1023
// reaches the port check.
TEST_F(McpLifecycle, TheCommandRowDecodesItsPortLikeTheOtherRows) {
  struct Case {
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Json::object(),
       "invalid args `port` for command `start_mcp_server`: command "
       "start_mcp_server missing required key port"},
      {{{"port", 70000}},
       "invalid args `port` for command `start_mcp_server`: invalid value: "
       "integer `70000`, expected u16"},
      {{{"port", "39821"}},
       "invalid args `port` for command `start_mcp_server`: invalid type: "
       "string \"39821\", expected u16"},
      {{{"port", 1023}}, "Port 1023 is not allowed. Use a port above 1024."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invoke_one("start_mcp_server", c.args), Json({{"error", c.error}})) << c.args.dump();
  }
}

}  // namespace
}  // namespace corvane::testing
