#include "shell/gtk/desktop_shell.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "shell/bridge/facilities.hpp"
#include "shell/gtk/shell_state.hpp"
#include "shell/host/app_events.hpp"
#include "shell/host/embedded_files.hpp"
#include "shell/host/navigation.hpp"
#include "shell/host/page_extension.hpp"
#include "shell/host/test_hooks.hpp"
#include "shell/updater/updater.hpp"
#include "support/app_data_dir.hpp"
#include "support/platform.hpp"
#include "support/process.hpp"
#include "support/standard_error.hpp"

namespace corvane::shell {

namespace {

using State = DesktopShell::State;

constexpr const char* platform_name() {
  switch (kBuildOs) {
    case Os::Windows:
      return "windows";
    case Os::MacOs:
      return "macos";
    case Os::Linux:
      break;
  }
  return "linux";
}

void run_script(State& state, const std::string& script) {
  if (!state.view) return;
  webkit_web_view_evaluate_javascript(state.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// --- the page's files --------------------------------------------------------------------

void finish_not_found(WebKitURISchemeRequest* request, const std::string& path) {
  g_autoptr(GError) error =
      g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", path.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_own_origin(uri)) return finish_not_found(request, uri);
  std::string path = uri.substr(kPageOrigin.size());
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";
  const EmbeddedFile* file = find_embedded(ui_files(), path);
  if (!file) return finish_not_found(request, path);
  auto bytes = decompress(*file);
  if (!bytes) return finish_not_found(request, path);

  auto* owned = new std::string(std::move(*bytes));
  g_autoptr(GBytes) data = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(data);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_content_type(response, file->mime_type);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

// --- the bridge ----------------------------------------------------------------------------

constexpr const char* kSettleTextMessage = "corvane.settle-text";
constexpr const char* kTextPieceMessage = "corvane.text-piece";
constexpr const char* kTextAnswersMessage = "corvane.text-answers";

// Hands a long text answer to the page's module in the web process, which makes the page's
// string straight from the bytes; the message carries them without a copy here.
// A long text goes in pieces of about this many bytes, each a message of its own: the web
// process receives, converts and hands on one piece at a time, with frames drawn between them,
// where one message of the whole text would hold the page's main thread for all of it.
constexpr std::size_t kTextPieceBytes = 1 << 20;

bool send_text_answer(State& state, std::int64_t id, std::string& text) {
  if (!state.view || !state.page_takes_text) return false;
  // Every piece's message refers to the one text, which goes when the last message does.
  auto* owned =
      new std::shared_ptr<const std::string>(std::make_shared<const std::string>(std::move(text)));
  const std::string& whole = **owned;
  std::size_t from = 0;
  do {
    std::size_t to = std::min(whole.size(), from + kTextPieceBytes);
    // Never inside a character: back to the first byte of the one the cut would split.
    while (to < whole.size() && to > from && (static_cast<unsigned char>(whole[to]) & 0xC0) == 0x80)
      --to;
    if (to == from) to = std::min(whole.size(), from + kTextPieceBytes);
    const bool last = to == whole.size();
    auto* holder = new std::shared_ptr<const std::string>(*owned);
    GVariant* bytes = g_variant_new_from_data(
        G_VARIANT_TYPE_BYTESTRING, whole.data() + from, to - from, TRUE,
        [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, holder);
    // The call's id goes in the name: a tuple of id and text would be written out once more.
    const std::string name =
        fmt::format("{}:{}", last ? kSettleTextMessage : kTextPieceMessage, id);
    webkit_web_view_send_message_to_page(state.view, webkit_user_message_new(name.c_str(), bytes),
                                         nullptr, nullptr, nullptr);
    from = to;
  } while (from < whole.size());
  delete owned;
  return true;
}

// The module tells the program that it runs beside the page; only the program's own module
// can send the web view a message.
gboolean on_view_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), kTextAnswersMessage) != 0) return FALSE;
  static_cast<State*>(data)->page_takes_text = true;
  return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  // Until the next web process announces its module, long texts go as scripts: one sent to a
  // process without the module would never settle its call.
  static_cast<State*>(data)->page_takes_text = false;
}

void on_page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& state = *static_cast<State*>(data);
  // Every frame of the page reaches this handler; only the top frame's own script knows the
  // secret of the page load shown, so a message without it comes from somewhere else.
  const char* shown = state.view ? webkit_web_view_get_uri(state.view) : nullptr;
  if (!shown || !is_own_origin(shown)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  // The text goes as soon as it is read: a call's arguments can be large.
  auto call = [&] {
    g_autofree gchar* text = jsc_value_to_string(value);
    return parse_page_message(text, state.page_secret);
  }();
  if (!call) return;
  if (!state.page_calls_seen && state.options.before_page_calls) {
    state.options.before_page_calls();
  }

  if (!state.page_calls_seen && test_hook(TestHook::TraceFirstCall)) {
    write_error_line("corvane: first page call " + call->operation);
  }
  state.page_calls_seen = true;

  const auto generation = state.page_generation;
  State* target = &state;
  // The reply reaches the state only on the main loop and only while the shell lives.
  PageDelivery delivery{[target, generation](std::string script) {
                          if (generation == target->page_generation) run_script(*target, script);
                        },
                        [target, generation](std::int64_t id, std::string& text) {
                          // Nobody waits for the answer of a page load that is gone.
                          if (generation != target->page_generation) return true;
                          return send_text_answer(*target, id, text);
                        }};
  auto written = page_written_reply(state.gate, call->id, delivery);
  auto reply = page_reply(state.gate, call->id, std::move(delivery));
  route_page_call(state.targets, state.config.window.label, std::move(*call), std::move(reply),
                  std::move(written));
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& state = *static_cast<State*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  ++state.page_generation;
  // The document now shown got the scripts installed for its load, and with them this secret.
  state.page_secret = state.next_page_secret;
  // A new document has no dialog open: the menu of the last one's comes back.
  state.menu_enabled = true;
  if (state.menu_bar) gtk_widget_set_sensitive(state.menu_bar, TRUE);
}

// The top frame's scripts at document start: the platform name, and the secret of the next page
// load, which the page's bridge takes (and removes) before any other script of the page runs.
// Installed anew for every load of the page, so each load has its own secret.
void install_page_scripts(State& state) {
  state.next_page_secret = make_page_secret();
  std::string facts = state.options.automation ? ",automation:true" : "";
  // The whole-program checks send issue reports to a local stub.
  if (const auto service = test_hook(TestHook::ServiceUrl)) {
    facts += fmt::format(",serviceUrl:{}", dump_json(*service));
  }
  const std::string source = fmt::format(
      "window.__corvaneHost=Object.freeze({{platform:{}{}}});"
      "Object.defineProperty(window,'__corvaneSecret',{{value:{},configurable:true}});",
      dump_json(platform_name()), facts, dump_json(state.next_page_secret));
  const std::string allowed = fmt::format("{}/*", kPageOrigin);
  const gchar* allow_list[] = {allowed.c_str(), nullptr};
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_remove_all_scripts(state.content_manager);
  webkit_user_content_manager_add_script(state.content_manager, script);
}

// --- navigation ----------------------------------------------------------------------------

NavigationKind navigation_kind(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationKind::LinkClick;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      return NavigationKind::FormSubmit;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return NavigationKind::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return NavigationKind::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationKind::FormResubmit;
    default:
      return NavigationKind::Other;
  }
}

bool is_opener_click(WebKitNavigationAction* action, bool new_window) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
      webkit_navigation_action_get_mouse_button(action) != 1) {
    return false;
  }
  const guint mods = webkit_navigation_action_get_modifiers(action);
  if (mods & (GDK_META_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) return false;
  return new_window || (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
}

gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  choose_files_for_page(*static_cast<State*>(data), request);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& state = *static_cast<State*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  const char* shown = state.view ? webkit_web_view_get_uri(state.view) : nullptr;
  const NavigationRequest request{uri, navigation_kind(action), new_window,
                                  is_opener_click(action, new_window)};
  switch (decide_navigation(request, ShownPage{shown ? shown : "", state.shell_load_pending})) {
    case NavigationVerdict::LoadPage:
      state.shell_load_pending = false;
      install_page_scripts(state);
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::Stay:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::OpenInBrowser:
      (void)state.services.open_url(uri);
      webkit_policy_decision_ignore(decision);
      break;
    case NavigationVerdict::Refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// --- window life ---------------------------------------------------------------------------

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto& state = *static_cast<State*>(data);
  state.window = nullptr;
  state.view = nullptr;
  app::stop_background_work(state.app_context);
  gtk_main_quit();
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto& state = *static_cast<State*>(data);
  if (state.window) gtk_widget_destroy(state.window);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<State*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& state = *static_cast<State*>(data);
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, state.config.identity.product_name.c_str());
  webkit_application_info_set_version(info, 0, 11, 0);
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), &state);
}

void set_window_icon(GtkWindow* window) {
  auto png = read_config_file("icons/32x32.png");
  if (!png) return;
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader));
  }
}

WebKitWebContext* create_web_context(State& state) {
  // The web view keeps its storage beside the program's other data, like a per-program profile.
  std::string data_dir, cache_dir;
  if (auto dir = resolve_app_data_dir(); dir && ensure_private_dir(*dir)) {
    data_dir = (*dir / "webview").string();
  }
  cache_dir =
      (std::filesystem::path(g_get_user_cache_dir()) / state.config.identity.identifier / "webview")
          .string();
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(), "base-cache-directory",
      cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // A single local document: its few files come from memory anyway, so no cache of earlier
  // resources is worth its memory.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Without its module the page still gets every answer, each through a settle script.
  const auto cache_root =
      std::filesystem::path(g_get_user_cache_dir()) / state.config.identity.identifier;
  if (auto modules = install_page_extension(cache_root)) {
    webkit_web_context_set_web_extensions_directory(context, modules->c_str());
  } else {
    write_error_line("corvane: page module: " + modules.error());
  }

  const std::string scheme(kPageScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_page_file, &state, nullptr);
  if (state.options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &state);
  }
  return context;
}

WebKitUserContentManager* create_content_manager(State& state) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-received::corvane", G_CALLBACK(on_page_message),
                   &state);
  webkit_user_content_manager_register_script_message_handler(manager, "corvane");
  return manager;
}

void create_window(State& state) {
  const WindowConfig& config = state.config.window;
  // The page is dark; the menu bar and the native dialogs follow it. Set before any widget is
  // made, so that the theme is read once, in its dark variant: set later, the light one read for
  // the web view is read again, dark, and every widget styled anew (70-110 ms at start-up).
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  state.web_context = create_web_context(state);
  WebKitUserContentManager* manager = create_content_manager(state);
  state.content_manager = manager;
  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // The page is flat panels and text: drawn without the GPU it looks the same and the program
  // starts with about 40% less memory in its web processes (sum of PSS), since no GL context,
  // shader cache or compositing buffers are set up.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // One page that never navigates: nothing to keep for going back.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  state.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.web_context,
                                            "user-content-manager", manager, "settings", settings,
                                            "is-controlled-by-automation",
                                            state.options.automation ? TRUE : FALSE, nullptr));

  GdkRGBA background;
  if (gdk_rgba_parse(&background, config.background.c_str())) {
    webkit_web_view_set_background_color(state.view, &background);
  }
  g_signal_connect(state.view, "decide-policy", G_CALLBACK(on_decide_policy), &state);
  g_signal_connect(state.view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), &state);
  g_signal_connect(state.view, "load-changed", G_CALLBACK(on_load_changed), &state);
  g_signal_connect(state.view, "close", G_CALLBACK(on_view_close), &state);
  g_signal_connect(state.view, "user-message-received", G_CALLBACK(on_view_message), &state);
  g_signal_connect(state.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   &state);
  // The web process starts with the load; the window is put together while it comes up. The
  // document goes with the load, at its own address, so the web process need not ask the scheme
  // for it before anything else; the files it names, and a reload, still come from there.
  const std::string page = fmt::format("{}/{}", kPageOrigin, config.page);
  state.shell_load_pending = true;
  if (const auto html = read_ui_file(config.page)) {
    webkit_web_view_load_html(state.view, html->c_str(), page.c_str());
  } else {
    webkit_web_view_load_uri(state.view, page.c_str());
  }

  state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(state.window);
  // The configuration leaves the title empty for platforms that draw none; a Linux title bar
  // and task switcher would otherwise read "Unnamed Window".
  const std::string& title =
      config.title.empty() ? state.config.identity.product_name : config.title;
  gtk_window_set_title(window, title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  set_window_icon(window);

  state.layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(state.layout), GTK_WIDGET(state.view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(state.window), state.layout);
  gtk_widget_show_all(state.layout);
  g_signal_connect(state.window, "destroy", G_CALLBACK(on_window_destroyed), &state);
}

// The setup step: a sync run stays hidden and has no menu; otherwise the window is shown,
// focused and given its menu.
void setup_app(State& state) {
  if (is_sync_run(state.cli)) return;
  if (!state.window) return;
  gtk_widget_show(state.window);
  gtk_window_present(GTK_WINDOW(state.window));
  install_app_menu(state);
}

Status open_in_browser(State& state, const std::string& url) {
  g_autoptr(GError) error = nullptr;
  if (!gtk_show_uri_on_window(state.window ? GTK_WINDOW(state.window) : nullptr, url.c_str(),
                              GDK_CURRENT_TIME, &error)) {
    return make_error(fmt::format("Failed to open {}: {}", url, error ? error->message : ""));
  }
  return success();
}

void end_process(State& state, int code) {
  state.exit_code = code;
  if (state.window) {
    gtk_widget_destroy(state.window);
  } else {
    gtk_main_quit();
  }
}

Status restart(State& state) {
  // After an update the file now at the program's path is the one to start.
  auto self = running_executable();
  if (!self) return make_error(fmt::format("Failed to restart: {}", self.error()));
  // The new instance must find no running one to forward to.
  if (state.instance_server) state.instance_server->release();
  ProcessSpec spec;
  spec.program = self->string();
  spec.args.assign(state.options.argv.begin() + (state.options.argv.empty() ? 0 : 1),
                   state.options.argv.end());
  if (const auto spawned = spawn_detached(spec); !spawned) {
    return make_error(fmt::format("Failed to restart: {}", spawned.error()));
  }
  State* target = &state;
  state.shell->post([target] { end_process(*target, 0); });
  return success();
}

}  // namespace

void queue_on_main_loop(std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

DesktopShell::State::State(const HostConfig& config, Result<CliMatches> cli, LaunchOptions options,
                           app::AppContext& context)
    : config(config),
      cli(std::move(cli)),
      options(std::move(options)),
      app_context(context),
      permissions(config.permissions),
      services{config, this->cli, context.pool, {}, {}, {}, {}, {}, {}, {}},
      targets{app::command_table(), context, facilities, permissions} {}

DesktopShell::DesktopShell(const HostConfig& config, Result<CliMatches> cli, LaunchOptions options,
                           app::AppContext& context)
    : state_(std::make_unique<State>(config, std::move(cli), std::move(options), context)) {
  State* state = state_.get();
  state->shell = this;
  FacilityServices& services = state->services;
  state->gate = std::make_shared<MainLoopGate>(queue_on_main_loop);
  // Facilities may call these from pool threads at any time, even while the shell goes away:
  // they hold the gate, and the state is touched only by tasks that the open gate lets run.
  services.emit = [state, gate = state->gate](const std::string& event, const Json& payload) {
    gate->post([state, script = event_script(event, payload)] { run_script(*state, script); });
  };
  services.run_on_main = [gate = state->gate](std::function<void()> task) {
    gate->post(std::move(task));
  };
  services.open_url = [state](const std::string& url) { return open_in_browser(*state, url); };
  services.exit_process = [state](int code) {
    state->shell->post([state, code] { end_process(*state, code); });
  };
  services.restart_process = [state] { return restart(*state); };
  services.pick_folder = [state](FolderPick pick,
                                 std::function<void(std::optional<std::string>)> done) {
    pick_folder(*state, std::move(pick), std::move(done));
  };
  services.show_message = [state](MessageBox box, std::function<void(bool)> done) {
    show_message(*state, std::move(box), std::move(done));
  };
  register_facilities(state->facilities, services);
  register_menu_facility(*state);
}

DesktopShell::~DesktopShell() {
  // Nothing queued for the main loop may run against the state from here on, and no second
  // launch may emit into it.
  state_->gate->close();
  state_->instance_server.reset();
  if (state_->window) gtk_widget_destroy(state_->window);
  if (state_->content_manager) g_object_unref(state_->content_manager);
  if (state_->web_context) g_object_unref(state_->web_context);
}

void DesktopShell::adopt_instance_server(std::unique_ptr<SingleInstanceServer> server) {
  state_->instance_server = std::move(server);
}

int DesktopShell::run() {
  create_window(*state_);
  setup_app(*state_);
  gtk_main();
  return state_->exit_code;
}

void DesktopShell::post(std::function<void()> task) {
  state_->gate->post(std::move(task));
}

void DesktopShell::emit(const std::string& event, const Json& payload) {
  state_->services.emit(event, payload);
}

}  // namespace corvane::shell
