/*
 * Reads and writes mcp_config.json in the app data folder, keeping its content as JSON it does not
 * inspect.
 */
#include "app/mcp_config.hpp"

#include "support/app_data_dir.hpp"
#include "support/private_file.hpp"
#include "support/utf8.hpp"

namespace corvane::app {

Json default_mcp_config() {
  return Json{{"port", 39821}};
}

Result<Json> read_mcp_config() {
  const auto dir = TRY(resolve_app_data_dir());
  const auto file = read_whole_file(dir / "mcp_config.json");
  // A file that cannot be read or is not valid UTF-8 gives the default; only a JSON parse failure
  // reaches the caller as an error.
  if (!file || !is_valid_utf8(*file)) return default_mcp_config();
  return parse_json(*file);
}

Status write_mcp_config(const Json& config) {
  const auto dir = TRY(resolve_app_data_dir());
  TRY(ensure_private_dir(dir));
  return replace_file(dir / "mcp_config.json", to_pretty_sorted_text(config));
}

}  // namespace corvane::app
