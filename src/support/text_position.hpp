// Where in a text a reader stopped, in the words its failures use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// "at line L column C" for the byte at `offset` (the text's end when past it): lines count
// from 1, columns are the bytes before it on its line.
std::string line_column_text(std::string_view text, std::size_t offset);

}  // namespace corvane
