// The single-instance socket: forwarding, a stale socket, and messages that are not a second
// launch's.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "shell/host/single_instance.hpp"
#include "test_support.hpp"

namespace corvane::shell {
namespace {

namespace fs = std::filesystem;
using corvane::testing::TempDir;

// Collects payloads from the server's thread and lets the test wait for them; one mutex guards the
// vector for both threads.
class Received {
 public:
  void add(Json payload) {
    std::lock_guard lock(mutex_);
    payloads_.push_back(std::move(payload));
    changed_.notify_all();
  }
  // Waits up to five seconds for at least count payloads and returns a copy of what has arrived,
  // so a timeout shows up as a short vector instead of a hang.
  std::vector<Json> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return payloads_.size() >= count; });
    return payloads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> payloads_;
};

// Sends raw bytes the way a foreign client might, and answers whether the server acknowledged.
bool send_raw(const fs::path& socket, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // snprintf cuts off a path too long for sun_path instead of writing past it.
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socket.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return false;
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  char ack = 0;
  const bool acknowledged = ::recv(fd, &ack, 1, 0) == 1;
  ::close(fd);
  return acknowledged;
}

TEST(SingleInstance, SecondLaunchReachesTheRunningInstance) {
  TempDir dir;
  const fs::path socket = dir.path() / "instance.sock";
  Received received;
  auto server = SingleInstanceServer::listen(socket, [&](Json p) { received.add(std::move(p)); });
  ASSERT_TRUE(server) << server.error();
  // After masking with all, the socket allows its owner only: 0700.
  EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, fs::perms::owner_all);

  const Json payload = single_instance_payload({"/opt/corvane", "-s", "-p", "/srv/app"}, "/home");
  EXPECT_TRUE(forward_to_running_instance(socket, payload));
  auto got = received.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  // The payload holds every argument, including the program path, then the cwd.
  EXPECT_EQ(got[0].dump(), R"({"args":["/opt/corvane","-s","-p","/srv/app"],"cwd":"/home"})");

  (*server)->release();
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_FALSE(forward_to_running_instance(socket, payload));
}

TEST(SingleInstance, NoRunningInstanceMeansNoForward) {
  TempDir dir;
  EXPECT_FALSE(forward_to_running_instance(dir.path() / "absent.sock", Json::object()));
}

// Binding without listening, then closing, leaves a socket file that nobody accepts on. Forwarding
// to it fails, and listen must take over the path instead of failing because the file exists.
TEST(SingleInstance, StaleSocketIsReplaced) {
  TempDir dir;
  const fs::path socket = dir.path() / "instance.sock";
  {
    // An instance that ended without removing its socket.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socket.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
  }
  ASSERT_TRUE(fs::exists(socket));
  EXPECT_FALSE(forward_to_running_instance(socket, Json::object()));

  Received received;
  auto server = SingleInstanceServer::listen(socket, [&](Json p) { received.add(std::move(p)); });
  ASSERT_TRUE(server) << server.error();
  EXPECT_TRUE(forward_to_running_instance(socket, single_instance_payload({"corvane"}, "/")));
  EXPECT_EQ(received.wait_for(1).size(), 1u);
}

TEST(SingleInstance, OnlySecondLaunchMessagesAreDelivered) {
  TempDir dir;
  const fs::path socket = dir.path() / "instance.sock";
  Received received;
  auto server = SingleInstanceServer::listen(socket, [&](Json p) { received.add(std::move(p)); });
  ASSERT_TRUE(server);

  // The argument alone is kMaxForwardBytes long, so together with the surrounding JSON the message
  // is over the limit.
  const std::string oversized =
      R"({"args":[")" + std::string(kMaxForwardBytes, 'x') + R"("],"cwd":"/"})";
  // Refused: text that is not JSON, an array, a missing cwd, wrong types, a number out of double
  // range, nesting 200 levels deep, and the oversized message.
  const std::string refused[] = {
      "not json",
      R"([1,2])",
      R"({"args":["a"]})",
      R"({"args":"a","cwd":"/"})",
      R"({"args":[1],"cwd":"/"})",
      R"({"args":["a"],"cwd":5})",
      R"({"args":["a"],"cwd":"/","n":1e400})",
      R"({"args":["a"],"cwd":"/","n":)" + std::string(200, '[') + std::string(200, ']') + "}",
      oversized,
  };
  for (const auto& bytes : refused) {
    EXPECT_FALSE(send_raw(socket, bytes)) << bytes.substr(0, 40);
  }
  // Extra keys are dropped; the server keeps serving after every refusal.
  EXPECT_TRUE(send_raw(socket, R"({"cwd":"/w","args":["corvane"],"extra":true})"));
  auto got = received.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  // Only args and cwd are delivered, in that order, whatever order they were sent in.
  EXPECT_EQ(got[0].dump(), R"({"args":["corvane"],"cwd":"/w"})");
}

// With XDG_RUNTIME_DIR set, the socket sits directly in it and is named after the identifier.
// Without it, the socket goes in a folder named after the identifier under XDG_DATA_HOME, and that
// folder is owner-only.
TEST(SingleInstance, SocketLivesInTheRuntimeFolderElseTheDataFolder) {
  TempDir dir;
  {
    corvane::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    auto path = single_instance_socket_path("dev.corvane.desktop");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir.path() / "dev.corvane.desktop.sock");
  }
  // The first ScopedEnv is restored at the end of its block, before this one unsets the variable
  // for the data-folder case.
  corvane::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  corvane::testing::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
  auto path = single_instance_socket_path("dev.corvane.desktop");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->parent_path(), dir.path() / "data" / "dev.corvane.desktop");
  EXPECT_EQ(fs::status(path->parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace corvane::shell
