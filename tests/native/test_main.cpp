// The suites run the program's code in a process set up the way the programs' mains set theirs.
#include <gtest/gtest.h>

#include "support/process_switches.hpp"

int main(int argc, char** argv) {
  corvane::set_process_switches();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
