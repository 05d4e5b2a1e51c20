// What the whole-program checks set to drive the program without a person or the outside world:
// a folder that answers the picker, local stubs for the update and issue services, a line at the
// page's first call, and WebDriver control of the window. Only the build made for the tests
// answers them; the program a user builds holds none of it, not even the names (see the
// CMakeLists.txt of src/shell).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::shell {

enum class TestHook {
  PickedFolder,    // the folder the picker answers with; empty: the picker is cancelled
  UpdateUrl,       // the update service's base address; empty: no update service at all
  UpdatePubkey,    // the key update packages are signed with
  ServiceUrl,      // where issue reports go
  TraceFirstCall,  // set: the page's first call is written to standard error
};

// The hook's value; none when it is not set, and always none in the user's build.
std::optional<std::string> test_hook(TestHook hook);

// Takes the automation switch out of the arguments and answers whether it was there. The user's
// build leaves the arguments as they are, so the switch is an unknown argument there.
bool take_automation_switch(std::vector<std::string>& args);

}  // namespace corvane::shell
