#include "app/core_commands.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "support/utf8.hpp"

namespace corvane::app {

namespace {

constexpr const char* os_name() {
#if defined(_WIN32)
  return "Windows";
#elif defined(__APPLE__)
  return "macOS";
#else
  return "Linux";
#endif
}

constexpr const char* architecture() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#else
  return "unknown";
#endif
}

}  // namespace

Result<std::string> get_cwd() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return make_error(ec.message());
  return decode_utf8_lossy(cwd.string());
}

std::string get_os_info() {
  return fmt::format("{} ({})", os_name(), architecture());
}

Json get_mcp_status(const mcp::McpServer& server) {
  if (auto port = server.port()) return *port;
  return nullptr;
}

}  // namespace corvane::app
