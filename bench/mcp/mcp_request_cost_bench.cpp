// What requests of the largest allowed size cost the MCP endpoint: eight of one shape at once,
// no token needed, against a server in a process of its own. For each shape it prints the
// server's peak resident memory above what it held before the eight came, and the slowest
// answer from its request's first byte, beside two anchors of the same round: eight
// pings of a few bytes, and one parse of the same body by the JSON library in this process (its
// map-based value), which shows how busy the machine is. Goal: under 200 MiB added, each
// answered within 1 s.
// Run: build/bench/mcp/mcp_request_cost_bench [rounds, default 3]
#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/fixtures/mcp/mcp_http_client.hpp"
#include "mcp_server/server.hpp"
#include "support/process_switches.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBodyBytes = 8 * 1024 * 1024 - 64;  // just under the body cap
constexpr int kAtOnce = 8;

std::string repeated_until_full(const std::string& head,
                                const std::function<std::string(int)>& item,
                                const std::string& tail, std::size_t limit = kBodyBytes) {
  std::string text = head;
  for (int i = 0;; ++i) {
    std::string next = (i > 0 ? "," : "") + item(i);
    if (text.size() + next.size() + tail.size() > limit) break;
    text += next;
  }
  return text + tail;
}

// 50 pings, the params of each an array of `item` repeated to `each` bytes.
std::string fifty_pings(const std::string& item, std::size_t each) {
  std::string batch = "[";
  for (int m = 0; m < 50; ++m) {
    if (m > 0) batch += ',';
    batch += repeated_until_full(
        fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"ping","params":{{"x":[)", m),
        [&](int) { return item; }, "]}}", each);
  }
  return batch + "]";
}

struct Shape {
  const char* name;
  std::string body;
};

std::vector<Shape> shapes() {
  const std::string text80(80, 'a');
  std::vector<Shape> all;
  all.push_back(
      {"8 pings of 40 bytes (the anchor)", R"({"jsonrpc":"2.0","id":1,"method":"ping"})"});
  all.push_back(
      {"a batch of 200,000 pings",
       repeated_until_full(
           "[",
           [](int i) { return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"ping"}})", i); },
           "]")});
  const std::size_t each = kBodyBytes / 50 - 100;
  all.push_back({"50 pings holding 4 million numbers", fifty_pings("0", each)});
  all.push_back({"50 pings holding 99,000 strings (under the token bound)",
                 fifty_pings("\"" + text80 + "\"", std::min(each, std::size_t{1980 * 83}))});
  all.push_back(
      {"a call whose arguments hold 48,000 distinct keys",
       repeated_until_full(
           R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_routes","arguments":{)",
           [&](int i) { return fmt::format(R"("{:08}{}":"{}")", i, text80, text80); }, "}}}",
           std::min(kBodyBytes, std::size_t{48000 * 178}))});
  all.push_back({"a ping holding one 8 MiB string",
                 R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"s":")" +
                     std::string(kBodyBytes - 80, 'x') + "\"}}"});
  return all;
}

// Kibibytes of a status line of /proc/PID/status ("VmRSS:", "VmHWM:").
long status_kib(pid_t pid, const std::string& field) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
  }
  return -1;
}

// One POST on a connection of its own; answers the seconds from its first byte to the whole
// answer. A server that leaves a body unread for a while makes its last byte leave late, so the
// wait is counted from the start.
double post_and_wait(std::uint16_t port, const std::string& session, const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  const std::string head = fmt::format(
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\n"
      "Mcp-Session-Id: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
      port, session, body.size());
  const auto send_all = [fd](const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t wrote = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (wrote <= 0) return;  // refused early: the answer is on its way
      done += static_cast<std::size_t>(wrote);
    }
  };
  const auto sent = Clock::now();
  send_all(head);
  send_all(body);
  char buffer[65536];
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(fd);
  return std::chrono::duration<double>(Clock::now() - sent).count();
}

struct Figures {
  double added_mib = 0;
  double slowest_s = 0;
  double library_parse_s = 0;
};

double library_parse_seconds(const std::string& body) {
  const auto start = Clock::now();
  const auto value = nlohmann::json::parse(body, nullptr, false);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return value.is_discarded() ? -1 : seconds;
}

// The server, in a process started afresh (not a fork of the one that holds the bodies, whose
// freed memory the server would reuse unseen): says on `ready` whether it runs, stops when
// `stop` closes.
int serve(std::uint16_t port, int ready, int stop) {
  corvane::set_process_switches();
  const auto dir =
      std::filesystem::temp_directory_path() / fmt::format("corvane-mcp-cost-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  {
    corvane::ThreadPool pool(4);
    corvane::mcp::McpServer server(pool);
    corvane::mcp::StartOptions options;
    options.use_secret_service = false;
    const bool started =
        server.start(port, {dir / "corvane.db", dir / "corvane.log"}, options).ok();
    const char answer = started ? 'y' : 'n';
    (void)!::write(ready, &answer, 1);
    char ignored;
    (void)!::read(stop, &ignored, 1);
    (void)server.stop();
  }
  std::filesystem::remove_all(dir);
  return 0;
}

// A server of its own for each burst, so that its peak is this burst's alone.
Figures burst(const std::string& body) {
  const std::uint16_t port = corvane::testing::free_port();
  int ready[2], stop[2];
  if (::pipe(ready) != 0 || ::pipe(stop) != 0) std::exit(1);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::close(stop[1]);
    const std::string args[] = {"serve", std::to_string(port), std::to_string(ready[1]),
                                std::to_string(stop[0])};
    ::execl("/proc/self/exe", "mcp_request_cost_bench", args[0].c_str(), args[1].c_str(),
            args[2].c_str(), args[3].c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(ready[1]);
  ::close(stop[0]);
  char answer = 'n';
  (void)!::read(ready[0], &answer, 1);
  Figures figures;
  if (answer == 'y') {
    corvane::testing::McpHttpClient client(port);
    client.initialize();
    const std::string session = client.session().value_or("");
    const long before = status_kib(child, "VmRSS:");
    {
      std::ofstream clear(fmt::format("/proc/{}/clear_refs", child));
      clear << "5";  // the peak starts again from here
    }
    std::vector<double> seconds(kAtOnce);
    std::vector<std::thread> clients;
    clients.reserve(kAtOnce);
    for (int i = 0; i < kAtOnce; ++i) {
      clients.emplace_back([&, i] { seconds[i] = post_and_wait(port, session, body); });
    }
    for (auto& thread : clients) thread.join();
    figures.added_mib = static_cast<double>(status_kib(child, "VmHWM:") - before) / 1024.0;
    figures.slowest_s = *std::max_element(seconds.begin(), seconds.end());
  }
  ::close(stop[1]);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  figures.library_parse_s = library_parse_seconds(body);
  return figures;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): an escaping exception ends the tool with its text
int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "serve") {
    return serve(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]),
                 std::atoi(argv[4]));
  }
  (void)::signal(SIGPIPE, SIG_IGN);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::vector<Shape> all = shapes();
  fmt::print("{} requests at once, each shape in {} rounds; medians, the range after them\n",
             kAtOnce, rounds);
  fmt::print("{:<58} {:>22} {:>22} {:>22}\n", "shape (body size)", "peak added, MiB",
             "slowest answer, ms", "library parse, ms");
  std::vector<std::vector<Figures>> runs(all.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t s = 0; s < all.size(); ++s) runs[s].push_back(burst(all[s].body));
  }
  for (std::size_t s = 0; s < all.size(); ++s) {
    std::vector<double> added, slowest, parse;
    for (const auto& f : runs[s]) {
      added.push_back(f.added_mib);
      slowest.push_back(f.slowest_s * 1000);
      parse.push_back(f.library_parse_s * 1000);
    }
    const auto range = [](const std::vector<double>& v) {
      return fmt::format("({:.0f}-{:.0f})", *std::min_element(v.begin(), v.end()),
                         *std::max_element(v.begin(), v.end()));
    };
    fmt::print("{:<58} {:>10.0f} {:>11} {:>10.0f} {:>11} {:>10.0f} {:>11}\n",
               fmt::format("{} ({:.1f} MiB)", all[s].name,
                           static_cast<double>(all[s].body.size()) / 1048576.0),
               median(added), range(added), median(slowest), range(slowest), median(parse),
               range(parse));
  }
  fmt::print("goal: under 200 MiB added, every answer within 1,000 ms\n");
  return 0;
}
