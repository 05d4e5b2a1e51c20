#include "shell/updater/replacement_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace corvane::shell {

namespace {

std::string system_error(int code) {
  return std::strerror(code);
}

}  // namespace

Error ReplacementFile::cannot(const std::string& why) const {
  return make_error(fmt::format(
      "Cannot install the update: {} cannot be replaced ({}). Install the new version as a "
      "user who may write to {}.",
      target_.string(), why, target_.parent_path().string()));
}

Error ReplacementFile::fail(int code) {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
  fd_ = -1;
  temp_.clear();
  return cannot(system_error(code));
}

Result<ReplacementFile> ReplacementFile::open(const std::filesystem::path& target) {
  ReplacementFile file(target, {}, -1, 0);
  struct stat current {};
  if (::stat(target.c_str(), &current) != 0) return file.cannot(system_error(errno));
  // Renaming needs only the folder, but a file the user may not write is not the user's to
  // replace.
  if (::access(target.c_str(), W_OK) != 0) return file.cannot(system_error(errno));

  // Beside the target, so that the rename is one step on one file system.
  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return file.cannot(system_error(errno));
  file.temp_ = std::move(temp);
  file.fd_ = fd;
  file.mode_ = (current.st_mode & 07777) | S_IXUSR;
  return file;
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, {})),
      fd_(std::exchange(other.fd_, -1)),
      mode_(other.mode_),
      size_(other.size_) {}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Status ReplacementFile::append(std::string_view bytes) {
  if (fd_ < 0) return cannot("the file is already closed");
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
  size_ += bytes.size();
  return success();
}

Status ReplacementFile::check_contents(const std::function<Status(std::string_view)>& check) const {
  if (fd_ < 0) return cannot("the file is already closed");
  // An empty file cannot be mapped.
  if (size_ == 0) return check({});
  void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (mapped == MAP_FAILED) return cannot(system_error(errno));
  Status checked = check(std::string_view(static_cast<const char*>(mapped), size_));
  ::munmap(mapped, size_);
  return checked;
}

Status ReplacementFile::install() {
  if (fd_ < 0) return cannot("the file is already closed");
  if (::fchmod(fd_, mode_) != 0) return fail(errno);
  if (::fsync(fd_) != 0) return fail(errno);
  ::close(fd_);
  fd_ = -1;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
  temp_.clear();
  // The rename itself survives a power cut only once the folder is on disk.
  const std::filesystem::path folder = target_.parent_path();
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return success();
}

Status replace_executable(const std::filesystem::path& target, std::string_view bytes) {
  auto file = TRY(ReplacementFile::open(target));
  TRY(file.append(bytes));
  return file.install();
}

}  // namespace corvane::shell
