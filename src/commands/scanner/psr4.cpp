#include "commands/scanner/psr4.hpp"

#include <algorithm>
#include <vector>

#include "commands/project/project_files.hpp"
#include "support/json.hpp"

namespace corvane::scanner {

namespace {

bool is_identifier_byte(unsigned char c, bool first) {
  if (c >= 0x80 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return !first && c >= '0' && c <= '9';
}

}  // namespace

Psr4Map read_psr4_map(std::string_view composer_json) {
  Psr4Map map;
  const auto document = parse_json(composer_json);
  if (!document || !document->is_object()) return map;
  const auto autoload = document->find("autoload");
  if (autoload == document->end() || !autoload->is_object()) return map;
  const auto psr4 = autoload->find("psr-4");
  if (psr4 == autoload->end() || !psr4->is_object()) return map;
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

std::optional<std::string> class_to_php_path(std::string_view class_name, const Psr4Map& map,
                                             std::string_view project_path) {
  if (!is_qualified_class_name(class_name)) return std::nullopt;
  std::vector<const Psr4Map::value_type*> entries;
  for (const auto& entry : map) entries.push_back(&entry);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });
  for (const auto* entry : entries) {
    if (!class_name.starts_with(entry->first)) continue;
    std::string relative(class_name.substr(entry->first.size()));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    relative += ".php";
    // A prefix without its trailing backslash leaves a leading separator, which would make the
    // name absolute and leave the project's folder.
    relative.erase(0, relative.find_first_not_of('/'));
    for (const auto& folder : entry->second) {
      const std::filesystem::path candidate = project::join_path(project_path, folder) / relative;
      std::error_code ec;
      const auto canonical = std::filesystem::canonical(candidate, ec);
      if (!ec) return canonical.string();
      if (project::path_exists(candidate)) {
        return std::filesystem::absolute(candidate, ec).string();
      }
    }
  }
  return std::nullopt;
}

}  // namespace corvane::scanner
