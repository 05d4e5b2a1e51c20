// The named commands of the page: one table of name, thread and body. Each body takes its
// arguments in the order of its row and answers one JSON value or one error text.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/command_args.hpp"
#include "mcp_server/server_state.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "support/thread_pool.hpp"

namespace corvane::app {

// What bodies receive from the shell rather than from the argument object.
struct AppContext {
  mcp::McpServerState& mcp_state;
  ThreadPool& pool;
};

enum class RunsOn { Main, Pool };

using CommandBody = std::function<Result<Json>(const CommandArgs&, AppContext&)>;

struct CommandEntry {
  RunsOn runs_on;
  CommandBody body;
};

class CommandTable {
 public:
  void add(std::string name, RunsOn runs_on, CommandBody body);
  const CommandEntry* find(std::string_view name) const;

 private:
  std::map<std::string, CommandEntry, std::less<>> entries_;
};

// Every command of the program.
const CommandTable& command_table();

}  // namespace corvane::app
