#include "app/command_groups.hpp"
#include "mcp_server/server.hpp"

namespace corvane::app {

void add_mcp_server_commands(CommandTable& table) {
  table.add("start_mcp_server", RunsOn::Pool,
            [](const CommandArgs& args, AppContext& context) -> Result<Json> {
              auto port = args.u16("port");
              if (!port) return Error{port.error()};
              auto started = mcp::start_mcp_server(*port, context.mcp_state, context.pool);
              if (!started) return Error{started.error()};
              return Json(nullptr);
            });
}

}  // namespace corvane::app
