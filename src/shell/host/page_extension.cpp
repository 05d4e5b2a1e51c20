#include "shell/host/page_extension.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "support/private_file.hpp"

namespace corvane::shell {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kContentNameLength = 16;

// Names the folder by the module's bytes, so that a program never loads another build's module.
std::string content_name(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  return fmt::format("{:016x}", hash);
}

bool is_content_name(const std::string& name) {
  if (name.size() != kContentNameLength) return false;
  for (const char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool owned_by_user(const struct stat& info) {
  return info.st_uid == ::geteuid();
}

// The folder the modules live in must be this user's own directory, never a link: the start
// makes it private and empties it, which through a link would strike whatever folder it names.
Status claim_private_folder(const fs::path& root) {
  std::error_code error;
  fs::create_directories(root.parent_path(), error);
  if (error) {
    return make_error(
        fmt::format("Could not create {}: {}", root.parent_path().string(), error.message()));
  }
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    return make_error(fmt::format("Could not create {}: {}", root.string(), std::strerror(errno)));
  }
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int failure = errno;
    struct stat link {};
    if (::lstat(root.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return make_error(
          fmt::format("Refused {}: it is a symbolic link, not a folder of its own", root.string()));
    }
    return make_error(
        fmt::format("Could not create {}: {}", root.string(), std::strerror(failure)));
  }
  // Checked and changed through the open folder, so that the folder looked at is the one changed.
  struct stat info {};
  Status claimed = success();
  if (::fstat(fd, &info) != 0) {
    claimed = make_error(fmt::format("Could not read {}: {}", root.string(), std::strerror(errno)));
  } else if (!owned_by_user(info)) {
    claimed = make_error(fmt::format("Refused {}: it belongs to another user", root.string()));
  } else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    claimed = make_error(
        fmt::format("Could not make {} private: {}", root.string(), std::strerror(errno)));
  }
  ::close(fd);
  return claimed;
}

// The web process loads every module of the folder, so it must hold the genuine file and
// nothing else: no second module, no link, nothing another user made.
bool holds_only(const fs::path& folder, const fs::path& file, std::string_view bytes) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !owned_by_user(info)) {
    return false;
  }
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error || entries == fs::directory_iterator() || entries->path() != file) return false;
  if (entries.increment(error); error || entries != fs::directory_iterator()) return false;
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !owned_by_user(info) ||
      static_cast<std::uintmax_t>(info.st_size) != bytes.size()) {
    return false;
  }
  auto read = read_whole_file(file);
  return read && *read == bytes;
}

}  // namespace

Result<fs::path> install_page_extension(const fs::path& cache_dir) {
  if (page_extension_files().empty()) return make_error("the program carries no page module");
  const EmbeddedFile& module = page_extension_files().front();
  const std::string bytes = TRY(decompress(module));
  const fs::path root = cache_dir / "page-extension";
  TRY(claim_private_folder(root));
  const std::string name = content_name(bytes);
  const fs::path folder = root / name;
  const fs::path file = folder / fs::path(module.path).filename();

  std::error_code error;
  if (!holds_only(folder, file, bytes)) {
    // A link in the folder's place goes as a link; what it names is left alone.
    fs::remove_all(folder, error);
    if (error) {
      return make_error(fmt::format("Could not replace {}: {}", folder.string(), error.message()));
    }
    if (::mkdir(folder.c_str(), 0700) != 0) {
      return make_error(
          fmt::format("Could not create {}: {}", folder.string(), std::strerror(errno)));
    }
    // Replaced whole, so that a web process never loads half a file.
    if (auto written = replace_file(file, bytes); !written) {
      return make_error(fmt::format("Could not write {}: {}", file.string(), written.error()));
    }
  }
  // Only other builds' folders go: whatever else the user keeps here is not ours to delete.
  for (const auto& entry : fs::directory_iterator(root, error)) {
    const std::string entry_name = entry.path().filename().string();
    if (entry_name != name && is_content_name(entry_name)) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }
  return folder;
}

}  // namespace corvane::shell
