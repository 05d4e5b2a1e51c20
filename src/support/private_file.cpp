/*
 * POSIX file helpers. They open append handles readable only by the owner and replace a file
 * atomically through a temporary file and rename. They read a whole file while telling "missing"
 * apart from other failures, and they provide one shared mutex. FileHandle closes its descriptor
 * when destroyed, and write_fd loops over short writes and interrupted calls.
 */
#include "support/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace corvane {

namespace {

Status write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than offered; the loop drops what was written and tries again
    // with the rest.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return make_error(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return success();
}

}  // namespace

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Result<FileHandle> open_for_append(const std::filesystem::path& path) {
  // O_APPEND puts every write at the current end of the file; O_CLOEXEC keeps the descriptor out
  // of child processes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return make_error(std::strerror(errno));
  // The handle owns the descriptor before fchmod runs, so a failed fchmod still closes it.
  FileHandle file(fd);
  // The mode given to open holds only for a new file; an older one may be readable by others.
  if (::fchmod(fd, 0600) != 0) return make_error(std::strerror(errno));
  return file;
}

Status write_all(const FileHandle& file, std::string_view bytes) {
  return write_fd(file.fd(), bytes);
}

Status append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  // The handle lives only until write_all returns, so each call opens and closes the file.
  return write_all(TRY(open_for_append(path)), bytes);
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
  // mkostemp replaces the XXXXXX with unique characters and creates the file with mode 0600.
  // Keeping it next to the target lets rename replace the target atomically on the same file
  // system.
  std::string temp = path.string() + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return make_error(std::strerror(errno));
  Status written = write_fd(fd, bytes);
  // The data reaches the disk before the name is switched, so the path holds either the old
  // content or all of the new.
  if (written && ::fsync(fd) != 0) written = make_error(std::strerror(errno));
  ::close(fd);
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) {
    written = make_error(std::strerror(errno));
  }
  // On any failure the temporary file is removed and the path keeps its old content.
  if (!written) ::unlink(temp.c_str());
  return written;
}

Result<std::string, FileReadError> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file has its own kind, with no message, so callers can treat it as empty rather
    // than as a failure.
    if (errno == ENOENT) return FileReadError{FileReadError::Kind::Missing, {}};
    return FileReadError{FileReadError::Kind::Failed, std::strerror(errno)};
  }
  FileHandle file(fd);
  std::string content;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A read of 0 is end of file; interrupted reads are retried.
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return FileReadError{FileReadError::Kind::Failed, std::strerror(errno)};
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

std::mutex& log_file_mutex() {
  // One mutex, created on first use and shared by every caller.
  static std::mutex mutex;
  return mutex;
}

}  // namespace corvane
