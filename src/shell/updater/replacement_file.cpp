#include "shell/updater/replacement_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "support/random_hex.hpp"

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

// Whether `name` still names the file open as `fd`.
bool names_file(const std::string& name, int fd) {
  struct stat opened {
  }, named{};
  return ::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

fs::path folder_of(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

}  // namespace

Error ReplacementFile::cannot(const std::string& why) const {
  return make_error(fmt::format(
      "Cannot install the update: {} cannot be replaced ({}). Install the new version as a "
      "user who may write to {}.",
      target_.string(), why, target_.parent_path().string()));
}

Error ReplacementFile::fail(int code) {
  remove_download();
  drop_copy();
  return cannot(system_error(code));
}

// What now has a name of ours but is not the file written here is someone else's; it is left.
void ReplacementFile::remove_download() {
  if (fd_ >= 0 && !temp_.empty() && names_file(temp_, fd_)) ::unlink(temp_.c_str());
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  temp_.clear();
}

void ReplacementFile::drop_copy() {
  if (copy_fd_ >= 0 && !copy_name_.empty() && names_file(copy_name_, copy_fd_)) {
    ::unlink(copy_name_.c_str());
  }
  if (copy_fd_ >= 0) ::close(copy_fd_);
  copy_fd_ = -1;
  copy_name_.clear();
}

// A file of no name in the target's folder, which no other process can open. A file system
// without such files gets a named one, held to its identity at the rename.
Result<int> ReplacementFile::open_copy() {
  const fs::path folder = folder_of(target_);
  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) return unnamed;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(errno);
  std::string name = (folder / (temp_prefix(target_) + "XXXXXX")).string();
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) return fail(errno);
  copy_name_ = std::move(name);
  return named;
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
      size_(other.size_),
      copy_fd_(std::exchange(other.copy_fd_, -1)),
      copy_name_(std::exchange(other.copy_name_, {})) {}

ReplacementFile::~ReplacementFile() {
  remove_download();
  drop_copy();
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

Status ReplacementFile::check_contents(const std::function<Status(std::string_view)>& check) {
  if (fd_ < 0) return cannot("the file is already closed");
  drop_copy();
  copy_fd_ = TRY(open_copy());
  // Read through the download's own descriptor, once: the bytes checked are the copy's, and
  // nothing that writes to the download's file afterwards reaches the copy.
  std::vector<char> buffer(std::min<std::uint64_t>(size_, 1 << 20) + 1);
  std::uint64_t copied = 0;
  while (copied < size_) {
    const ssize_t got =
        ::pread(fd_, buffer.data(), std::min<std::uint64_t>(buffer.size(), size_ - copied),
                static_cast<off_t>(copied));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(errno);
    if (got == 0) break;  // cut short since it was written: what is there is what is checked
    for (ssize_t done = 0; done < got;) {
      const ssize_t wrote = ::write(copy_fd_, buffer.data() + done, got - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) return fail(errno);
      done += wrote;
    }
    copied += static_cast<std::uint64_t>(got);
  }
  Status checked = success();
  if (copied == 0) {
    checked = check({});  // an empty file cannot be mapped
  } else {
    void* mapped = ::mmap(nullptr, copied, PROT_READ, MAP_PRIVATE, copy_fd_, 0);
    if (mapped == MAP_FAILED) return fail(errno);
    checked = check(std::string_view(static_cast<const char*>(mapped), copied));
    ::munmap(mapped, copied);
  }
  if (!checked) drop_copy();
  return checked;
}

Status ReplacementFile::install() {
  if (copy_fd_ < 0) return make_error("Cannot install the update: the package was not checked");
  if (::fchmod(copy_fd_, mode_) != 0) return fail(errno);
  if (::fsync(copy_fd_) != 0) return fail(errno);
  const fs::path folder = folder_of(target_);
  if (copy_name_.empty()) {
    // The rename needs a name; the copy gets one only now, under the prefix of our temporary
    // files.
    const std::string self = "/proc/self/fd/" + std::to_string(copy_fd_);
    for (int attempt = 0; attempt < 16 && copy_name_.empty(); ++attempt) {
      const std::string suffix = random_hex(kTempSuffixLength / 2);
      if (suffix.empty()) return fail(EAGAIN);
      const std::string name = (folder / (temp_prefix(target_) + suffix)).string();
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        copy_name_ = name;
      } else if (errno != EEXIST) {
        return fail(errno);
      }
    }
    if (copy_name_.empty()) return fail(EEXIST);
  }
  // The rename goes by name: it must still name the checked copy, not a file put in its place.
  if (!names_file(copy_name_, copy_fd_)) {
    ::close(copy_fd_);
    copy_fd_ = -1;
    const std::string swapped = std::exchange(copy_name_, {});
    return make_error(fmt::format(
        "Cannot install the update: the checked file {} was replaced before it was installed",
        swapped));
  }
  if (::rename(copy_name_.c_str(), target_.c_str()) != 0) return fail(errno);
  ::close(copy_fd_);
  copy_fd_ = -1;
  copy_name_.clear();
  remove_download();
  // The rename itself survives a power cut only once the folder is on disk.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return success();
}

Status replace_executable(const std::filesystem::path& target, std::string_view bytes) {
  auto file = TRY(ReplacementFile::open(target));
  TRY(file.append(bytes));
  TRY(file.check_contents([&](std::string_view copied) -> Status {
    if (copied != bytes) return make_error("Cannot install the update: the file was changed");
    return success();
  }));
  return file.install();
}

}  // namespace corvane::shell
