/*
 * Connects the HTTP library's accept loop to one epoll poller thread and a pool of worker threads.
 * The poller watches connections between requests and reads from them until a request head is
 * complete. It then moves the connection onto the ready queue, where a worker takes it. The worker
 * runs the library's request processing over a stream that first serves the bytes already
 * buffered, then reads under the request's deadline. After the answer, the connection returns to
 * the poller as idle, as holding pipelined bytes, or as draining. The incoming and ready queues
 * and the stopping flag are shared under one mutex, while the watched map belongs to the poller
 * thread alone.
 */
#include "mcp_server/http_connections.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "support/result.hpp"

namespace corvane::mcp {

namespace {

using Clock = std::chrono::steady_clock;

// A head larger than this goes to a worker as it is; the library refuses it there.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// Size of the stack buffer used for each recv, in both the poller and the request stream.
constexpr std::size_t kReadChunk = 16 * 1024;
// Bytes the poller reads from one connection before it looks at the others.
constexpr std::size_t kReadPerWake = 256 * 1024;
// Each write waits afresh for up to this long, independent of the request's deadline.
constexpr std::chrono::seconds kWriteTimeout{5};
// After an answer that left a body unread, the rest is taken and dropped for this long, so
// the client reads the answer instead of a reset.
constexpr std::chrono::seconds kDrainTime{2};

// Owns one socket and the bytes read from it but not yet consumed. Bytes before `offset` have
// already been handed to the library.
struct Connection {
  // Idle waits for a next request under the idle limit. Head collects a request head under the
  // request limit. Draining discards input until the drain time ends.
  enum class Phase { Idle, Head, Draining };

  explicit Connection(int socket) : fd(socket) {}
  // Destroying a Connection closes its socket. Dropping the owning pointer anywhere (an erase from
  // the watched map, a refused hand-over, clearing the queues) is therefore how connections get
  // closed.
  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::string_view pending() const { return std::string_view(buffer).substr(offset); }
  // Once everything is consumed, the buffer is emptied so it does not grow across requests on a
  // kept-alive connection.
  void consume(std::size_t n) {
    offset += n;
    if (offset == buffer.size()) {
      buffer.clear();
      offset = 0;
    }
  }
  // Moves pipelined bytes that belong to the next request to the front before the connection goes
  // back to the poller.
  void compact() {
    buffer.erase(0, offset);
    offset = 0;
  }
  // A bare LF LF also ends a head. An oversized head counts as complete, so it reaches a worker
  // and is refused there: 70 KiB without a blank line is passed on as soon as it passes 64 KiB.
  bool head_complete() const {
    const std::string_view bytes = pending();
    return bytes.find("\r\n\r\n") != std::string_view::npos ||
           bytes.find("\n\n") != std::string_view::npos || bytes.size() > kMaxHeadBytes;
  }

  int fd;
  std::string buffer;
  std::size_t offset = 0;
  Phase phase = Phase::Idle;
  Clock::time_point deadline;
};

using ConnectionPtr = std::unique_ptr<Connection>;

// What the code answering a request can read or set through the free functions below, while a
// worker is running that request.
struct RequestContext {
  bool close = false;
  Clock::time_point deadline = Clock::time_point::max();
};

// Set only while a worker thread is inside process_request. On any other thread, or between
// requests, it is null and the free functions fall back to their defaults.
thread_local RequestContext* current_request = nullptr;

// Waits until the socket is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  // Each poll waits at most 60 s, then the time left is measured again; a deadline 90 s away
  // becomes a 60 s poll followed by a 30 s one. EINTR retries, and any other error or the deadline
  // passing returns false.
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, events, 0};
    const int got = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 1000 * 60)));
    if (got > 0) return true;
    if (got < 0 && errno != EINTR) return false;
  }
}

struct SocketAddress {
  std::string ip;
  int port = 0;
};

// The IPv4 address of either end of a connection; the endpoint listens on 127.0.0.1 only.
Result<SocketAddress> address_of(int fd, bool peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                       : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (got != 0) return make_error(std::strerror(errno));
  // Only IPv4 is read. For any other family, take_address leaves the caller's values untouched.
  if (address.ss_family != AF_INET) return make_error("not an IPv4 address");
  const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
  char text[INET_ADDRSTRLEN] = {0};
  ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
  return SocketAddress{text, ntohs(v4.sin_port)};
}

// Left as they are when the address cannot be read, as the library's own stream does.
void take_address(int fd, bool peer, std::string& ip, int& port) {
  if (auto address = address_of(fd, peer)) {
    ip = std::move(address->ip);
    port = address->port;
  }
}

// The library's view of one request on a connection: the bytes the poller already read come
// first; every further read must arrive before the request's deadline.
class RequestStream final : public httplib::Stream {
 public:
  // `read_` starts at the bytes already buffered, so they count against `max_bytes`. The cap is
  // checked before each recv, so the total can pass it by less than one chunk.
  RequestStream(Connection& connection, std::size_t max_bytes)
      : connection_(connection), max_bytes_(max_bytes), read_(connection.pending().size()) {}

  // Buffered bytes make the stream readable without touching the socket.
  bool is_readable() const override {
    return !connection_.pending().empty() || wait_for(connection_.fd, POLLIN, connection_.deadline);
  }
  bool is_writable() const override {
    return wait_for(connection_.fd, POLLOUT, Clock::now() + kWriteTimeout);
  }

  // Serves buffered bytes first and reads from the socket only when none are left. It returns -1
  // once a fill fails.
  ssize_t read(char* ptr, size_t size) override {
    if (connection_.pending().empty() && !fill()) return -1;
    const std::string_view bytes = connection_.pending();
    const std::size_t n = std::min(size, bytes.size());
    std::memcpy(ptr, bytes.data(), n);
    connection_.consume(n);
    return static_cast<ssize_t>(n);
  }

  // A single send, so it may write fewer bytes than asked, and it returns whatever send returns.
  ssize_t write(const char* ptr, size_t size) override {
    if (!wait_for(connection_.fd, POLLOUT, Clock::now() + kWriteTimeout)) return -1;
    return ::send(connection_.fd, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    take_address(connection_.fd, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    take_address(connection_.fd, false, ip, port);
  }
  socket_t socket() const override { return connection_.fd; }

  bool failed() const { return failed_; }

 private:
  // Returns after the first recv that brings data. EAGAIN after a ready poll and EINTR retry the
  // loop. Reaching the cap, the deadline, the peer closing (recv returning 0) or any other error
  // marks the stream failed for good.
  bool fill() {
    char chunk[kReadChunk];
    while (!failed_) {
      if (read_ >= max_bytes_ || !wait_for(connection_.fd, POLLIN, connection_.deadline)) break;
      const ssize_t got = ::recv(connection_.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (got > 0) {
        connection_.buffer.append(chunk, static_cast<std::size_t>(got));
        read_ += static_cast<std::size_t>(got);
        return true;
      }
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      break;
    }
    failed_ = true;
    return false;
  }

  Connection& connection_;
  std::size_t max_bytes_;
  std::size_t read_;
  bool failed_ = false;
};

}  // namespace

// Does nothing outside a request being served.
void close_after_answer() {
  if (current_request) current_request->close = true;
}

// With no request under way, there is no deadline.
std::chrono::steady_clock::time_point request_deadline() {
  return current_request ? current_request->deadline : Clock::time_point::max();
}

class PolledServer::Engine {
 public:
  Engine(PolledServer& server, ConnectionLimits limits) : server_(server), limits_(limits) {}
  ~Engine() { stop(); }

  void start() {
    std::lock_guard lock(mutex_);
    if (running_) return;
    // The eventfd is watched with the sockets, so another thread can interrupt epoll_wait by
    // writing to it.
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = wake_fd_;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &wake);
    stopping_ = false;
    running_ = true;
    poller_ = std::thread([this] { poll_loop(); });
    for (std::size_t i = 0; i < limits_.workers; ++i) {
      workers_.emplace_back([this] { work_loop(); });
    }
  }

  // Idle connections are closed at once; requests already under way are answered first.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (!running_) return;
      // Set under the lock so that to_poller refuses any connection handed over from now on, which
      // closes it.
      stopping_ = true;
    }
    wake();
    ready_changed_.notify_all();
    // Joined before the queues are cleared. Workers leave only once the ready queue is empty, so
    // connections already queued are still served.
    poller_.join();
    for (auto& worker : workers_) worker.join();
    workers_.clear();
    std::lock_guard lock(mutex_);
    incoming_.clear();
    ready_.clear();
    ::close(epoll_fd_);
    ::close(wake_fd_);
    running_ = false;
  }

  void adopt(int fd) {
    auto connection = std::make_unique<Connection>(fd);
    // A new connection starts Idle, and the first bytes it sends replace this deadline with the
    // request one.
    connection->deadline = Clock::now() + limits_.idle;
    to_poller(std::move(connection));
  }

 private:
  // The write adds to the eventfd counter, and the poller's read resets it. Several wakes before
  // one read cost a single wake-up.
  void wake() {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }

  void to_poller(ConnectionPtr connection) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;  // closes it
      incoming_.push_back(std::move(connection));
    }
    wake();
  }

  // There is no stopping check here, because workers keep taking connections from the queue until
  // it is empty.
  void to_workers(ConnectionPtr connection) {
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(std::move(connection));
    }
    ready_changed_.notify_one();
  }

  // The fd leaves epoll before the erase destroys the Connection and closes the socket.
  void unwatch(int fd) {
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    watched_.erase(fd);
  }

  // A connection returned with a complete pipelined head may receive no further bytes to wake
  // epoll, so it goes straight to the workers. If registration fails, the connection is dropped
  // and so closed.
  void watch(ConnectionPtr connection) {
    if (connection->phase != Connection::Phase::Draining && connection->head_complete()) {
      to_workers(std::move(connection));
      return;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = connection->fd;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, connection->fd, &event) != 0) return;
    const int fd = connection->fd;
    watched_[fd] = std::move(connection);
  }

  // Reads at most 256 KiB (sixteen 16 KiB chunks) per event, so one busy client cannot hold up the
  // others. Since epoll is level-triggered, any bytes left behind wake the poller again. Reading
  // stops at a complete head, so the body stays in the socket for the worker's stream.
  void on_readable(int fd) {
    auto found = watched_.find(fd);
    if (found == watched_.end()) return;
    Connection& connection = *found->second;
    char chunk[kReadChunk];
    std::size_t taken = 0;
    bool ended = false;
    while (taken < kReadPerWake) {
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (got > 0) {
        taken += static_cast<std::size_t>(got);
        // Draining bytes still count against the per-wake limit but are discarded.
        if (connection.phase == Connection::Phase::Draining) continue;
        if (connection.phase == Connection::Phase::Idle) {
          connection.phase = Connection::Phase::Head;
          connection.deadline = Clock::now() + limits_.request;
        }
        connection.buffer.append(chunk, static_cast<std::size_t>(got));
        if (connection.head_complete()) break;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      // Zero means the peer closed. EAGAIN only means nothing more is waiting, and any other error
      // ends the connection.
      ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      break;
    }
    const bool serve =
        connection.phase != Connection::Phase::Draining && connection.head_complete();
    if (serve) {
      // A client that half-closes after its request still gets its answer.
      ConnectionPtr owned = std::move(found->second);
      unwatch(fd);
      to_workers(std::move(owned));
    } else if (ended) {
      // Closes connections whose peer ended without a complete head, including draining ones once
      // the client closes.
      unwatch(fd);
    }
  }

  // Idle limits, request limits and the end of a drain all expire here, and each expired
  // connection is closed by unwatch.
  void close_expired() {
    const auto now = Clock::now();
    std::vector<int> expired;
    for (const auto& [fd, connection] : watched_) {
      if (connection->deadline <= now) expired.push_back(fd);
    }
    for (const int fd : expired) unwatch(fd);
  }

  int next_timeout_ms() const {
    // With nothing watched, the wait blocks until an event or a wake.
    if (watched_.empty()) return -1;
    Clock::time_point nearest = Clock::time_point::max();
    for (const auto& [fd, connection] : watched_) nearest = std::min(nearest, connection->deadline);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(nearest - Clock::now()).count();
    // The extra millisecond keeps truncation from waking just before the deadline and spinning. A
    // deadline 2.4 ms away gives 3 ms, and the result is clamped to 0 to 60 s.
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 60 * 1000));
  }

  void poll_loop() {
    epoll_event events[64];
    while (true) {
      std::vector<ConnectionPtr> arrived;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        // New connections are taken under the lock but registered outside it, so the threads
        // handing them over never wait on epoll calls.
        arrived.swap(incoming_);
      }
      for (auto& connection : arrived) watch(std::move(connection));
      const int count = ::epoll_wait(epoll_fd_, events, 64, next_timeout_ms());
      for (int i = 0; i < count; ++i) {
        if (events[i].data.fd == wake_fd_) {
          std::uint64_t value = 0;
          (void)!::read(wake_fd_, &value, sizeof value);
        } else {
          on_readable(events[i].data.fd);
        }
      }
      close_expired();
    }
    // On stop, every watched connection is removed from epoll and closed when the map is cleared.
    for (const auto& [fd, connection] : watched_)
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    watched_.clear();
  }

  void work_loop() {
    while (true) {
      ConnectionPtr connection;
      {
        std::unique_lock lock(mutex_);
        ready_changed_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
        // Empty only when stopping, since otherwise the wait keeps blocking until work arrives.
        if (ready_.empty()) return;
        connection = std::move(ready_.front());
        ready_.pop_front();
      }
      serve(std::move(connection));
    }
  }

  bool stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  void serve(ConnectionPtr connection) {
    // A connection reaching a worker still Idle is given the request deadline instead of its idle
    // one.
    if (connection->phase == Connection::Phase::Idle) {
      connection->deadline = Clock::now() + limits_.request;
    }
    RequestContext context;
    context.deadline = connection->deadline;
    current_request = &context;
    RequestStream stream(*connection, limits_.max_request_bytes);
    bool client_closes = false;
    // When stopping, this is passed to the library as the close-connection flag, so this answer is
    // the connection's last.
    const bool last = stopping();
    const bool answered = server_.process_request(stream, last, client_closes, nullptr);
    current_request = nullptr;
    // The connection is closed rather than kept when there was no answer, the client asked to
    // close, the server is stopping, or the stream failed.
    if (!answered || client_closes || last || stream.failed()) return;
    // Shutting the write side sends the end of the answer at once, and unread input is thrown away
    // while draining.
    if (context.close) {
      ::shutdown(connection->fd, SHUT_WR);
      connection->phase = Connection::Phase::Draining;
      connection->deadline = Clock::now() + kDrainTime;
      connection->buffer.clear();
      connection->offset = 0;
      to_poller(std::move(connection));
      return;
    }
    // Pipelined bytes already buffered put the connection in Head under a fresh request deadline,
    // and watch hands it straight back if that head is complete.
    connection->compact();
    const auto now = Clock::now();
    if (connection->buffer.empty()) {
      connection->phase = Connection::Phase::Idle;
      connection->deadline = now + limits_.idle;
    } else {
      connection->phase = Connection::Phase::Head;
      connection->deadline = now + limits_.request;
    }
    to_poller(std::move(connection));
  }

  PolledServer& server_;
  ConnectionLimits limits_;

  std::mutex mutex_;
  bool running_ = false;
  bool stopping_ = false;
  std::vector<ConnectionPtr> incoming_;
  std::deque<ConnectionPtr> ready_;
  std::condition_variable ready_changed_;

  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  std::unordered_map<int, ConnectionPtr> watched_;  // the poller thread's own
  std::thread poller_;
  std::vector<std::thread> workers_;
};

// The library's accept loop hands each socket to its task queue; this queue passes it straight
// on, so accepting never waits for a worker.
class PolledServer::EngineQueue final : public httplib::TaskQueue {
 public:
  // Creating the queue starts the engine, so the poller and workers run before the library hands
  // over its first socket.
  explicit EngineQueue(Engine& engine) : engine_(engine) { engine_.start(); }
  // Runs the task on the accepting thread, and the task only hands the socket to the poller.
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override { engine_.stop(); }

 private:
  Engine& engine_;
};

PolledServer::PolledServer(ConnectionLimits limits)
    : limits_(limits), engine_(std::make_unique<Engine>(*this, limits)) {
  // The library calls this to create its task queue.
  new_task_queue = [this] { return new EngineQueue(*engine_); };
}

// Stops the engine before members are destroyed. The Engine's own destructor calls stop again,
// which returns at once because running_ is already false.
PolledServer::~PolledServer() {
  engine_->stop();
}

// Returns at once: the engine now owns the socket and closes it when the connection ends.
bool PolledServer::process_and_close_socket(socket_t sock) {
  engine_->adopt(sock);
  return true;
}

}  // namespace corvane::mcp
