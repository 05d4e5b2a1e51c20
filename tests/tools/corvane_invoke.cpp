// Test tool: runs commands of the program's table from JSON lines on standard input.
// Request: {"cmd": NAME, "args": {...}, "id": any?} (or "bytes": TEXT for a raw payload).
// Answer, one line each, in the order answers arrive: {"id": ..., "ok": VALUE} or
// {"id": ..., "error": TEXT}.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "mcp_server/server_state.hpp"
#include "support/thread_pool.hpp"

using corvane::Json;

namespace {

std::mutex output_mutex;

void write_answer(const Json& id, const corvane::Result<Json>& result) {
  Json line = Json::object();
  if (!id.is_null()) line["id"] = id;
  if (result) {
    line["ok"] = *result;
  } else {
    line["error"] = result.error();
  }
  std::lock_guard lock(output_mutex);
  std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  corvane::mcp::McpServerState state;
  corvane::ThreadPool pool;
  corvane::app::AppContext context{state, pool};
  const auto& table = corvane::app::command_table();

  std::string text;
  while (std::getline(std::cin, text)) {
    if (text.empty()) continue;
    Json request;
    try {
      request = Json::parse(text);
    } catch (const Json::parse_error& error) {
      write_answer(nullptr, corvane::make_error(error.what()));
      continue;
    }
    const Json id = request.value("id", Json());
    corvane::app::CommandRequest command;
    command.name = request.value("cmd", "");
    if (request.contains("bytes")) {
      command.payload = corvane::app::RawBytes{request["bytes"].dump()};
    } else {
      command.payload = request.value("args", Json::object());
    }
    const std::string name = command.name;
    const bool taken = corvane::app::app_invoke_handler(
        table, context, std::move(command),
        [id](corvane::Result<Json> result) { write_answer(id, result); });
    if (!taken) write_answer(id, corvane::make_error(corvane::app::not_found_text(name)));
  }
  pool.wait_idle();
  return 0;
}
