// The named commands of the page: one table of name, thread and body. Each body takes its
// arguments in the order of its row and answers one JSON value or one error text.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/command_args.hpp"
#include "mcp_server/server.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "support/thread_pool.hpp"

namespace corvane::app {

// What bodies receive from the shell rather than from the argument object.
struct AppContext {
  explicit AppContext(ThreadPool& pool) : pool(pool), mcp_server(pool) {}
  ThreadPool& pool;
  mcp::McpServer mcp_server;
};

// Stops what the commands started beside the page (the MCP server); the shell calls it when
// the window goes.
void stop_background_work(AppContext& context);

enum class RunsOn { Main, Pool };

using CommandBody = std::function<Result<Json>(const CommandArgs&, AppContext&)>;

// An answer already written as compact JSON text with every character past ASCII escaped (so
// also a script literal), for answers that would cost more to build as a value than to write.
struct WrittenAnswer {
  std::string json;
};
using WrittenCommandBody = std::function<Result<WrittenAnswer>(const CommandArgs&, AppContext&)>;

struct CommandEntry {
  RunsOn runs_on;
  CommandBody body;  // one of the two
  WrittenCommandBody written;
};

class CommandTable {
 public:
  void add(std::string name, RunsOn runs_on, CommandBody body);
  void add_written(std::string name, RunsOn runs_on, WrittenCommandBody body);
  const CommandEntry* find(std::string_view name) const;

 private:
  std::map<std::string, CommandEntry, std::less<>> entries_;
};

// Every command of the program.
const CommandTable& command_table();

}  // namespace corvane::app
