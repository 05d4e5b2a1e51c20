// A new executable on its way in: written as it arrives to a temporary file beside the one it
// replaces, copied at its check into a file of no name that nothing else can open, and that copy
// renamed over the target. What is installed is thus what was checked, even where the download's
// file is rewritten after its check. Whoever runs the old file keeps it, and a failure at any step
// leaves the target as it was and no temporary file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace corvane::shell {

class ReplacementFile {
 public:
  // Refuses at once when the user may not replace `target`, before anything is fetched. The
  // temporary files of earlier runs' downloads beside `target` (those last written before this
  // program started) are removed first.
  static Result<ReplacementFile> open(const std::filesystem::path& target);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ~ReplacementFile();  // removes the temporary file unless it was installed

  Status append(std::string_view bytes);

  // Copies the bytes written so far, read through the file's own descriptor, into the file that
  // install() puts in place, and hands `check` that copy's bytes, mapped rather than read into
  // memory. A check that fails leaves nothing to install.
  Status check_contents(const std::function<Status(std::string_view)>& check);

  // Gives the checked copy the target's mode (and its owner's execute bit), puts it on disk and
  // renames it over the target; refused before a check has passed.
  Status install();

 private:
  ReplacementFile(std::filesystem::path target, std::string temp, int fd, unsigned mode)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), mode_(mode) {}
  Error cannot(const std::string& why) const;
  Error fail(int code);
  Result<int> open_copy();
  void drop_copy();
  void remove_download();

  std::filesystem::path target_;
  std::string temp_;
  int fd_ = -1;
  unsigned mode_ = 0;
  std::uint64_t size_ = 0;
  // The checked copy; its name is empty while it has none (until install() links it).
  int copy_fd_ = -1;
  std::string copy_name_;
};

// The whole of `bytes` in place of `target`, through a replacement file.
Status replace_executable(const std::filesystem::path& target, std::string_view bytes);

}  // namespace corvane::shell
