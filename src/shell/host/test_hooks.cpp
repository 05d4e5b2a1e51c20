/*
 * Maps each test hook to an environment variable and reads it, and strips the automation switch
 * from the argument list. When CORVANE_TEST_HOOKS is off, both functions answer as if nothing were
 * set and leave the arguments alone.
 */
#include "shell/host/test_hooks.hpp"

#include <algorithm>
#include <cstdlib>

namespace corvane::shell {

#if CORVANE_TEST_HOOKS

namespace {

const char* variable_name(TestHook hook) {
  switch (hook) {
    case TestHook::PickedFolder:
      return "CORVANE_TEST_PICK_FOLDER";
    case TestHook::UpdateUrl:
      return "CORVANE_TEST_UPDATE_URL";
    case TestHook::UpdatePubkey:
      return "CORVANE_TEST_UPDATE_PUBKEY";
    case TestHook::ServiceUrl:
      return "CORVANE_TEST_SERVICE_URL";
    case TestHook::TraceFirstCall:
      return "CORVANE_TRACE_FIRST_CALL";
  }
  // Reached only for a value outside the enumeration; test_hook then treats that hook as unset.
  return nullptr;
}

}  // namespace

std::optional<std::string> test_hook(TestHook hook) {
  const char* name = variable_name(hook);
  const char* value = name ? std::getenv(name) : nullptr;
  if (!value) return std::nullopt;
  return std::string(value);
}

bool take_automation_switch(std::vector<std::string>& args) {
  const auto found = std::find(args.begin(), args.end(), "--automation");
  if (found == args.end()) return false;
  // Only the first occurrence is erased, so a second "--automation" stays in args.
  args.erase(found);
  return true;
}

#else

std::optional<std::string> test_hook(TestHook) {
  return std::nullopt;
}

bool take_automation_switch(std::vector<std::string>&) {
  return false;
}

#endif

}  // namespace corvane::shell
