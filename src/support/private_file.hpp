// Files of the application data folder: mode 0600, appends, and whole-file replacement
// through a temporary file in the same folder renamed into place.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace corvane {

// An open descriptor, closed when the handle goes.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&&) = delete;
  ~FileHandle();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Opens for appending, creating the file when missing; the file has mode 0600 afterwards, also
// when it existed with another. Errors are the system's text.
Result<FileHandle> open_for_append(const std::filesystem::path& path);
Status write_all(const FileHandle& file, std::string_view bytes);

// Both steps above in one.
Status append_to_file(const std::filesystem::path& path, std::string_view bytes);

// Writes the bytes to a temporary file beside `path`, then renames it over `path`, so a
// reader sees the old content or the new, never a truncated file.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

struct FileReadError {
  enum class Kind { Missing, Failed } kind;
  std::string text;  // the system's failure text; empty for a missing file
};

// Reads the whole file; a missing file is told apart from every other failure.
Result<std::string, FileReadError> read_whole_file(const std::filesystem::path& path);

// Serialises the in-process writers of the log file against its rotation.
std::mutex& log_file_mutex();

}  // namespace corvane
