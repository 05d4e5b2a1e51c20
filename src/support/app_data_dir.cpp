/*
 * Finds the per-user data folder from environment variables and makes a folder that only its owner
 * may enter.
 */
#include "support/app_data_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace corvane {

namespace {

std::filesystem::path base_from_environment() {
  if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata) return appdata;
  // XDG_DATA_HOME counts only when it is an absolute path; a relative value falls through to HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share";
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> resolve_app_data_dir() {
  std::filesystem::path base = base_from_environment();
  if (base.empty()) return make_error("unknown path");
  // For example, with only HOME=/home/u set, this gives /home/u/.local/share/dev.corvane.desktop.
  return base / std::string(kAppIdentifier);
}

Status ensure_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  // An error from the check is treated as "not a directory"; create_directories then reports any
  // real failure.
  if (!std::filesystem::is_directory(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return make_error(ec.message());
  }
  // Also a folder that someone else made with a looser mode.
  if (::chmod(dir.c_str(), 0700) != 0) return make_error(std::strerror(errno));
  return success();
}

}  // namespace corvane
