#include "commands/project/env_file.hpp"

#include <map>
#include <set>
#include <vector>

#include "support/regex.hpp"
#include "support/utf8.hpp"

namespace corvane::project {

namespace {

struct Assignment {
  std::string key;
  std::string raw_value;
};

std::vector<Assignment> assignments(std::string_view text) {
  std::vector<Assignment> found;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) feed = text.size();
    const std::string line = trim_unicode(text.substr(start, feed - start));
    start = feed + 1;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    found.push_back({trim_unicode(std::string_view(line).substr(0, eq)),
                     trim_unicode(std::string_view(line).substr(eq + 1))});
  }
  return found;
}

// Cuts at the cap, never inside a character.
void cap_value(std::string& value) {
  if (value.size() <= kEnvValueCap) return;
  std::size_t cut = kEnvValueCap;
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  value.resize(cut);
}

}  // namespace

std::optional<std::string> read_env_app_url(std::string_view text) {
  std::map<std::string, std::string> variables;
  std::set<std::string> literal;
  std::vector<std::string> order;
  for (auto& [key, raw] : assignments(text)) {
    std::string value;
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
      value = raw.substr(1, raw.size() - 2);
      literal.insert(key);
    } else if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
      value = raw.substr(1, raw.size() - 2);
    } else if (const std::size_t comment = raw.find(" #"); comment != std::string::npos) {
      value = trim_unicode(std::string_view(raw).substr(0, comment));
    } else {
      value = raw;
    }
    order.push_back(key);
    variables.insert_or_assign(std::move(key), std::move(value));
  }

  auto reference = compile_regex(R"(\$\{(\w+)\}|\$(\w+))");
  if (reference) {
    std::set<std::string> capped;
    for (int pass = 0; pass < 10; ++pass) {
      bool changed = false;
      for (const auto& key : order) {
        if (literal.contains(key) || capped.contains(key)) continue;
        const std::string current = variables[key];
        if (current.find('$') == std::string::npos) continue;
        std::string expanded;
        std::size_t copied = 0;
        for (const auto& match : reference->find_all(current)) {
          expanded.append(current, copied, match.start - copied);
          copied = match.end;
          const std::string name(match.groups[1] ? match.group(1) : match.group(2));
          if (name == key) {
            expanded += "${" + name + "}";
          } else if (const auto found = variables.find(name); found != variables.end()) {
            expanded += found->second;
          }
          if (expanded.size() > kEnvValueCap) break;
        }
        if (expanded.size() <= kEnvValueCap) {
          expanded.append(current, copied, std::string::npos);
        }
        if (expanded.size() > kEnvValueCap) {
          cap_value(expanded);
          capped.insert(key);
        }
        if (expanded != current) {
          variables[key] = std::move(expanded);
          changed = true;
        }
      }
      if (!changed) break;
    }
  }

  const auto url = variables.find("APP_URL");
  if (url == variables.end() || url->second.empty()) return std::nullopt;
  return url->second;
}

}  // namespace corvane::project
