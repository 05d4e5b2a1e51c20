// The process from its entry point until the event loop ends.
#pragma once

namespace corvane::shell {

// Returns the exit code of the process: 0 after the window closed, the code the page asked
// for through process exit, 101 when the host configuration or the shell cannot be built.
int run_app(int argc, char** argv);

}  // namespace corvane::shell
