// MCP endpoint figures on a project of 5,000 routes: first, in the process, the CPU time of the
// route statement alone and of whole answers as the endpoint writes them, each beside that
// statement and beside the same answer built the former way (a JSON tree per call,
// pretty-printed, then escaped into the envelope), checked byte for byte; then the
// latency of list_routes and search_routes from one client over HTTP, and the request rate and
// latency percentiles of 16 parallel clients.
// Run: build/bench/mcp/mcp_bench [seconds of the parallel phase, default 5]
#include <arpa/inet.h>
#include <fmt/format.h>
#include <httplib.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "../../tests/fixtures/mcp/mcp_http_client.hpp"
#include "mcp_server/db.hpp"
#include "mcp_server/endpoint.hpp"
#include "mcp_server/handler.hpp"
#include "mcp_server/json_text.hpp"
#include "mcp_server/server.hpp"
#include "support/process_switches.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRoutes = 5000;
constexpr int kClients = 16;

void build_database(const std::filesystem::path& path) {
  std::ifstream schema_file(std::filesystem::path(CORVANE_SOURCE_DIR) /
                            "tests/fixtures/mcp/schema.sql");
  std::stringstream schema;
  schema << schema_file.rdbuf();
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, schema.str().c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db,
               "INSERT INTO projects (name, path, base_url) VALUES ('big', '/projects/big', "
               "'http://127.0.0.1:9')",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(
      db,
      "INSERT INTO routes (project_id, method, uri, name, controller, middleware, "
      "parameters, body_fields) VALUES (1, ?1, ?2, ?3, ?4, '[\"api\",\"auth\"]', ?5, ?6)",
      -1, &insert, nullptr);
  const char* methods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
  for (int i = 0; i < kRoutes; ++i) {
    const std::string uri = fmt::format("api/v1/resource{}/{{item}}/part{}", i / 5, i % 7);
    const std::string name = fmt::format("resource{}.action{}", i / 5, i % 5);
    const std::string controller =
        fmt::format("App\\Http\\Controllers\\Resource{}Controller@action{}", i / 5, i % 5);
    const std::string fields =
        R"([{"name":"title","field_type":"string","required":true,"rules_raw":"required|string|max:255","source":"validated"},)"
        R"({"name":"count","field_type":"integer","required":false,"rules_raw":"nullable|integer","source":"validated"}])";
    sqlite3_bind_text(insert, 1, methods[i % 5], -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, uri.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, controller.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, R"(["item"])", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 6, fields.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

class Session {
 public:
  explicit Session(std::uint16_t port) : client_("127.0.0.1", port) {
    client_.set_read_timeout(std::chrono::seconds(60));
    // Without it small calls wait for the delayed acknowledgement of the previous one.
    client_.set_tcp_nodelay(true);
    client_.set_keep_alive(true);
    auto reply = client_.Post(
        "/mcp",
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":)"
        R"("2025-03-26","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})",
        "application/json");
    if (reply) session_ = reply->get_header_value("Mcp-Session-Id");
  }
  // Calls a tool; answers the response size, or -1 on failure.
  long call(const std::string& tool, const std::string& arguments) {
    const std::string body = fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"{}","arguments":{}}}}})",
        ++id_, tool, arguments);
    auto reply = client_.Post("/mcp", {{"Mcp-Session-Id", session_}}, body, "application/json");
    if (!reply || reply->status != 200 || reply->body.find("\"result\"") == std::string::npos)
      return -1;
    return static_cast<long>(reply->body.size());
  }

 private:
  httplib::Client client_;
  std::string session_;
  int id_ = 0;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1));
  return values[index];
}

// CPU time of the whole process (server and client), in milliseconds.
double process_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double thread_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// `statement`: the route statement's CPU milliseconds in this run, which every call runs whole.
void single_client(std::uint16_t port, const std::string& tool, const std::string& arguments,
                   int calls, const char* goal, double statement) {
  Session session(port);
  // Each call may land on another of the server's workers: one round over all of them first, so
  // the figures are those of a server that has been answering for a while.
  for (std::size_t i = 0; i < corvane::mcp::ConnectionLimits{}.workers; ++i) {
    (void)session.call(tool, arguments);
  }
  std::vector<double> times;
  long size = 0;
  const double cpu_start = process_cpu_ms();
  const double client_start = thread_cpu_ms();
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    size = session.call(tool, arguments);
    times.push_back(ms_since(start));
  }
  // The client is this thread; the rest of the process is the server.
  const double client_per_call = (thread_cpu_ms() - client_start) / calls;
  const double server_per_call = (process_cpu_ms() - cpu_start) / calls - client_per_call;
  fmt::print(
      "{:<40} calls {:>4}  answer {:>9} bytes  server CPU {:>7.2f} ms/call, {:.2f}x the "
      "statement (goal {}), client {:>6.2f}  p50 {:>7.2f} ms  p95 {:>7.2f} ms  max {:>7.2f} ms\n",
      tool + " " + arguments, calls, size, server_per_call, server_per_call / statement, goal,
      client_per_call, percentile(times, 50), percentile(times, 95), percentile(times, 100));
}

using corvane::Json;

// The answers as they were built before: every row copied, each JSON column parsed into a tree,
// the whole result a tree, pretty-printed, and the envelope serialised by the JSON library.
std::string tree_answer(const std::filesystem::path& db_path, bool full,
                        const std::string& lowered_query) {
  using namespace corvane::mcp;
  auto db = open_readonly_db(db_path.string());
  auto projects = load_projects(*db);
  auto routes = load_routes(*db, projects->front().id);
  const auto optional_text = [](const std::optional<std::string>& text) {
    return text ? Json(*text) : Json();
  };
  const auto column = [](const std::string& text) {
    auto parsed = parse_json_value(text);
    return parsed ? std::move(parsed).value() : Json();
  };
  const auto contains = [&](const std::optional<std::string>& text) {
    std::string lowered = text.value_or("");
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered.find(lowered_query) != std::string::npos;
  };
  Json selected = Json::array();
  for (const auto& row : *routes) {
    Json route = Json::object();
    if (full) {
      route["body_fields"] = column(row.body_fields);
      route["controller"] = optional_text(row.controller);
      route["method"] = row.method;
      route["middleware"] = column(row.middleware);
      route["name"] = optional_text(row.name);
      route["parameters"] = column(row.parameters);
      route["uri"] = row.uri;
    } else {
      if (!contains(row.uri) && !contains(row.name) && !contains(row.controller)) continue;
      route["controller"] = optional_text(row.controller);
      route["method"] = row.method;
      route["name"] = optional_text(row.name);
      route["uri"] = row.uri;
    }
    selected.push_back(std::move(route));
  }
  Json result = Json::object();
  result["project"] = {{"base_url", projects->front().base_url}, {"name", projects->front().name}};
  const auto total = selected.size();
  result["routes"] = std::move(selected);
  result["total"] = total;
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = result.dump(2, ' ', false, Json::error_handler_t::replace);
  Json answer = Json::object();
  answer["content"] = Json::array({std::move(item)});
  answer["isError"] = false;
  Json reply = Json::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = 1;
  reply["result"] = std::move(answer);
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The whole answer as the endpoint writes it for a client's call, envelope included.
class InProcessCall {
 public:
  explicit InProcessCall(const std::filesystem::path& dir)
      : endpoint_(corvane::mcp::make_mcp_handler(dir / "corvane.db", dir / "in-process.log")) {
    const auto opened = endpoint_.post(
        std::nullopt, "application/json",
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":)"
        R"("2025-03-26","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
    session_ = opened.headers.at(0).second;
  }

  std::string answer(const std::string& tool, const Json& arguments) {
    const Json request = {{"jsonrpc", "2.0"},
                          {"id", 1},
                          {"method", "tools/call"},
                          {"params", {{"name", tool}, {"arguments", arguments}}}};
    return endpoint_.post(session_, "application/json", request.dump()).body;
  }

 private:
  corvane::mcp::McpEndpoint endpoint_;
  std::string session_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// CPU milliseconds per call of `work`, the median of `calls` calls.
template <class Work>
double median_cpu_ms(int calls, Work work) {
  std::vector<double> times;
  for (int i = 0; i < calls; ++i) {
    const double start = thread_cpu_ms();
    work();
    times.push_back(thread_cpu_ms() - start);
  }
  return median(times);
}

// Answers the route statement's CPU milliseconds.
double in_process(const std::filesystem::path& dir) {
  using namespace corvane::mcp;
  const auto db_path = dir / "corvane.db";
  InProcessCall call(dir);
  fmt::print("In the process (CPU of one thread, median per call):\n");
  // What every route call reads before it writes a byte: the anchor of the calls' figures.
  const auto statement = [&] {
    auto db = open_readonly_db(db_path.string());
    auto projects = load_projects(*db);
    std::size_t rows = 0;
    (void)visit_routes(*db, projects->front().id, [&](const RouteView&) { ++rows; });
  };
  struct Case {
    const char* tool;
    Json arguments;
    bool full;
    std::string lowered_query;
    const char* goal;
  };
  const Case cases[] = {
      {"list_routes", Json::object(), true, "", "<= 2.5x the statement"},
      {"search_routes", {{"query", "resource42"}}, false, "resource42", "<= 1 ms"},
  };
  // The statement and the calls take turns, and each call is set against the statement of its own
  // round, so that a machine whose speed drifts moves both sides of a ratio alike.
  constexpr int kRounds = 30;
  std::vector<double> statements;
  std::vector<std::vector<double>> calls(std::size(cases)), ratios(std::size(cases));
  for (int round = 0; round < kRounds; ++round) {
    double start = thread_cpu_ms();
    statement();
    const double anchor = thread_cpu_ms() - start;
    statements.push_back(anchor);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      start = thread_cpu_ms();
      (void)call.answer(cases[i].tool, cases[i].arguments);
      calls[i].push_back(thread_cpu_ms() - start);
      ratios[i].push_back(calls[i].back() / anchor);
    }
  }
  const double anchor = median(statements);
  fmt::print("  {:<44} {:>8.2f} ms  (the anchor: every row with all its columns, checked)\n",
             "the route statement alone", anchor);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const bool same =
        call.answer(c.tool, c.arguments) == tree_answer(db_path, c.full, c.lowered_query);
    const double now = median(calls[i]);
    const double before =
        median_cpu_ms(10, [&] { (void)tree_answer(db_path, c.full, c.lowered_query); });
    fmt::print(
        "  {:<44} {:>8.2f} ms  {:.2f}x the statement (goal {}); built as a JSON tree {:.2f} ms, "
        "{:.1f}x; same bytes: {}\n",
        fmt::format("{} {}", c.tool, c.arguments.dump()), now, median(ratios[i]), c.goal, before,
        before / now, same ? "yes" : "NO");
  }
  return anchor;
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): an escaping exception ends the tool with its text
int main(int argc, char** argv) {
  corvane::set_process_switches();
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const auto dir =
      std::filesystem::temp_directory_path() / fmt::format("corvane-mcp-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  build_database(dir / "corvane.db");

  corvane::ThreadPool pool(4);
  corvane::mcp::McpServer server(pool);
  const std::uint16_t port = corvane::testing::free_port();
  corvane::mcp::StartOptions options;
  options.use_secret_service = false;
  auto started = server.start(port, {dir / "corvane.db", dir / "corvane.log"}, options);
  if (!started) {
    fmt::print(stderr, "start failed: {}\n", started.error());
    return 1;
  }
  fmt::print("MCP endpoint on a project of {} routes\n", kRoutes);
  const double statement = in_process(dir);
  fmt::print("Over HTTP from one client:\n");
  single_client(port, "list_routes", "{}", 20, "<= 10 ms", statement);
  single_client(port, "list_routes", R"({"method":"delete"})", 50, "-", statement);
  single_client(port, "search_routes", R"({"query":"resource42"})", 100, "<= 1 ms", statement);
  single_client(port, "search_routes", R"({"query":"ACTION3","method":"post"})", 100, "<= 1 ms",
                statement);

  std::atomic<bool> running{true};
  std::atomic<long> failures{0};
  std::vector<std::vector<double>> times(kClients);
  std::vector<std::thread> clients;
  clients.reserve(kClients);
  const auto phase_start = Clock::now();
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      Session session(port);
      int i = 0;
      while (running) {
        const auto start = Clock::now();
        const long size = (i++ % 4 == 0)
                              ? session.call("list_routes", R"({"method":"patch"})")
                              : session.call("search_routes",
                                             fmt::format(R"({{"query":"resource{}"}})", i % 1000));
        if (size < 0) ++failures;
        times[c].push_back(ms_since(start));
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  running = false;
  for (auto& thread : clients) thread.join();
  const double elapsed = ms_since(phase_start) / 1000.0;
  std::vector<double> all;
  for (const auto& list : times) all.insert(all.end(), list.begin(), list.end());
  fmt::print(
      "{} parallel clients for {:.1f} s: {} calls, {:.0f} calls/s (goal >= 1000), {} failed\n",
      kClients, elapsed, all.size(), static_cast<double>(all.size()) / elapsed, failures.load());
  fmt::print("latency p50 {:.2f} ms  p90 {:.2f} ms  p99 {:.2f} ms  max {:.2f} ms\n",
             percentile(all, 50), percentile(all, 90), percentile(all, 99), percentile(all, 100));

  {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0 || line.rfind("VmHWM:", 0) == 0) fmt::print("{}\n", line);
    }
  }
  (void)server.stop();
  pool.wait_idle();
  std::filesystem::remove_all(dir);
  return 0;
}
