/*
 * Holds the tables that locate_php uses to find PHP on Windows and elsewhere. On Windows, the
 * search path is probed through cmd's where, php is launched through cmd, and Herd is always
 * asked. Elsewhere, php is looked up on the search path directly, and herd is asked only when it
 * is found there. Folder entries containing "{}" are filled with the home folder from the named
 * variable.
 */
#include "commands/runtime/php_search.hpp"

namespace corvane::runtime {

PhpSearchData windows_php_search() {
  PhpSearchData data;
  data.path_probe = {"cmd", "/C", "where", "php"};
  data.path_launch = {"cmd", "/C", "php"};
  data.herd_probe = {"cmd", "/C", "herd", "which-php"};
  // Herd is asked through cmd without first looking it up; if herd is missing, only this probe
  // fails.
  data.herd_needs_lookup = false;
  data.home_variable = "USERPROFILE";
  data.folders = {"{}\\.config\\herd\\bin",
                  "C:\\xampp\\php",
                  "C:\\laragon\\bin\\php",
                  "C:\\wamp64\\bin\\php",
                  "C:\\tools\\php",
                  "{}\\scoop\\apps\\php\\current",
                  "C:\\php"};
  data.php_file = "php.exe";
  return data;
}

PhpSearchData linux_php_search() {
  PhpSearchData data;
  data.herd_probe = {"herd", "which-php"};
  data.herd_needs_lookup = true;
  data.home_variable = "HOME";
  data.folders = {"{}/.config/herd-lite/bin", "/opt/lampp/bin", "/usr/local/bin", "/usr/bin"};
  data.php_file = "php";
  return data;
}

// The function-local static is built once, on the first call, and the same object is returned by
// reference on every call after.
const PhpSearchData& platform_php_search() {
#ifdef _WIN32
  static const PhpSearchData data = windows_php_search();
#else
  static const PhpSearchData data = linux_php_search();
#endif
  return data;
}

}  // namespace corvane::runtime
