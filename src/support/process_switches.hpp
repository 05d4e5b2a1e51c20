// Settings that hold for the whole process, made once by each program's main before any thread
// starts: a library has no business changing them behind its caller.
#pragma once

namespace corvane {

// A write to a connection the peer has closed answers an error instead of ending the process
// (the MCP server's connections, the pipes of the programs started); the allocator keeps freed
// blocks for reuse (see process_switches.cpp).
void set_process_switches();

}  // namespace corvane
