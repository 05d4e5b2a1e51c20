// A tool's success as the protocol's CallToolResult: one text item, isError false, written as
// compact JSON text with the tool's text escaped into it while that text is being written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "mcp_server/json_text.hpp"

namespace corvane::mcp {

// A JSON-RPC result already written as compact JSON text.
struct WrittenJson {
  std::string text;
};

class ToolAnswerWriter {
 public:
  ToolAnswerWriter();
  ToolAnswerWriter(const ToolAnswerWriter&) = delete;
  ToolAnswerWriter& operator=(const ToolAnswerWriter&) = delete;

  // Room for the answer of a text of about `size` bytes, so that a large one grows once.
  void reserve(std::size_t size) { out_.reserve(out_.size() + size + 64); }
  // Where the tool's text goes; valid UTF-8 only.
  JsonTextWriter& text() { return text_; }
  WrittenJson finish() &&;

 private:
  std::string out_;
  JsonTextWriter text_;
};

// The answer of a text written beforehand; what is not valid UTF-8 is replaced.
WrittenJson tool_answer(std::string_view text);

}  // namespace corvane::mcp
