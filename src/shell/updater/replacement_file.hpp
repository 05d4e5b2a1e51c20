// A new executable on its way in: written as it arrives to a temporary file beside the one it
// replaces, and renamed over that one only once it has been checked. Whoever runs the old file
// keeps it, and a failure at any step leaves the target as it was and no temporary file behind.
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

  // Hands `check` the bytes written so far, mapped from the file rather than read into memory.
  Status check_contents(const std::function<Status(std::string_view)>& check) const;

  // Gives the file the target's mode (and its owner's execute bit), puts it on disk and renames
  // it over the target; refused when its name no longer names the file written here.
  Status install();

 private:
  ReplacementFile(std::filesystem::path target, std::string temp, int fd, unsigned mode)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), mode_(mode) {}
  Error cannot(const std::string& why) const;
  Error fail(int code);

  std::filesystem::path target_;
  std::string temp_;
  int fd_ = -1;
  unsigned mode_ = 0;
  std::uint64_t size_ = 0;
};

// The whole of `bytes` in place of `target`, through a replacement file.
Status replace_executable(const std::filesystem::path& target, std::string_view bytes);

}  // namespace corvane::shell
