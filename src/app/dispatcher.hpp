// Runs one command request: main commands at once on the calling thread, pool commands as a
// task on the worker pool, each answered once through the reply.
#pragma once

#include <functional>
#include <string>
#include <variant>

#include "app/command_table.hpp"

namespace corvane::app {

struct RawBytes {
  std::string bytes;
};

struct CommandRequest {
  std::string name;
  std::variant<Json, RawBytes> payload;
};

// Called exactly once per taken request; from a pool thread for pool commands.
using CommandReply = std::function<void(Result<Json>)>;
// Takes a command's written answer in place of `reply`, where given.
using WrittenReply = std::function<void(WrittenAnswer)>;

// False when the name is not in the table; the bridge then answers `not_found_text`. A written
// answer goes to `written` when there is one, else to `reply` as the value it writes.
bool app_invoke_handler(const CommandTable& table, AppContext& context, CommandRequest request,
                        CommandReply reply, WrittenReply written = {});

std::string not_found_text(std::string_view name);

}  // namespace corvane::app
