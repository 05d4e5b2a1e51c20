// Where a local PHP is looked for, per platform. The algorithm is the same everywhere; only
// these tables differ.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace corvane::runtime {

struct PhpSearchData {
  // A probe that tells whether PHP is on the search path, and the command that then runs it
  // (before "artisan"). Without a probe, `php` is looked up on the search path directly.
  std::vector<std::string> path_probe;
  std::vector<std::string> path_launch;
  // Asks Herd where its PHP is; with `herd_needs_lookup` only when `herd` is on the path.
  std::vector<std::string> herd_probe;
  bool herd_needs_lookup = false;
  // The variable holding the user's home folder, and the install folders in search order
  // ("{}" is the home folder).
  std::string home_variable;
  std::vector<std::string> folders;
  std::string php_file;  // the program's file name inside a folder
  // Both probes are helper programs: a hung `herd` or `where` must not hang the scan.
  std::chrono::milliseconds probe_timeout = kHelperTimeout;
};

PhpSearchData windows_php_search();
PhpSearchData linux_php_search();
// The table of the platform this program runs on.
const PhpSearchData& platform_php_search();

}  // namespace corvane::runtime
