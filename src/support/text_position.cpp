#include "support/text_position.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace corvane {

std::string line_column_text(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return fmt::format("at line {} column {}", line, column);
}

}  // namespace corvane
