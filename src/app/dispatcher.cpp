/*
 * Runs a looked-up command and delivers its answer. app_invoke_handler finds the entry, then runs
 * it at once for main commands, or queues a task on the worker pool holding the request for pool
 * commands. run_entry picks the plain or written body and the reply channel, and run_body turns a
 * thrown exception into an error answer.
 */
#include "app/dispatcher.hpp"

#include <fmt/format.h>

#include <exception>
#include <memory>

namespace corvane::app {

namespace {

template <class Body>
auto run_body(const Body& body, const CommandRequest& request, AppContext& context)
    -> decltype(body(std::declval<const CommandArgs&>(), context)) {
  // A RawBytes payload leaves args null, so the body sees no argument object.
  const Json* args = std::get_if<Json>(&request.payload);
  try {
    return body(CommandArgs(request.name, args), context);
  } catch (const std::exception& failure) {
    // A body's fault must still answer the page, or its call would hang.
    return make_error(fmt::format("{} failed: {}", request.name, failure.what()));
  }
}

void run_entry(const CommandEntry& entry, const CommandRequest& request, AppContext& context,
               const CommandReply& reply, const WrittenReply& written) {
  if (!entry.written) {
    reply(run_body(entry.body, request, context));
    return;
  }
  auto answer = run_body(entry.written, request, context);
  if (!answer) {
    reply(make_error(answer.error()));
  } else if (written) {
    written(std::move(answer).value());
  } else {
    // With no written channel the text is parsed back into a value for reply; a parse failure then
    // reaches the page as the error.
    reply(parse_json(answer->json));
  }
}

}  // namespace

std::string not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

bool app_invoke_handler(const CommandTable& table, AppContext& context, CommandRequest request,
                        CommandReply reply, WrittenReply written) {
  const CommandEntry* entry = table.find(request.name);
  if (!entry) return false;
  if (entry->runs_on == RunsOn::Main) {
    run_entry(*entry, request, context, reply, written);
    return true;
  }
  // The request moves into a shared_ptr so the task holds it after this call returns; entry and
  // context are kept by address and must outlive the task.
  auto shared = std::make_shared<CommandRequest>(std::move(request));
  context.pool.submit(
      [entry, shared, &context, reply = std::move(reply), written = std::move(written)] {
        run_entry(*entry, *shared, context, reply, written);
      });
  return true;
}

}  // namespace corvane::app
