/*
 * Reads composer.json's `autoload` section and maps a class name to the file PSR-4 puts it in.
 * `read_psr4_map` and `read_autoload_files` both go through `autoload_member`, so any text that is
 * not an object with an object `autoload` yields an empty result. `class_file_candidate` first
 * vets the name with `is_qualified_class_name`, then tries prefixes longest first and each
 * prefix's folders in order, stopping at the first file that exists. `class_to_php_path` then
 * follows links in that candidate, keeping the candidate when that cannot be done.
 */
#include "commands/scanner/psr4.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "commands/project/project_files.hpp"
#include "support/json.hpp"

namespace corvane::scanner {

namespace {

// Letters, `_` and any byte at or above 0x80 may open a segment, so each byte of a UTF-8 name
// passes. Digits pass only after the first byte: "Foo2" passes, "2Foo" fails.
bool is_identifier_byte(unsigned char c, bool first) {
  if (c >= 0x80 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return !first && c >= '0' && c <= '9';
}

// The member `name` of composer.json's `autoload` object; nothing when the text is no such
// document.
std::optional<Json> autoload_member(std::string_view composer_json, const char* name) {
  const auto document = parse_json(composer_json);
  if (!document || !document->is_object()) return std::nullopt;
  const auto autoload = document->find("autoload");
  if (autoload == document->end() || !autoload->is_object()) return std::nullopt;
  const auto member = autoload->find(name);
  if (member == autoload->end()) return std::nullopt;
  return *member;
}

}  // namespace

// A value that is neither a string nor an array is dropped, as is an array holding no strings.
// Non-string items inside an array are skipped. Folder order within a value is kept, but the
// std::map holds the prefixes sorted by text, not in file order.
Psr4Map read_psr4_map(std::string_view composer_json) {
  Psr4Map map;
  const auto psr4 = autoload_member(composer_json, "psr-4");
  if (!psr4 || !psr4->is_object()) return map;
  for (const auto& [prefix, value] : psr4->items()) {
    std::vector<std::string> folders;
    if (value.is_string()) folders.push_back(value.get<std::string>());
    if (value.is_array()) {
      for (const auto& folder : value) {
        if (folder.is_string()) folders.push_back(folder.get<std::string>());
      }
    }
    if (!folders.empty()) map.insert_or_assign(prefix, std::move(folders));
  }
  return map;
}

std::vector<std::string> read_autoload_files(std::string_view composer_json) {
  std::vector<std::string> files;
  const auto listed = autoload_member(composer_json, "files");
  if (!listed || !listed->is_array()) return files;
  for (const auto& file : *listed) {
    if (!file.is_string()) continue;
    const std::string path = file.get<std::string>();
    const std::filesystem::path relative(path);
    // The path is tested part by part, so only a whole ".." part counts as climbing; "lib/../x"
    // climbs, while "a..b" does not.
    const bool climbs = std::any_of(relative.begin(), relative.end(),
                                    [](const std::filesystem::path& part) { return part == ".."; });
    // An empty, absolute, climbing or NUL-holding path is dropped without any warning.
    if (path.empty() || relative.is_absolute() || climbs || path.find('\0') != std::string::npos) {
      continue;
    }
    files.push_back(path);
  }
  return files;
}

// `segment_start` is true at the start and after each backslash. A leading backslash, a doubled
// backslash or a trailing one therefore fails, as does an empty name. Example: "App\Http\Foo"
// passes, "App\\Foo" fails at its second backslash.
bool is_qualified_class_name(std::string_view name) {
  bool segment_start = true;
  for (const char c : name) {
    if (c == '\\') {
      if (segment_start) return false;
      segment_start = true;
      continue;
    }
    if (!is_identifier_byte(static_cast<unsigned char>(c), segment_start)) return false;
    segment_start = false;
  }
  return !segment_start;
}

std::optional<std::string> class_file_candidate(std::string_view class_name, const Psr4Map& map,
                                                std::string_view project_path) {
  if (!is_qualified_class_name(class_name)) return std::nullopt;
  // The map is ordered by prefix text, so pointers to its entries are stably sorted by prefix
  // length, longest first. Prefixes of equal length keep the map's order. Example: for
  // "App\Http\X", the prefix "App\Http\" is tried before "App\".
  std::vector<const Psr4Map::value_type*> entries;
  for (const auto& entry : map) entries.push_back(&entry);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });
  for (const auto* entry : entries) {
    if (!class_name.starts_with(entry->first)) continue;
    // The match is byte-wise and case-sensitive. Example: with prefix "App\", "App\Http\Foo"
    // becomes "Http/Foo.php".
    std::string relative(class_name.substr(entry->first.size()));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    relative += ".php";
    // A prefix without its trailing backslash leaves a leading separator, which would make the
    // name absolute and leave the project's folder.
    relative.erase(0, relative.find_first_not_of('/'));
    for (const auto& folder : entry->second) {
      // The first folder where the file exists ends the search: later folders and shorter prefixes
      // are not tried. The result is folded lexically (no "." or ".." parts) but links are left as
      // they are.
      const std::filesystem::path candidate = project::join_path(project_path, folder) / relative;
      if (!project::path_exists(candidate)) continue;
      std::error_code ec;
      return std::filesystem::absolute(candidate, ec).lexically_normal().string();
    }
  }
  return std::nullopt;
}

std::optional<std::string> class_to_php_path(std::string_view class_name, const Psr4Map& map,
                                             std::string_view project_path) {
  auto candidate = class_file_candidate(class_name, map, project_path);
  if (!candidate) return candidate;
  std::error_code ec;
  // canonical resolves links and needs the file to exist; on any error the unresolved candidate is
  // returned instead.
  const auto canonical = std::filesystem::canonical(*candidate, ec);
  if (!ec) return canonical.string();
  return candidate;
}

}  // namespace corvane::scanner
