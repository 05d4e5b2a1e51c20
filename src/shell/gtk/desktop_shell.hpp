// The desktop shell on GTK 3 and WebKitGTK: window `main` with its web view, the page served
// from the program's own scheme, the bridge, the menu and the dialogs. Main thread only, apart
// from `post` and `emit`, which any thread may call.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "shell/bridge/facility_table.hpp"
#include "shell/host/cli_parser.hpp"
#include "shell/host/host_config.hpp"
#include "shell/host/single_instance.hpp"

namespace corvane::shell {

struct LaunchOptions {
  std::vector<std::string> argv;  // the program's own command line, program path first
  bool automation = false;        // WebDriver drives the web view (test builds only)
  // Runs on the main thread before the page's first call is served: start-up work that every
  // command relies on and that the window need not wait for ends here.
  std::function<void()> before_page_calls;
};

// Runs `task` on the GTK main loop; any thread may call it.
void queue_on_main_loop(std::function<void()> task);

class DesktopShell {
 public:
  DesktopShell(const HostConfig& config, Result<CliMatches> cli, LaunchOptions options,
               app::AppContext& context);
  ~DesktopShell();
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  // Keeps the single-instance server alive for as long as the shell runs.
  void adopt_instance_server(std::unique_ptr<SingleInstanceServer> server);

  // Creates the hidden window, runs the setup step, then the event loop until the window is
  // gone. Answers the exit code.
  int run();

  void post(std::function<void()> task);
  void emit(const std::string& event, const Json& payload);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace corvane::shell
