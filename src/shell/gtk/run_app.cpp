#include "shell/run_app.hpp"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>

#include "app/startup_log.hpp"
#include "shell/gtk/desktop_shell.hpp"
#include "shell/host/host_config.hpp"
#include "shell/host/single_instance.hpp"
#include "shell/host/test_hooks.hpp"
#include "support/standard_error.hpp"
#include "support/thread_pool.hpp"
#include "support/utf8.hpp"

namespace corvane::shell {

namespace {

constexpr int kFatalExit = 101;
constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

struct ConfigJob {
  std::optional<Result<HostConfig>> result;
};

// The configuration is built on a thread of its own with a large stack, as the shell expects.
std::optional<Result<HostConfig>> build_config_on_own_thread() {
  ConfigJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigStack);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        static_cast<ConfigJob*>(data)->result = build_host_config();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) return std::nullopt;
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

int fatal(const std::string& message) {
  write_error_line("corvane: " + message);
  return kFatalExit;
}

std::string current_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : decode_utf8_lossy(cwd.string());
}

// Gives the pool's tasks (a stopping MCP server writing its last log line) a moment, without
// letting a long scan hold the exit; the process then ends at once.
[[noreturn]] void end_process(ThreadPool& pool, int code) {
  auto idle = std::async(std::launch::async, [&pool] { pool.wait_idle(); });
  idle.wait_for(std::chrono::seconds(2));
  (void)std::fflush(nullptr);
  _exit(code);
}

}  // namespace

int run_app(int argc, char** argv) {
#if defined(_WIN32)
  app::enrich_path_from_user_env();
#else
  // The login shell answers while the window and its web view are built; the main thread sets
  // PATH once the answer is in, and at the latest before the page's first call, which is where
  // every command that starts a program comes from.
  app::LoginShellPath login_path(queue_on_main_loop);
#endif
  LaunchOptions options;
#if !defined(_WIN32)
  options.before_page_calls = [&login_path] { login_path.apply(); };
#endif
  options.argv.assign(argv, argv + argc);
  std::vector<std::string> args(options.argv.begin() + (argc > 0 ? 1 : 0), options.argv.end());
  options.automation = take_automation_switch(args);

  auto config = build_config_on_own_thread();
  if (!config) {
    // This one text is read as it stands, without the program's prefix.
    write_error_line("unable to create thread with 8MiB stack");
    return kFatalExit;
  }
  if (!*config) return fatal(config->error());
  const HostConfig& host = config->value();
  auto cli = parse_command_line(host.cli, args);

  // A second launch hands its command line to the running instance and ends, without a window.
  auto socket = single_instance_socket_path(host.identity.identifier);
  const Json payload = single_instance_payload(options.argv, current_folder());
  if (socket && forward_to_running_instance(*socket, payload)) return 0;

  if (!gtk_init_check(&argc, &argv)) return fatal("cannot open the display");

  ThreadPool pool;
  app::AppContext context(pool);
  int exit_code = 0;
  {
    DesktopShell shell(host, std::move(cli), std::move(options), context);
    if (socket) {
      auto server = SingleInstanceServer::listen(
          *socket, [&shell](Json message) { shell.emit("single-instance", message); });
      if (server) {
        shell.adopt_instance_server(std::move(*server));
      } else if (forward_to_running_instance(*socket, payload)) {
        // Another instance started between our two looks.
        return 0;
      } else {
        write_error_line("corvane: single instance: " + server.error());
      }
    }
    exit_code = shell.run();
  }
#if !defined(_WIN32)
  login_path.apply();
#endif
  app::stop_background_work(context);
  end_process(pool, exit_code);
}

}  // namespace corvane::shell
