/*
 * Registers start_mcp_server as a pool command; a port that args.u16 rejects or a failed start
 * answers its error, success answers null.
 */
#include "app/command_groups.hpp"
#include "mcp_server/server.hpp"

namespace corvane::app {

void add_mcp_server_commands(CommandTable& table) {
  table.add("start_mcp_server", RunsOn::Pool,
            [](const CommandArgs& args, AppContext& context) -> Result<Json> {
              TRY(context.mcp_server.start(TRY(args.u16("port"))));
              return Json(nullptr);
            });
}

}  // namespace corvane::app
