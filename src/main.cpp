/*
 * Sets process-wide switches, then hands the arguments to the app shell.
 */
#include "shell/run_app.hpp"
#include "support/process_switches.hpp"

int main(int argc, char** argv) {
  corvane::set_process_switches();
  return corvane::shell::run_app(argc, argv);
}
