// The endpoint's connections over raw sockets: the body cap whatever the framing, and clients
// that sit idle or send slowly, which must neither lock others out nor stay open for ever.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "../fixtures/mcp/fixture_db.hpp"
#include "../fixtures/mcp/running_server.hpp"
#include "mcp_server/endpoint.hpp"
#include "test_support.hpp"

namespace corvane::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kCap = 8 * 1024 * 1024;
// Only a bound for a test that fails: every wait below ends on its condition.
constexpr std::chrono::seconds kPatience{30};

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
    R"("capabilities":{},"clientInfo":{"name":"raw","version":"1"}}})";

class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // One response: its status line and headers, then a Content-Length body. Empty when the
  // connection ends first.
  std::string read_response() {
    const auto deadline = Clock::now() + kPatience;
    std::size_t head_end = std::string::npos;
    while ((head_end = received_.find("\r\n\r\n")) == std::string::npos) {
      if (!receive(deadline)) return {};
    }
    std::size_t length = 0;
    if (const auto at = received_.find("Content-Length: ");
        at != std::string::npos && at < head_end)
      length = std::stoul(received_.substr(at + 16));
    while (received_.size() < head_end + 4 + length) {
      if (!receive(deadline)) return {};
    }
    std::string response = received_.substr(0, head_end + 4 + length);
    received_.erase(0, response.size());
    return response;
  }

  // True once the server has closed the connection; waits at most `wait` for it.
  bool closed_by_server(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    const auto deadline = Clock::now() + wait;
    while (true) {
      pollfd entry{fd_, POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (::poll(&entry, 1, static_cast<int>(std::max<long long>(left, 0))) > 0) {
        char byte;
        const ssize_t got = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN)) return true;
        if (got > 0) received_ += byte;
        continue;
      }
      if (Clock::now() >= deadline) return false;
    }
  }

 private:
  bool receive(Clock::time_point deadline) {
    pollfd entry{fd_, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[65536];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    received_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  int fd_;
  bool connected_ = false;
  std::string received_;
};

int status_of(const std::string& response) {
  return response.size() > 12 ? std::stoi(response.substr(9, 3)) : 0;
}

std::string head(const std::string& extra_headers) {
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
         extra_headers + "\r\n";
}

// An initialize request whose padding makes the body `size` bytes long.
std::string padded_initialize(std::size_t size) {
  const std::string start = kInitialize.substr(0, kInitialize.size() - 2) + R"(,"pad":")";
  const std::string end = "\"}}";
  return start + std::string(size - start.size() - end.size(), 'x') + end;
}

std::string chunked(const std::string& body, std::size_t chunk_size) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += chunk_size) {
    const std::string piece = body.substr(at, chunk_size);
    out += fmt::format("{:x}\r\n", piece.size()) + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

class McpConnections : public ::testing::Test {
 protected:
  void start(mcp::ConnectionLimits limits = {}) {
    db_ = std::make_unique<FixtureDb>(temp_.path() / "corvane.db");
    server_ = std::make_unique<RunningServer>(
        temp_.path() / "corvane.db", temp_.path() / "corvane.log", mcp::ToolServices{}, limits);
  }
  void TearDown() override { server_.reset(); }

  TempDir temp_;
  std::unique_ptr<FixtureDb> db_;
  std::unique_ptr<RunningServer> server_;
};

TEST_F(McpConnections, TheBodyCapHoldsForEveryFraming) {
  start();
  struct Case {
    const char* name;
    std::string head;
    std::string body;
    int status;
  };
  const std::string over = padded_initialize(kCap + 1);
  const std::string under = padded_initialize(kCap - 4096);
  const Case cases[] = {
      {"length over the cap", head(fmt::format("Content-Length: {}\r\n", over.size())), over, 413},
      {"chunked over the cap", head("Transfer-Encoding: chunked\r\n"), chunked(over, 65536), 413},
      {"small chunks over the cap", head("Transfer-Encoding: chunked\r\n"), chunked(over, 4096),
       413},
      {"chunked under the cap", head("Transfer-Encoding: chunked\r\n"), chunked(under, 65536), 200},
      {"length under the cap", head(fmt::format("Content-Length: {}\r\n", under.size())), under,
       200},
  };
  for (const auto& c : cases) {
    RawConnection connection(server_->port());
    ASSERT_TRUE(connection.connected()) << c.name;
    // The body goes out beside the read, as a client does that does not wait for an early
    // answer; the server may stop reading it at the cap.
    std::thread sender([&] { connection.send_all(c.head + c.body); });
    const std::string response = connection.read_response();
    sender.join();
    EXPECT_EQ(status_of(response), c.status) << c.name << "\n" << response.substr(0, 200);
    if (c.status == 413) {
      EXPECT_NE(response.find("exceeds 8 MiB"), std::string::npos) << c.name;
      EXPECT_TRUE(connection.closed_by_server(kPatience)) << c.name;
    }
  }
}

// Nothing answers these with their body, so it is not read: the answer comes and the connection
// closes, instead of the server taking the whole body in.
TEST_F(McpConnections, BodiesOnOtherPathsAndMethodsAreNeverReadUncapped) {
  start();
  const std::string over = chunked(std::string(kCap + 1, 'x'), 65536);
  const std::string requests[] = {
      "POST /other HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n",
      "PUT /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n",
      "DELETE /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n",
  };
  for (const auto& request : requests) {
    RawConnection connection(server_->port());
    std::thread sender([&] { connection.send_all(request + over); });
    const std::string response = connection.read_response();
    sender.join();
    EXPECT_GE(status_of(response), 400) << request << response;
    EXPECT_LT(status_of(response), 500) << request << response;
    EXPECT_TRUE(connection.closed_by_server(kPatience)) << request;
  }
}

// Without a Host the server cannot tell which name the client used, so it is refused as a
// foreign one is (the HTTP clients of the native tests always send one).
TEST_F(McpConnections, ARequestWithoutAHostIsRefused) {
  start();
  const std::string body =
      fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\n\r\n",
                  kInitialize.size()) +
      kInitialize;
  struct Case {
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"POST /mcp HTTP/1.1\r\n" + body, 403},
      {"POST /mcp HTTP/1.0\r\n" + body, 403},
      {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n" + body, 200},
  };
  for (const auto& c : cases) {
    RawConnection connection(server_->port());
    ASSERT_TRUE(connection.send_all(c.request));
    const std::string response = connection.read_response();
    EXPECT_EQ(status_of(response), c.status) << c.request.substr(0, 20) << "\n" << response;
  }
}

TEST_F(McpConnections, IdleAndSlowClientsLeaveRoomForANewOne) {
  // Times long enough that no client below is dropped for its time: what is checked is that
  // they hold no worker while they wait.
  mcp::ConnectionLimits limits;
  limits.idle = limits.request = std::chrono::minutes(2);
  start(limits);
  std::vector<std::unique_ptr<RawConnection>> idle;
  // Connections that never send a byte, and keep-alive connections after one answer.
  for (int i = 0; i < 64; ++i) idle.push_back(std::make_unique<RawConnection>(server_->port()));
  for (int i = 0; i < 40; ++i) {
    auto connection = std::make_unique<RawConnection>(server_->port());
    ASSERT_TRUE(connection->send_all(
        head(fmt::format("Content-Length: {}\r\n", kInitialize.size())) + kInitialize));
    ASSERT_EQ(status_of(connection->read_response()), 200);
    idle.push_back(std::move(connection));
  }
  // Connections that have sent part of a request head and send nothing more.
  for (int i = 0; i < 40; ++i) {
    auto connection = std::make_unique<RawConnection>(server_->port());
    ASSERT_TRUE(connection->send_all("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    idle.push_back(std::move(connection));
  }

  McpHttpClient client = server_->client();
  const Json answer = client.initialize();
  EXPECT_EQ(answer["result"]["serverInfo"]["name"], "corvane");
  // Answered while every other client still holds its connection, not after they were dropped.
  for (std::size_t i = 0; i < idle.size(); ++i) {
    EXPECT_FALSE(idle[i]->closed_by_server()) << i;
  }
}

// Bodies of 256 KiB or more are read two at a time. Two that announced their length and send
// nothing more hold both turns; a short request sent in chunks, whose length nobody announced,
// is answered all the same, while both still wait.
TEST_F(McpConnections, AShortChunkedRequestPassesLongBodiesThatHoldEveryTurn) {
  mcp::ConnectionLimits limits;
  limits.idle = limits.request = std::chrono::minutes(2);
  start(limits);
  const std::string long_head =
      head(fmt::format("Content-Length: {}\r\n", mcp::McpEndpoint::kLongBody * 2));
  std::vector<std::unique_ptr<RawConnection>> holders;
  for (int i = 0; i < 2; ++i) {
    holders.push_back(std::make_unique<RawConnection>(server_->port()));
    ASSERT_TRUE(holders.back()->send_all(long_head + "{"));
  }
  // An answer on another connection first: the holders' heads, sent before it, have reached
  // the workers by then on any machine that is not stalled (were they late, the check below
  // would pass without showing anything, never fail).
  RawConnection first(server_->port());
  ASSERT_TRUE(first.send_all(head(fmt::format("Content-Length: {}\r\n", kInitialize.size())) +
                             kInitialize));
  ASSERT_EQ(status_of(first.read_response()), 200);

  RawConnection ping(server_->port());
  ASSERT_TRUE(ping.send_all(head("Transfer-Encoding: chunked\r\n") + chunked(kInitialize, 16)));
  EXPECT_EQ(status_of(ping.read_response()), 200);
  for (const auto& holder : holders) EXPECT_FALSE(holder->closed_by_server());
}

TEST_F(McpConnections, ClientsThatSendNothingOrTooSlowlyAreClosed) {
  mcp::ConnectionLimits limits;
  limits.idle = std::chrono::milliseconds(500);
  limits.request = std::chrono::milliseconds(1000);
  start(limits);

  RawConnection silent(server_->port());
  EXPECT_TRUE(silent.closed_by_server(kPatience));

  RawConnection kept(server_->port());
  ASSERT_TRUE(
      kept.send_all(head(fmt::format("Content-Length: {}\r\n", kInitialize.size())) + kInitialize));
  ASSERT_EQ(status_of(kept.read_response()), 200);
  EXPECT_TRUE(kept.closed_by_server(kPatience));

  // One byte of the head at a time, each well within any per-read timeout: the whole request
  // still has only its own time.
  const std::string request =
      head(fmt::format("Content-Length: {}\r\n", kInitialize.size())) + kInitialize;
  for (const bool in_head : {true, false}) {
    RawConnection slow(server_->port());
    std::size_t at = 0;
    if (!in_head) {
      at = request.size() - kInitialize.size();
      ASSERT_TRUE(slow.send_all(request.substr(0, at)));
    }
    bool closed = false;
    const auto give_up = Clock::now() + kPatience;
    while (!closed && at < request.size() && Clock::now() < give_up) {
      slow.send_all(request.substr(at++, 1));
      closed = slow.closed_by_server(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(closed) << (in_head ? "head" : "body") << " sent up to byte " << at;
  }
}

}  // namespace
}  // namespace corvane::testing
