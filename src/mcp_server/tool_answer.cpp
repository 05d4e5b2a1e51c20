#include "mcp_server/tool_answer.hpp"

namespace corvane::mcp {

namespace {

// The members around the text, in the order the value form of the answer keeps them.
constexpr std::string_view kBeforeText = R"({"content":[{"type":"text","text":)";
constexpr std::string_view kAfterText = R"(}],"isError":false})";

}  // namespace

ToolAnswerWriter::ToolAnswerWriter() : text_(out_, JsonTextWriter::Form::InString) {
  out_ = kBeforeText;
  out_ += '"';
}

WrittenJson ToolAnswerWriter::finish() && {
  out_ += '"';
  out_ += kAfterText;
  return WrittenJson{std::move(out_)};
}

WrittenJson tool_answer(std::string_view text) {
  std::string out;
  out.reserve(kBeforeText.size() + text.size() + text.size() / 8 + kAfterText.size() + 2);
  out = kBeforeText;
  append_any_json_string(out, text);
  out += kAfterText;
  return WrittenJson{std::move(out)};
}

}  // namespace corvane::mcp
