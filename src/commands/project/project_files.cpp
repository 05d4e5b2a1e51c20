/*
 * Reads the user's project files: it tests paths for existence through status, with links
 * followed, reads a whole regular file as UTF-8 with POSIX calls up to a byte cap, and joins
 * paths. A path holding a NUL byte is refused before any system call, since the call would see a
 * shortened name. The read checks the cap twice, once against the size from fstat and again while
 * reading, so a file that grows during the read still cannot pass it.
 */
#include "commands/project/project_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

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
  // Because status follows links, a dangling link reports not_found and counts as absent. A
  // permission error sets ec, so that too counts as absent.
  const auto status = std::filesystem::status(path, ec);
  return !ec && status.type() != std::filesystem::file_type::not_found;
}

Result<std::string> read_utf8_file(const std::filesystem::path& path, std::size_t cap) {
  if (holds_nul(path)) return make_error("file name contained an unexpected NUL byte");
  // Without blocking: opening a FIFO would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return make_error(std::strerror(errno));
  // fail closes the descriptor before returning, so each error after a successful open releases
  // it; the success path closes it below.
  const auto fail = [fd](std::string text) {
    ::close(fd);
    return make_error(std::move(text));
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(std::strerror(errno));
  // Non-regular files are rejected after the open but before any read, which keeps folders and
  // devices that never end out of the loop.
  if (!S_ISREG(info.st_mode)) return fail(fmt::format("{} is not a regular file", path.string()));
  const auto too_large = [&] {
    return fail(fmt::format("{} is larger than {} MiB", path.string(), cap / (1024 * 1024)));
  };
  // This early rejection uses the reported size: a 5 MiB file against the 4 MiB default fails
  // without a read. The message divides the cap in whole MiB, so it reads "4 MiB".
  if (static_cast<std::uintmax_t>(info.st_size) > cap) return too_large();
  std::string bytes;
  // At this point the reported size is at most cap, so the reservation is bounded.
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // A read interrupted by a signal is retried rather than failing the whole read.
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (got == 0) break;
    // The file may grow while it is read.
    if (bytes.size() + static_cast<std::size_t>(got) > cap) return too_large();
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // The text is validated once, as a whole, after reading ends and the descriptor is closed.
  if (!is_valid_utf8(bytes)) return make_error("stream did not contain valid UTF-8");
  return bytes;
}

std::filesystem::path join_path(std::string_view folder, std::string_view relative) {
  return std::filesystem::path(std::string(folder)) / std::filesystem::path(std::string(relative));
}

}  // namespace corvane::project
