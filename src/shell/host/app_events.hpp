// The program's reactions to the shell's own life that need no window: which menu items become
// which events for the page, and whether this run is the silent command-line sync.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/host/cli_parser.hpp"

namespace corvane::shell {

// The event for a custom menu item's id; none for the predefined items.
std::optional<std::string> menu_event_for(std::string_view item_id);

// A run with `sync` on a command line that parsed; a parse failure is a normal start.
bool is_sync_run(const Result<CliMatches>& cli);

}  // namespace corvane::shell
