// Which facility operations the page may call, per window, from the host configuration. The
// program's own commands are not subject to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/host/host_config.hpp"
#include "support/result.hpp"

namespace corvane::shell {

// "*" stands for any run of characters, everything else for itself.
bool glob_match(std::string_view pattern, std::string_view text);

class PermissionTable {
 public:
  explicit PermissionTable(std::vector<PermissionGrant> grants) : grants_(std::move(grants)) {}

  // The grant that lets `window` call `operation` ("facility.operation"), or the refusal.
  Result<const PermissionGrant*> check(std::string_view operation, std::string_view window) const;

 private:
  std::vector<PermissionGrant> grants_;
};

std::string refused_text(std::string_view operation, std::string_view window);

// True when the grant has no URL patterns, or `url` matches one of them.
bool url_in_scope(const std::vector<std::string>& allow, std::string_view url);

}  // namespace corvane::shell
