// Lines for whoever watches the program's standard error: warnings that have no other place to
// go, the start-up failures, the traces the tests read. Each line is written whole, in one
// call, and flushed, so that lines of two threads never interleave and none waits in a buffer
// when the program ends.
#pragma once

#include <string_view>

namespace corvane {

// Writes `text` and a line feed. A failed write has nowhere else to be told.
void write_error_line(std::string_view text);

}  // namespace corvane
