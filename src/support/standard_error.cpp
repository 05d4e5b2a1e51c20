/*
 * Joins the text and its line feed in one buffer, so that one fwrite call writes the whole line
 * before the flush.
 */
#include "support/standard_error.hpp"

#include <cstdio>
#include <string>

namespace corvane {

void write_error_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

}  // namespace corvane
