/*
 * Maps custom menu item ids to page event names through a fixed table, and tells whether the
 * parsed command line asked for sync.
 */
#include "shell/host/app_events.hpp"

#include <utility>

namespace corvane::shell {

std::optional<std::string> menu_event_for(std::string_view item_id) {
  static const std::pair<std::string_view, std::string_view> events[] = {
      {"settings", "menu-settings"},           {"changelog", "menu-changelog"},
      {"bug-report", "menu-bug-report"},       {"check-update", "check-for-update"},
      {"documentation", "menu-documentation"},
  };
  for (const auto& [id, event] : events) {
    if (id == item_id) return std::string(event);
  }
  return std::nullopt;
}

bool is_sync_run(const Result<CliMatches>& cli) {
  // A failed parse counts as no sync, because the Result test fails before occurrences is read.
  return cli && cli->occurrences("sync") > 0;
}

}  // namespace corvane::shell
