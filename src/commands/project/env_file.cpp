/*
 * Finds APP_URL in .env text and expands the ${NAME} and $NAME references in it. Lines are split
 * into key and raw value, quotes and trailing comments are removed, and single-quoted values are
 * kept as written. Only APP_URL and the keys it reaches are expanded, in passes over the file
 * order, with each value capped at kEnvValueCap and all expanded text counted against
 * kEnvExpansionBudget. Too much text, an empty result or a missing APP_URL gives no answer.
 */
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

// Blank lines, "#" lines and lines without "=" are skipped. The loop runs while start equals the
// size too, so a last line without a feed is still read.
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
    // 'a b' gives a b, kept literal and never expanded; "x" loses its quotes but is still
    // expanded; unquoted x #note loses the comment, while x#note keeps it, since only " #" starts
    // one.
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
    // A key that repeats keeps its later value, while order holds it once per line.
    variables.insert_or_assign(std::move(key), std::move(value));
  }

  // Group 1 holds the name of a ${NAME} reference, group 2 that of a bare $NAME; name_of takes
  // whichever matched.
  auto reference = compile_regex(R"(\$\{(\w+)\}|\$(\w+))");
  const auto url = variables.find("APP_URL");
  // Without the pattern APP_URL is answered unexpanded; a missing or empty APP_URL answers
  // nothing.
  if (!reference || url == variables.end()) {
    if (url == variables.end() || url->second.empty()) return std::nullopt;
    return url->second;
  }
  const auto name_of = [](const RegexMatch& match) {
    return std::string(match.groups[1] ? match.group(1) : match.group(2));
  };
  // A value that never changes in the passes: it is taken as written.
  const auto constant = [&](const std::string& key) {
    return literal.contains(key) || variables.at(key).find('$') == std::string::npos;
  };

  // Only APP_URL and what it refers to, directly or through others, is expanded. The set grows
  // when an expansion forms a reference that the written values did not hold (text joined
  // across references), and the passes then start again with it.
  std::set<std::string> relevant;
  // For APP_URL=${HOST}:8080 and HOST=localhost, the walk gathers APP_URL and HOST, and the first
  // pass turns APP_URL into localhost:8080.
  std::vector<std::string> pending{"APP_URL"};
  std::size_t budget = kEnvExpansionBudget;
  while (true) {
    while (!pending.empty()) {
      const std::string key = std::move(pending.back());
      pending.pop_back();
      // Keys that are undefined or already gathered are skipped, so references that form a cycle
      // end the walk.
      if (!variables.contains(key) || !relevant.insert(key).second) continue;
      for (const auto& match : reference->find_all(variables.at(key))) {
        pending.push_back(name_of(match));
      }
    }

    std::map<std::string, std::string> current;
    for (const auto& key : relevant) current.emplace(key, variables.at(key));
    std::set<std::string> capped, missing;
    bool exhausted = false;
    // At most 10 passes; a pass that changes nothing ends them early.
    for (int pass = 0; pass < 10 && !exhausted; ++pass) {
      bool changed = false;
      for (const auto& key : order) {
        // Literal and capped keys are never rewritten, and keys outside relevant keep their
        // written values.
        if (!relevant.contains(key) || literal.contains(key) || capped.contains(key)) continue;
        const std::string& value = current.at(key);
        if (value.find('$') == std::string::npos) continue;
        std::string expanded;
        std::size_t copied = 0;
        for (const auto& match : reference->find_all(value)) {
          expanded.append(value, copied, match.start - copied);
          copied = match.end;
          const std::string name = name_of(match);
          // A self reference is written back as ${NAME}, so A=${A}x keeps the same value each
          // pass; a name defined nowhere adds nothing.
          if (name == key) {
            expanded += "${" + name + "}";
          } else if (const auto found = current.find(name); found != current.end()) {
            expanded += found->second;
          } else if (const auto written = variables.find(name); written != variables.end()) {
            if (!constant(name)) missing.insert(name);
            expanded += written->second;
          }
          // Once the cap is passed, further matches and the rest of the value are not copied.
          if (expanded.size() > kEnvValueCap) break;
        }
        if (expanded.size() <= kEnvValueCap) {
          expanded.append(value, copied, std::string::npos);
        }
        if (expanded.size() > kEnvValueCap) {
          cap_value(expanded);
          capped.insert(key);
        }
        // Each expanded value counts against the budget whether or not it changed, and the budget
        // carries over when the passes restart.
        exhausted = expanded.size() >= budget;
        budget -= std::min(budget, expanded.size());
        if (expanded != value) {
          current[key] = std::move(expanded);
          changed = true;
        }
        if (exhausted) break;
      }
      if (!changed) break;
    }
    // Text that large is no address: none is answered rather than a half-expanded one.
    if (exhausted) return std::nullopt;
    // With no missing keys the value is final; an empty APP_URL answers nothing.
    if (missing.empty()) {
      const std::string& result = current.at("APP_URL");
      if (result.empty()) return std::nullopt;
      return result;
    }
    // The missing keys become pending; the walk gathers them and what they reference, and the
    // passes restart from the written values with the larger set.
    pending.assign(missing.begin(), missing.end());
  }
}

}  // namespace corvane::project
