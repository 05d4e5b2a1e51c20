// One running instance per user: a second launch hands its arguments and working folder to the
// first over a Unix socket and ends. The socket lives in $XDG_RUNTIME_DIR (else the application
// data folder), accepts only the same user and one bounded message per connection.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::shell {

// A second launch's message; larger ones are dropped unread.
inline constexpr std::size_t kMaxForwardBytes = 256 * 1024;

// {"args": [...program path first], "cwd": "..."}
Json single_instance_payload(const std::vector<std::string>& args, const std::string& cwd);

Result<std::filesystem::path> single_instance_socket_path(std::string_view identifier);

// True when a running instance took the payload.
bool forward_to_running_instance(const std::filesystem::path& socket, const Json& payload);

class SingleInstanceServer {
 public:
  // `on_message` runs on the server's own thread with a well-formed payload. A socket left
  // behind by an instance that is gone is replaced.
  static Result<std::unique_ptr<SingleInstanceServer>> listen(const std::filesystem::path& socket,
                                                              std::function<void(Json)> on_message);
  ~SingleInstanceServer();
  SingleInstanceServer(const SingleInstanceServer&) = delete;
  SingleInstanceServer& operator=(const SingleInstanceServer&) = delete;

  // Stops listening and removes the socket, so that a new instance can take over.
  void release();

 private:
  SingleInstanceServer(std::filesystem::path socket, int listen_fd, int wake_read, int wake_write,
                       std::function<void(Json)> on_message);
  void serve();
  void serve_one(int fd);

  std::filesystem::path socket_;
  int listen_fd_;
  int wake_read_;
  int wake_write_;
  std::function<void(Json)> on_message_;
  std::thread thread_;
};

}  // namespace corvane::shell
