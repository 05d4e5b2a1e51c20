// The MCP server state: stop fires the signal once and empties both slots.
#include <gtest/gtest.h>

#include "mcp_server/server_state.hpp"

namespace corvane::mcp {
namespace {

TEST(StopServer, FiresTheSignalAndEmptiesBothSlots) {
  McpServerState state;
  auto [sender, receiver] = make_stop_channel();
  state.shutdown_tx.emplace(std::move(sender));
  state.running_port = 39821;
  ASSERT_TRUE(stop_server(state));
  // A zero timeout only polls, so the receiver must already be complete by the time stop_server
  // returns.
  EXPECT_TRUE(receiver.wait_for(std::chrono::milliseconds(0)));
  EXPECT_FALSE(state.shutdown_tx.has_value());
  EXPECT_FALSE(read_running_port(state).has_value());
}

// With both slots empty there is nothing to signal, and stop_server still reports success.
TEST(StopServer, SucceedsWhenStoppedOrAlreadyStopping) {
  McpServerState state;
  EXPECT_TRUE(stop_server(state));
  // A reserved port with no sender yet (starting) is cleared as well.
  state.running_port = 40000;
  EXPECT_TRUE(stop_server(state));
  EXPECT_FALSE(read_running_port(state).has_value());
}

TEST(StopServer, DroppedReceiverIsReportedOnStandardErrorOnly) {
  McpServerState state;
  {
    // The block ends the receiver before stop_server runs, so the signal finds no one to receive
    // it. The call must still succeed and write only this exact line to standard error.
    auto [sender, receiver] = make_stop_channel();
    state.shutdown_tx.emplace(std::move(sender));
  }
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(stop_server(state));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[corvane:mcp] stop_server: shutdown receiver was already dropped\n");
}

TEST(StopSignal, DroppingTheSenderCompletesTheReceiver) {
  auto [sender, receiver] = make_stop_channel();
  EXPECT_FALSE(receiver.wait_for(std::chrono::milliseconds(0)));
  { StopSender gone = std::move(sender); }
  EXPECT_TRUE(receiver.wait_for(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace corvane::mcp
