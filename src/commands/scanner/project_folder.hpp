// The one rule for every file the analysis reads: its real path, links followed, lies inside
// the project folder (its vendor folder included). A project is outside input: a PSR-4 folder
// written as an absolute path or climbing with "..", or a link in its tree, must not make the
// scan show the text of a file elsewhere on the machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace corvane::scanner {

// Why a file outside the project folder was not read.
extern const char* const kOutsideText;

// A file's text as the analysis may have it.
struct ProjectFileText {
  Result<std::string> text;
  // Its real path lies outside the project folder: none of it was read.
  bool outside = false;
};

// Where a file of the project really is.
struct ProjectFileLocation {
  std::optional<std::filesystem::path> real;  // nothing when it cannot be resolved or is outside
  bool outside = false;                       // it exists, and its real path lies outside
};

class ProjectFolder {
 public:
  explicit ProjectFolder(std::string project_path);

  const std::string& path() const { return path_; }

  ProjectFileLocation locate(const std::filesystem::path& path) const;
  // The file's text, read from its real path; a file that does not exist or cannot be read
  // fails as a read does.
  ProjectFileText read(const std::filesystem::path& path) const;
  // `path` as a warning names it: relative to the folder when written under it, else as given.
  std::string shown(const std::filesystem::path& path) const;
  // The warning for a file passed over because its real path lies outside the folder.
  std::string outside_warning(const std::filesystem::path& path) const;

 private:
  std::string path_;
  // Canonical; nothing when the folder itself cannot be resolved, and then no file is inside.
  std::optional<std::filesystem::path> root_;
};

}  // namespace corvane::scanner
