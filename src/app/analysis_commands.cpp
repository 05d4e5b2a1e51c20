#include "app/command_groups.hpp"

namespace corvane::app {

void add_analysis_commands(CommandTable&) {}

}  // namespace corvane::app
