// The application menu: the product's submenu, Edit and Help. Custom items turn into events
// for the page; the Edit items run the web view's own editing commands so that the keys keep
// working inside text fields.
#include <string>

#include "shell/bridge/facility_args.hpp"
#include "shell/gtk/shell_state.hpp"
#include "shell/host/app_events.hpp"

namespace corvane::shell {

namespace {

using State = DesktopShell::State;

void on_custom_item(GtkMenuItem* item, gpointer data) {
  auto* state = static_cast<State*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "corvane-id"));
  if (auto event = menu_event_for(id ? id : "")) state->shell->emit(*event, nullptr);
}

void on_editing_command(GtkMenuItem* item, gpointer data) {
  auto* state = static_cast<State*>(data);
  const char* command =
      static_cast<const char*>(g_object_get_data(G_OBJECT(item), "corvane-command"));
  if (state->view && command) webkit_web_view_execute_editing_command(state->view, command);
}

void on_about(GtkMenuItem*, gpointer data) {
  auto* state = static_cast<State*>(data);
  const auto& identity = state->config.identity;
  gtk_show_about_dialog(GTK_WINDOW(state->window), "program-name", identity.product_name.c_str(),
                        "version", identity.version.c_str(), "copyright",
                        identity.copyright.c_str(), "logo-icon-name", nullptr, nullptr);
}

void on_quit(GtkMenuItem*, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (state->window) gtk_window_close(GTK_WINDOW(state->window));
}

GtkWidget* add_item(GtkWidget* menu, const char* label, GtkAccelGroup* accel, guint key,
                    GdkModifierType mods) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  if (key) gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void add_custom(State& state, GtkWidget* menu, const char* label, const char* id,
                GtkAccelGroup* accel, guint key = 0, GdkModifierType mods = GdkModifierType(0)) {
  GtkWidget* item = add_item(menu, label, accel, key, mods);
  g_object_set_data(G_OBJECT(item), "corvane-id", const_cast<char*>(id));
  g_signal_connect(item, "activate", G_CALLBACK(on_custom_item), &state);
}

void add_editing(State& state, GtkWidget* menu, const char* label, const char* command,
                 GtkAccelGroup* accel, guint key, GdkModifierType mods) {
  GtkWidget* item = add_item(menu, label, accel, key, mods);
  g_object_set_data(G_OBJECT(item), "corvane-command", const_cast<char*>(command));
  g_signal_connect(item, "activate", G_CALLBACK(on_editing_command), &state);
}

void add_separator(GtkWidget* menu) {
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

GtkWidget* add_submenu(GtkWidget* bar, const std::string& title) {
  GtkWidget* top = gtk_menu_item_new_with_label(title.c_str());
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

}  // namespace

void install_app_menu(State& state) {
  g_autoptr(GtkAccelGroup) accel = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(state.window), accel);
  GtkWidget* bar = gtk_menu_bar_new();
  const auto ctrl = GDK_CONTROL_MASK;
  const auto ctrl_shift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

  GtkWidget* product = add_submenu(bar, state.config.identity.product_name);
  const std::string about = "_About " + state.config.identity.product_name;
  g_signal_connect(add_item(product, about.c_str(), accel, 0, GdkModifierType(0)), "activate",
                   G_CALLBACK(on_about), &state);
  add_separator(product);
  add_custom(state, product, "Check for Update", "check-update", accel);
  add_separator(product);
  add_custom(state, product, "Settings", "settings", accel, GDK_KEY_comma, ctrl);
  add_separator(product);
  g_signal_connect(add_item(product, "_Quit", accel, GDK_KEY_q, ctrl), "activate",
                   G_CALLBACK(on_quit), &state);

  GtkWidget* edit = add_submenu(bar, "Edit");
  add_editing(state, edit, "_Undo", WEBKIT_EDITING_COMMAND_UNDO, accel, GDK_KEY_z, ctrl);
  add_editing(state, edit, "_Redo", WEBKIT_EDITING_COMMAND_REDO, accel, GDK_KEY_z, ctrl_shift);
  add_separator(edit);
  add_editing(state, edit, "Cu_t", WEBKIT_EDITING_COMMAND_CUT, accel, GDK_KEY_x, ctrl);
  add_editing(state, edit, "_Copy", WEBKIT_EDITING_COMMAND_COPY, accel, GDK_KEY_c, ctrl);
  add_editing(state, edit, "_Paste", WEBKIT_EDITING_COMMAND_PASTE, accel, GDK_KEY_v, ctrl);
  add_editing(state, edit, "Select _All", WEBKIT_EDITING_COMMAND_SELECT_ALL, accel, GDK_KEY_a,
              ctrl);

  GtkWidget* help = add_submenu(bar, "Help");
  add_custom(state, help, "Documentation", "documentation", accel);
  add_separator(help);
  add_custom(state, help, "Change Log", "changelog", accel);
  add_separator(help);
  add_custom(state, help, "Submit Bug Report", "bug-report", accel);

  gtk_box_pack_start(GTK_BOX(state.layout), bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(state.layout), bar, 0);
  gtk_widget_show_all(bar);
  state.menu_bar = bar;
  gtk_widget_set_sensitive(bar, state.menu_enabled);
}

// While the page shows a modal dialog the menu stands aside, or Ctrl+, would open Settings over
// the issue report and drop what the user typed. An insensitive bar cannot be opened, by the
// pointer or by F10, and none of its items' accelerators act: GTK lets an item's accelerator
// act only while the item, the item its menu hangs from and the bar are all sensitive. The
// keys of the Edit items then reach the web view, which edits its text fields by itself.
void register_menu_facility(State& state) {
  state.facilities.add("menu.set_enabled", [&state](const FacilityCall& call) -> Result<Json> {
    state.menu_enabled = TRY(optional_flag(call.operation, call.args, "enabled", true));
    if (state.menu_bar) gtk_widget_set_sensitive(state.menu_bar, state.menu_enabled);
    return Json(nullptr);
  });
}

}  // namespace corvane::shell
