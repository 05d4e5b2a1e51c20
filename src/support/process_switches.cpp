#include "support/process_switches.hpp"

#include <csignal>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvane {

void set_process_switches() {
#if !defined(_WIN32)
  (void)std::signal(SIGPIPE, SIG_IGN);
#endif
#if defined(__GLIBC__)
  // Every MCP route call allocates megabytes and frees them before it answers: SQLite's page
  // cache and the sort of the route statement, the answer texts. By default the allocator maps
  // such blocks afresh and hands freed memory back at once, so each call pays again for faulting
  // every page in, which costs more than the work done on them. Keeping up to 32 MiB for reuse
  // makes the next call find them ready. One arena per worker thread would keep a call's worth
  // of memory in each of them; two shared arenas keep it once or twice, and parallel calls spend
  // no more waiting on them.
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
}

}  // namespace corvane
