#include "app/command_table.hpp"

#include "app/command_groups.hpp"
#include "app/core_commands.hpp"
#include "app/mcp_config.hpp"
#include "commands/env/env_vars.hpp"
#include "commands/logging/log_file.hpp"

namespace corvane::app {

namespace {

Result<Json> null_or_error(const Status& status) {
  if (!status) return make_error(status.error());
  return Json(nullptr);
}

template <class T>
Result<Json> to_json(Result<T> result) {
  if (!result) return make_error(result.error());
  return Json(std::move(result).value());
}

CommandTable build_table() {
  CommandTable table;
  const auto main = RunsOn::Main;
  const auto pool = RunsOn::Pool;

  table.add("get_cwd", main, [](const CommandArgs&, AppContext&) { return to_json(get_cwd()); });
  table.add("get_os_info", main,
            [](const CommandArgs&, AppContext&) -> Result<Json> { return Json(get_os_info()); });

  table.add("append_log", main, [](const CommandArgs& args, AppContext&) -> Result<Json> {
    auto line = args.text("line");
    if (!line) return Error{line.error()};
    return null_or_error(logging::append_log(*line));
  });
  table.add("read_logs", main, [](const CommandArgs& args, AppContext&) -> Result<Json> {
    auto max_bytes = args.optional_usize("maxBytes");
    if (!max_bytes) return Error{max_bytes.error()};
    return to_json(logging::read_logs(*max_bytes));
  });
  table.add("rotate_log", main,
            [](const CommandArgs&, AppContext&) { return null_or_error(logging::rotate_log()); });

  table.add("get_mcp_status", main, [](const CommandArgs&, AppContext& context) -> Result<Json> {
    return get_mcp_status(context.mcp_state);
  });
  table.add("read_mcp_config", main,
            [](const CommandArgs&, AppContext&) { return read_mcp_config(); });
  table.add("write_mcp_config", main, [](const CommandArgs& args, AppContext&) -> Result<Json> {
    auto config = args.any("config");
    if (!config) return Error{config.error()};
    return null_or_error(write_mcp_config(*config));
  });
  table.add("stop_mcp_server", main, [](const CommandArgs&, AppContext& context) {
    return null_or_error(mcp::stop_server(context.mcp_state));
  });

  table.add("get_routes", pool,
            [](const CommandArgs&, AppContext&) -> Result<Json> { return Json(nullptr); });
  table.add("get_env_vars", pool,
            [](const CommandArgs&, AppContext&) -> Result<Json> { return env::get_env_vars(); });
  table.add("set_env_var", pool,
            [](const CommandArgs&, AppContext&) -> Result<Json> { return env::set_env_var(); });
  table.add("delete_env_var", pool,
            [](const CommandArgs&, AppContext&) -> Result<Json> { return env::delete_env_var(); });
  add_analysis_commands(table);
  add_mcp_server_commands(table);
  return table;
}

}  // namespace

void CommandTable::add(std::string name, RunsOn runs_on, CommandBody body) {
  entries_.insert_or_assign(std::move(name), CommandEntry{runs_on, std::move(body)});
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  auto found = entries_.find(name);
  return found == entries_.end() ? nullptr : &found->second;
}

const CommandTable& command_table() {
  static const CommandTable table = build_table();
  return table;
}

}  // namespace corvane::app
