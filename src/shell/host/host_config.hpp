// The fixed description of the program that the desktop shell is given at start-up: identity,
// the window, the command-line arguments, facility settings and the operations the page may
// call. Written as a document in config/ and compiled into the executable.
#pragma once

#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::shell {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string copyright;
};

struct WindowConfig {
  std::string label;
  std::string page;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool visible = false;
  std::string background;  // "#rrggbb"
  bool resizable = true;
  bool decorations = true;
  bool zoom_hotkeys = false;
  bool drag_drop = true;
};

struct CliArgumentDef {
  std::string name;
  std::string short_name;  // one character, or empty
  bool takes_value = false;
  std::string description;
};

// One row of the permission table: these operations of one facility, for these windows, with
// the URL patterns that bound them where the facility has such a scope.
struct PermissionGrant {
  std::string facility;
  std::vector<std::string> windows;
  std::vector<std::string> operations;
  std::vector<std::string> allow;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

struct HostConfig {
  Identity identity;
  WindowConfig window;
  std::vector<CliArgumentDef> cli;
  std::vector<std::string> sql_preload;
  UpdaterConfig updater;
  std::vector<PermissionGrant> permissions;
};

// Reads the configuration document; any missing or ill-typed item fails with its name.
Result<HostConfig> parse_host_config(const std::string& text);

// The document compiled into the executable.
Result<HostConfig> build_host_config();

}  // namespace corvane::shell
