#include "commands/project/project_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/utf8.hpp"

namespace corvane::project {

namespace {

bool holds_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

}  // namespace

bool path_exists(const std::filesystem::path& path) {
  if (path.empty() || holds_nul(path)) return false;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && status.type() != std::filesystem::file_type::not_found;
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  if (holds_nul(path)) return make_error("file name contained an unexpected NUL byte");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(std::strerror(errno));
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      return make_error(std::strerror(saved));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (!is_valid_utf8(bytes)) return make_error("stream did not contain valid UTF-8");
  return bytes;
}

std::filesystem::path join_path(std::string_view folder, std::string_view relative) {
  return std::filesystem::path(std::string(folder)) / std::filesystem::path(std::string(relative));
}

}  // namespace corvane::project
