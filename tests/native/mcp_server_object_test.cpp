// The MCP server as one object: stopping needs no run, and the object's end stops its run.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../fixtures/mcp/mcp_http_client.hpp"
#include "mcp_server/server.hpp"
#include "test_support.hpp"

namespace corvane::mcp {
namespace {

using testing::free_port;
using testing::read_file;
using testing::TempDir;

TEST(McpServerObject, StopWithoutARunSucceedsAndLeavesNoPort) {
  ThreadPool pool(1);
  McpServer server(pool);
  EXPECT_FALSE(server.port());
  EXPECT_TRUE(server.stop());
  EXPECT_TRUE(server.stop());
  EXPECT_FALSE(server.port());
}

TEST(McpServerObject, ItsEndStopsTheRunAndFreesThePort) {
  TempDir temp;
  const auto log = temp.path() / "corvane.log";
  ThreadPool pool(2);
  const std::uint16_t port = free_port();
  {
    McpServer server(pool);
    StartOptions options;
    options.use_secret_service = false;
    ASSERT_TRUE(server.start(port, {temp.path() / "corvane.db", log}, std::move(options)));
    EXPECT_EQ(server.port(), port);
  }
  // The run outlives the object only until it has closed its listener.
  pool.wait_idle();
  EXPECT_NE(read_file(log).find("[INFO] [mcp] Server stopped\n"), std::string::npos);
  McpServer again(pool);
  StartOptions options;
  options.use_secret_service = false;
  EXPECT_TRUE(again.start(port, {temp.path() / "corvane.db", log}, std::move(options)));
  EXPECT_TRUE(again.stop());
  pool.wait_idle();
}

}  // namespace
}  // namespace corvane::mcp
