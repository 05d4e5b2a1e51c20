/*
 * Answers the shell's small queries: the process's working folder decoded as UTF-8 with invalid
 * bytes replaced, a label of the operating system and processor fixed at build time, and the MCP
 * server's port or null when it has none.
 */
#include "app/core_commands.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "support/platform.hpp"
#include "support/utf8.hpp"

namespace corvane::app {

namespace {

// Chosen from build constants, so the label names the platform the binary was built for.
constexpr const char* os_name() {
  switch (kBuildOs) {
    case Os::Windows:
      return "Windows";
    case Os::MacOs:
      return "macOS";
    case Os::Linux:
      break;
  }
  return "Linux";
}

constexpr const char* architecture() {
  switch (kBuildCpu) {
    case Cpu::X86_64:
      return "x86_64";
    case Cpu::Aarch64:
      return "aarch64";
    case Cpu::X86:
      return "x86";
    case Cpu::Arm:
    case Cpu::Unknown:
      break;
  }
  return "unknown";
}

}  // namespace

Result<std::string> get_cwd() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return make_error(ec.message());
  return decode_utf8_lossy(cwd.string());
}

// Gives text such as "Windows (x86_64)"; Arm and Unknown processors both read as "unknown".
std::string get_os_info() {
  return fmt::format("{} ({})", os_name(), architecture());
}

Json get_mcp_status(const mcp::McpServer& server) {
  if (auto port = server.port()) return *port;
  return nullptr;
}

}  // namespace corvane::app
