/*
 * Decides which window may call which facility operation, and whether a URL falls inside a grant's
 * patterns. check splits "facility.operation" at the first dot and returns the first grant naming
 * that facility, the window and the operation. url_in_scope matches URLs through glob_match, which
 * handles '*' by backtracking to the most recent star.
 */
#include "shell/bridge/permissions.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace corvane::shell {

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matching with one backtrack point: linear enough for the short patterns here.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first matches nothing; resume records where the text stood so that it can take
      // more later.
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a star, the star takes one more character and matching resumes just
      // past it. For pattern "a*c" and text "abbc", the star grows over "b" and "bb" until 'c'
      // meets 'c'.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Result<const PermissionGrant*> PermissionTable::check(std::string_view operation,
                                                      std::string_view window) const {
  // "a.b.c" gives facility "a" and operation "b.c"; a name with no dot matches no grant and is
  // refused.
  const auto dot = operation.find('.');
  if (dot != std::string_view::npos) {
    const auto facility = operation.substr(0, dot);
    const auto name = operation.substr(dot + 1);
    for (const auto& grant : grants_) {
      if (grant.facility != facility) continue;
      const bool for_window =
          std::find(grant.windows.begin(), grant.windows.end(), window) != grant.windows.end();
      const bool has_operation = std::find(grant.operations.begin(), grant.operations.end(),
                                           name) != grant.operations.end();
      if (for_window && has_operation) return &grant;
    }
  }
  return make_error(refused_text(operation, window));
}

std::string refused_text(std::string_view operation, std::string_view window) {
  return fmt::format("{} is not allowed for window `{}`", operation, window);
}

bool url_in_scope(const std::vector<std::string>& allow, std::string_view url) {
  // A grant without URL patterns puts no limit on URLs.
  if (allow.empty()) return true;
  return std::any_of(allow.begin(), allow.end(),
                     [&](const std::string& pattern) { return glob_match(pattern, url); });
}

}  // namespace corvane::shell
