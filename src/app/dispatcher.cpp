#include "app/dispatcher.hpp"

#include <fmt/format.h>

#include <exception>
#include <memory>

namespace corvane::app {

namespace {

Result<Json> run_body(const CommandEntry& entry, const CommandRequest& request,
                      AppContext& context) {
  const Json* args = std::get_if<Json>(&request.payload);
  try {
    return entry.body(CommandArgs(request.name, args), context);
  } catch (const std::exception& failure) {
    // A body's fault must still answer the page, or its call would hang.
    return make_error(fmt::format("{} failed: {}", request.name, failure.what()));
  }
}

}  // namespace

std::string not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

bool app_invoke_handler(const CommandTable& table, AppContext& context, CommandRequest request,
                        CommandReply reply) {
  const CommandEntry* entry = table.find(request.name);
  if (!entry) return false;
  if (entry->runs_on == RunsOn::Main) {
    reply(run_body(*entry, request, context));
    return true;
  }
  auto shared = std::make_shared<CommandRequest>(std::move(request));
  context.pool.submit([entry, shared, &context, reply = std::move(reply)] {
    reply(run_body(*entry, *shared, context));
  });
  return true;
}

}  // namespace corvane::app
