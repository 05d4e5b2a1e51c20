// Test tool: runs commands of the program's table from JSON lines on standard input.
// Request: {"cmd": NAME, "args": {...}, "id": any?} (or "bytes": TEXT for a raw payload).
// Answer, one line each, in the order answers arrive: {"id": ..., "ok": VALUE} or
// {"id": ..., "error": TEXT}.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "support/process_switches.hpp"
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
  std::cout << corvane::dump_json(line) << '\n' << std::flush;
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): an escaping exception ends the tool with its text
int main() {
  corvane::set_process_switches();
  corvane::ThreadPool pool;
  corvane::app::AppContext context(pool);
  const auto& table = corvane::app::command_table();

  std::string text;
  while (std::getline(std::cin, text)) {
    if (text.empty()) continue;
    auto parsed = corvane::parse_json_bounded(text);
    if (!parsed || !parsed->is_object()) {
      write_answer(nullptr, corvane::make_error("request is not a JSON object"));
      continue;
    }
    Json& request = *parsed;
    const Json id = request.value("id", Json());
    const auto cmd = request.find("cmd");
    if (cmd != request.end() && !cmd->is_string()) {
      write_answer(id, corvane::make_error("cmd is not text"));
      continue;
    }
    corvane::app::CommandRequest command;
    if (cmd != request.end()) command.name = cmd->get<std::string>();
    if (auto bytes = request.find("bytes"); bytes != request.end()) {
      command.payload = corvane::app::RawBytes{bytes->dump()};
    } else if (auto args = request.find("args"); args != request.end()) {
      command.payload = std::move(*args);
    } else {
      command.payload = Json::object();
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
