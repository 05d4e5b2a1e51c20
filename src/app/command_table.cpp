/*
 * Builds the one table that maps each command name to the thread it runs on and its body, and
 * answers lookups in it. build_table registers the shell's own commands with add, then lets the
 * analysis and MCP-server groups add theirs. command_table builds the table once on first use and
 * hands out the same constant table afterwards. Bodies turn their typed results into one JSON
 * value or an error through null_or_error and to_json.
 */
#include "app/command_table.hpp"

#include "app/command_groups.hpp"
#include "app/core_commands.hpp"
#include "app/mcp_config.hpp"
#include "commands/env/env_vars.hpp"
#include "commands/logging/log_file.hpp"

namespace corvane::app {

namespace {

// Turns a Status into the answer of a command that has no value: the error as it stands, else JSON
// null.
Result<Json> null_or_error(Status status) {
  TRY(std::move(status));
  return Json(nullptr);
}

// Wraps a typed result as JSON; TRY returns an error unchanged before any conversion is attempted.
template <class T>
Result<Json> to_json(Result<T> result) {
  return Json(TRY(std::move(result)));
}

CommandTable build_table() {
  CommandTable table;
  const auto main = RunsOn::Main;
  const auto pool = RunsOn::Pool;

  table.add("get_cwd", main, [](const CommandArgs&, AppContext&) { return to_json(get_cwd()); });
  table.add("get_os_info", main,
            [](const CommandArgs&, AppContext&) -> Result<Json> { return Json(get_os_info()); });

  table.add("append_log", main, [](const CommandArgs& args, AppContext&) -> Result<Json> {
    // TRY ends the body with the argument error when "line" cannot be read as text, before the log
    // file is touched.
    return null_or_error(logging::append_log(TRY(args.text("line"))));
  });
  table.add("read_logs", main, [](const CommandArgs& args, AppContext&) -> Result<Json> {
    // The optional count goes to read_logs, which falls back to its default limit when the
    // optional is empty.
    return to_json(logging::read_logs(TRY(args.optional_usize("maxBytes"))));
  });
  table.add("rotate_log", main,
            [](const CommandArgs&, AppContext&) { return null_or_error(logging::rotate_log()); });

  table.add("get_mcp_status", main, [](const CommandArgs&, AppContext& context) -> Result<Json> {
    return get_mcp_status(context.mcp_server);
  });
  table.add("read_mcp_config", main,
            [](const CommandArgs&, AppContext&) { return read_mcp_config(); });
  table.add("write_mcp_config", main, [](const CommandArgs& args, AppContext&) -> Result<Json> {
    return null_or_error(write_mcp_config(TRY(args.any("config"))));
  });
  table.add("stop_mcp_server", main, [](const CommandArgs&, AppContext& context) {
    return null_or_error(context.mcp_server.stop());
  });

  table.add("get_routes", pool,
            [](const CommandArgs&, AppContext&) -> Result<Json> { return Json(nullptr); });
  table.add("get_env_vars", pool,
            [](const CommandArgs&, AppContext&) -> Result<Json> { return env::get_env_vars(); });
  table.add("set_env_var", pool,
            [](const CommandArgs&, AppContext&) -> Result<Json> { return env::set_env_var(); });
  table.add("delete_env_var", pool,
            [](const CommandArgs&, AppContext&) -> Result<Json> { return env::delete_env_var(); });
  // The groups are registered after the rows above, and add uses insert_or_assign, so a group row
  // under a name already used here replaces that row.
  add_analysis_commands(table);
  add_mcp_server_commands(table);
  return table;
}

}  // namespace

// The written body stays empty, which is how the dispatcher tells a plain body from a written one;
// a later add under the same name replaces the earlier entry.
void CommandTable::add(std::string name, RunsOn runs_on, CommandBody body) {
  entries_.insert_or_assign(std::move(name), CommandEntry{runs_on, std::move(body), {}});
}

void CommandTable::add_written(std::string name, RunsOn runs_on, WrittenCommandBody body) {
  entries_.insert_or_assign(std::move(name), CommandEntry{runs_on, {}, std::move(body)});
}

// std::less<> allows lookup by string_view without building a std::string; the returned pointer
// stays valid as long as the table lives, which for command_table is the rest of the program.
const CommandEntry* CommandTable::find(std::string_view name) const {
  auto found = entries_.find(name);
  return found == entries_.end() ? nullptr : &found->second;
}

const CommandTable& command_table() {
  // A function-local static, built once on the first call even when several threads call at once,
  // so every caller sees the same table.
  static const CommandTable table = build_table();
  return table;
}

void stop_background_work(AppContext& context) {
  (void)context.mcp_server.stop();
}

}  // namespace corvane::app
