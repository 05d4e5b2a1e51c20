// Composer's PSR-4 layout: namespace prefixes to folders, and a class name to its file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::scanner {

// Each prefix with its folders, in the order composer.json lists them: a value may be one folder
// or a list of folders, the first holding a class's file winning.
using Psr4Map = std::map<std::string, std::vector<std::string>>;

// The entries of `autoload.psr-4` in composer.json whose value is a folder or a list holding
// folders; anything unreadable gives none.
Psr4Map read_psr4_map(std::string_view composer_json);

// The files of `autoload.files` in composer.json (the application's helper functions), each a
// relative path inside the project: an absolute one or one that climbs out with ".." is left
// out, as is anything that is not a text.
std::vector<std::string> read_autoload_files(std::string_view composer_json);

// Only a PHP qualified name (identifiers joined by single backslashes) can name a file: a
// "/", a "..", a leading backslash or a NUL would let the name walk out of the folder.
bool is_qualified_class_name(std::string_view name);

// The file declaring `class_name` under the longest matching prefix first, each prefix's folders
// in order, as the map names it (absolute, links not followed); nothing when no file exists.
// Where it really lies is for the reader to check.
std::optional<std::string> class_file_candidate(std::string_view class_name, const Psr4Map& map,
                                                std::string_view project_path);

// The same file by its canonical path when it can be had, else the candidate.
std::optional<std::string> class_to_php_path(std::string_view class_name, const Psr4Map& map,
                                             std::string_view project_path);

}  // namespace corvane::scanner
