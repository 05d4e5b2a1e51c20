/*
 * Lets a second launch hand its arguments and working directory to the instance already running,
 * over a Unix stream socket. forward_to_running_instance connects and checks that the listener
 * runs as the same user. It then sends the JSON payload, shuts its write side and waits for a
 * one-byte acknowledgement. On the running side, SingleInstanceServer accepts connections on its
 * own thread and reads up to kMaxForwardBytes until end of stream. It checks the message shape,
 * calls on_message and answers "1". release or the destructor wakes that thread through a pipe,
 * joins it and removes the socket file.
 */
#include "shell/host/single_instance.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/app_data_dir.hpp"

namespace corvane::shell {

namespace fs = std::filesystem;

namespace {

// Applied to each wait separately, so a message arriving in several chunks may take longer than
// this in total.
constexpr int kIoTimeoutMs = 3000;

std::string system_text(int error) {
  return std::strerror(error);
}

Result<sockaddr_un> socket_address(const fs::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = socket.string();
  // sun_path must also hold the terminating NUL, so a path exactly as long as the array is refused
  // too.
  if (text.size() >= sizeof(address.sun_path)) {
    return make_error(fmt::format("socket path too long: {}", text));
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool peer_is_same_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  // If the credential query fails, the peer is treated as another user. SO_PEERCRED is a Linux
  // socket option.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == geteuid();
}

// Waits for `events` on fd up to the deadline; false on timeout or error.
bool wait_for(int fd, short events) {
  pollfd entry{fd, events, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, kIoTimeoutMs);
  } while (ready < 0 && errno == EINTR);
  // 0 means timeout. Errors other than EINTR also give false.
  return ready > 0;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (!wait_for(fd, POLLOUT)) return false;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. send fails instead and write_all
    // returns false.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads to end of stream; fails past `limit` bytes or at the deadline.
Result<std::string> read_bounded(int fd, std::size_t limit) {
  std::string out;
  char buffer[8192];
  while (true) {
    if (!wait_for(fd, POLLIN)) return make_error("timed out");
    ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(system_text(errno));
    // Zero bytes is the peer's end of stream, which the sender produces with shutdown(SHUT_WR).
    if (n == 0) return out;
    // Checked before appending. With limit 10 and 8 bytes held, a 4-byte chunk fails even if it is
    // the last.
    if (out.size() + static_cast<std::size_t>(n) > limit) return make_error("message too large");
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// Accepts exactly the shape a second launch sends and rebuilds it in key order.
Result<Json> read_payload(const std::string& text) {
  auto parsed = parse_json_bounded(text);
  if (!parsed) return make_error("not JSON");
  const Json& message = *parsed;
  if (!message.is_object()) return make_error("not an object");
  auto args = message.find("args");
  auto cwd = message.find("cwd");
  if (args == message.end() || !args->is_array() || cwd == message.end() || !cwd->is_string()) {
    return make_error("missing args or cwd");
  }
  std::vector<std::string> list;
  for (const auto& arg : *args) {
    if (!arg.is_string()) return make_error("argument is not text");
    list.push_back(arg.get<std::string>());
  }
  // Built from the checked values only, so any other members of the message are dropped.
  return single_instance_payload(list, cwd->get<std::string>());
}

int connect_to(const fs::path& socket) {
  auto address = socket_address(socket);
  if (!address) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

Json single_instance_payload(const std::vector<std::string>& args, const std::string& cwd) {
  Json payload = Json::object();
  payload["args"] = args;
  payload["cwd"] = cwd;
  return payload;
}

Result<fs::path> single_instance_socket_path(std::string_view identifier) {
  // An unset, empty or relative XDG_RUNTIME_DIR falls back to the private app data directory.
  // There the name is fixed and identifier is not used.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && fs::path(runtime).is_absolute()) {
    return fs::path(runtime) / fmt::format("{}.sock", identifier);
  }
  const auto data_dir = TRY(resolve_app_data_dir());
  TRY(ensure_private_dir(data_dir));
  return data_dir / "instance.sock";
}

bool forward_to_running_instance(const fs::path& socket, const Json& payload) {
  int fd = connect_to(socket);
  if (fd < 0) return false;
  bool delivered = false;
  // Our arguments go to nobody but ourselves.
  if (peer_is_same_user(fd)) {
    const std::string text = dump_json(payload);
    // The shutdown gives the server the end of stream that read_bounded waits for. Only then is
    // the acknowledgement awaited.
    if (write_all(fd, text) && ::shutdown(fd, SHUT_WR) == 0) {
      char ack = 0;
      // Any single byte counts as delivered. The server writes it only after on_message has run.
      delivered = wait_for(fd, POLLIN) && ::recv(fd, &ack, 1, 0) == 1;
    }
  }
  ::close(fd);
  return delivered;
}

Result<std::unique_ptr<SingleInstanceServer>> SingleInstanceServer::listen(
    const fs::path& socket, std::function<void(Json)> on_message) {
  const sockaddr_un address = TRY(socket_address(socket));
  struct stat info {};
  // Nobody answered on it, so it was left behind by an instance that is gone.
  if (::lstat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(socket.c_str());

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return make_error(system_text(errno));
  // A umask of 0077 during bind makes the socket file owner-only. The previous mask is restored
  // straight after.
  const mode_t previous = ::umask(0077);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  // Saved at once, so that the calls in between cannot replace the bind error.
  const int bind_error = errno;
  ::umask(previous);
  if (bound != 0 || ::listen(fd, 8) != 0) {
    const int error = bound != 0 ? bind_error : errno;
    ::close(fd);
    return make_error(fmt::format("cannot listen on {}: {}", socket.string(), system_text(error)));
  }
  int wake[2];
  // The pipe lets release wake serve out of its unbounded poll. If creating the pipe fails, the
  // socket just bound is removed again.
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    ::close(fd);
    ::unlink(socket.c_str());
    return make_error(system_text(errno));
  }
  return std::unique_ptr<SingleInstanceServer>(
      new SingleInstanceServer(socket, fd, wake[0], wake[1], std::move(on_message)));
}

SingleInstanceServer::SingleInstanceServer(fs::path socket, int listen_fd, int wake_read,
                                           int wake_write, std::function<void(Json)> on_message)
    : socket_(std::move(socket)),
      listen_fd_(listen_fd),
      wake_read_(wake_read),
      wake_write_(wake_write),
      on_message_(std::move(on_message)) {
  // The thread starts last, once every descriptor it uses is set. From here on, on_message runs on
  // that thread, not on the caller's.
  thread_ = std::thread([this] { serve(); });
}

SingleInstanceServer::~SingleInstanceServer() {
  // release joins the thread before the pipe closes, so serve never polls a closed descriptor.
  release();
  ::close(wake_read_);
  ::close(wake_write_);
}

void SingleInstanceServer::release() {
  // After the first call the thread is no longer joinable. A second call returns here, so
  // listen_fd_ and the socket file are released once.
  if (!thread_.joinable()) return;
  // The byte only has to make the read end readable. serve returns on any event there without
  // reading it.
  const char stop = 1;
  (void)!::write(wake_write_, &stop, 1);
  thread_.join();
  ::close(listen_fd_);
  ::unlink(socket_.c_str());
}

void SingleInstanceServer::serve() {
  while (true) {
    pollfd entries[2] = {{listen_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    // With no timeout, this waits until a connection or a wake. Any error other than EINTR ends
    // the thread.
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake is checked first, so a pending connection is not served once release has asked to
    // stop.
    if (entries[1].revents) return;
    if (!(entries[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Connections are handled one at a time on this thread. A slow sender holds up later ones
    // while its waits last.
    serve_one(fd);
    ::close(fd);
  }
}

void SingleInstanceServer::serve_one(int fd) {
  // Another user's connection, an oversized or late message and a malformed payload are each
  // closed without an answer. The sender's wait for the acknowledgement then fails.
  if (!peer_is_same_user(fd)) return;
  auto text = read_bounded(fd, kMaxForwardBytes);
  if (!text) return;
  auto payload = read_payload(*text);
  if (!payload) return;
  on_message_(std::move(*payload));
  // The acknowledgement is written only after on_message returns.
  write_all(fd, "1");
}

}  // namespace corvane::shell
