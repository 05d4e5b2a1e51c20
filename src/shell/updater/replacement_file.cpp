#include "shell/updater/replacement_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

namespace corvane::shell {

namespace {

namespace fs = std::filesystem;
using SystemClock = std::chrono::system_clock;

// Taken as the program's objects are set up, before anything can start a download.
const SystemClock::time_point kProgramStart = SystemClock::now();

constexpr std::string_view kTempInfix = ".update-";
constexpr std::size_t kTempSuffixLength = 6;  // what mkostemp puts in place of its XXXXXX

std::string system_error(int code) {
  return std::strerror(code);
}

std::string temp_prefix(const fs::path& target) {
  return "." + target.filename().string() + std::string(kTempInfix);
}

bool is_temp_name(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kTempSuffixLength || !name.starts_with(prefix)) return false;
  for (const char c : name.substr(prefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

SystemClock::time_point modified(const struct stat& info) {
  return SystemClock::time_point(std::chrono::duration_cast<SystemClock::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// A download cut short (the program killed, the machine off) leaves its file behind, up to the
// size cap each time. Those of earlier runs go before another starts; a newer one may be that of
// a run still writing it, and what is not a plain file of this user is not ours to remove.
void remove_stale_replacements(const fs::path& target) {
  const std::string prefix = temp_prefix(target);
  std::error_code error;
  fs::directory_iterator entries(target.parent_path(), error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path& path = entries->path();
    if (!is_temp_name(path.filename().string(), prefix)) continue;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        modified(info) < kProgramStart) {
      ::unlink(path.c_str());
    }
  }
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

  remove_stale_replacements(target);
  // Beside the target, so that the rename is one step on one file system.
  std::string temp = (target.parent_path() / (temp_prefix(target) + "XXXXXX")).string();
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
  // The rename goes by name: it must still name the file that was written and checked, not one
  // put in its place since.
  struct stat opened {
  }, named{};
  if (::fstat(fd_, &opened) != 0) return fail(errno);
  if (::lstat(temp_.c_str(), &named) != 0) return fail(errno);
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    ::close(fd_);
    fd_ = -1;
    // What now has the name is someone else's; it is left alone.
    const std::string swapped = std::exchange(temp_, {});
    return make_error(fmt::format(
        "Cannot install the update: the checked file {} was replaced before it was installed",
        swapped));
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
  ::close(fd_);
  fd_ = -1;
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
