// What the pieces of the GTK shell share: the widgets, the bridge's targets and the facilities.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "shell/bridge/bridge.hpp"
#include "shell/bridge/facility_table.hpp"
#include "shell/bridge/permissions.hpp"
#include "shell/gtk/desktop_shell.hpp"

namespace corvane::shell {

struct DesktopShell::State {
  State(const HostConfig& config, Result<CliMatches> cli, LaunchOptions options,
        app::AppContext& context);

  const HostConfig& config;
  Result<CliMatches> cli;
  LaunchOptions options;
  app::AppContext& app_context;
  PermissionTable permissions;
  FacilityTable facilities;
  FacilityServices services;
  BridgeTargets targets;

  WebKitWebContext* web_context = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* layout = nullptr;  // menu bar above the web view
  GtkWidget* menu_bar = nullptr;
  // The page has no modal dialog open (menu.set_enabled); the bar follows it once it exists.
  bool menu_enabled = true;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content_manager = nullptr;  // owned; the view holds its own ref
  bool page_calls_seen = false;
  // The page's module runs in the web process, so long text answers can go to it directly.
  bool page_takes_text = false;
  // The load of the page that create_window asks for, until the web view begins it.
  bool shell_load_pending = false;
  // The secret of the page load shown, and the one installed for the load that comes next.
  std::string page_secret;
  std::string next_page_secret;
  // Replies carry the load they belong to, so a reloaded page never receives the last one's.
  std::uint64_t page_generation = 0;
  int exit_code = 0;
  std::unique_ptr<SingleInstanceServer> instance_server;
  DesktopShell* shell = nullptr;
  std::shared_ptr<MainLoopGate> gate;
};

// The menu bar with its three submenus; menu choices become events for the page.
void install_app_menu(DesktopShell::State& state);
// menu.set_enabled: the page switches the whole menu off while a modal dialog of its own is open.
void register_menu_facility(DesktopShell::State& state);

// Folder picker and message boxes parented to the window.
void pick_folder(DesktopShell::State& state, FolderPick pick,
                 std::function<void(std::optional<std::string>)> done);
void show_message(DesktopShell::State& state, MessageBox box, std::function<void(bool)> done);

// Answers a file field of the page with the files the user chooses, and tells the page their
// full paths ("files-chosen"), which the page's own file objects never carry.
void choose_files_for_page(DesktopShell::State& state, WebKitFileChooserRequest* request);

}  // namespace corvane::shell
