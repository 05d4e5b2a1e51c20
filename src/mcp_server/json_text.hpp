// JSON as the MCP server reads and writes it: strict single-value parsing with a positioned
// fault description, nesting limits, and the two-space result text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/json.hpp"

namespace corvane::mcp {

// Exactly one JSON value with optional white space around it; on failure the reader's message
// followed by " at line {} column {}". Object members come back in ascending key order.
Result<Json> parse_json_value(std::string_view text);

// True when arrays and objects nest deeper than `limit` levels (strings are skipped).
bool nesting_deeper_than(std::string_view text, std::size_t limit);

// What a text would cost to parse, read in one pass without building anything: how deep its
// arrays and objects nest, how many tokens it holds (strings, keys included, brackets and the
// other scalars), and, when it is an array, how many elements that array has. Text that is not
// JSON is measured all the same; the parse refuses it afterwards.
struct JsonShape {
  std::size_t depth = 0;
  std::size_t tokens = 0;
  std::optional<std::size_t> array_items;
};
JsonShape measure_json_shape(std::string_view text);

// Exactly one JSON value, members in the order written (the last of a repeated key wins, in the
// place of its first), or nothing. Objects are built in time linear in their members, whatever
// their count; the reader's own builder looks each key up among those before it.
std::optional<Json> read_request_json(std::string_view text);

// One JSON value of at most kMaxJsonNesting levels, its members in ascending key order, or
// nothing.
std::optional<Json> parse_json_limited(std::string_view text);

// Two-space indentation, no trailing line feed; invalid UTF-8 is replaced, never thrown on.
std::string result_text(const Json& value);
std::string compact_text(const Json& value);

// Appends any text as a JSON string, escaped as the two texts above escape it; what is not valid
// UTF-8 is replaced as they replace it.
void append_any_json_string(std::string& out, std::string_view text);

// Appends a value as result_text writes it when it stands `depth` levels down in a larger value.
void append_result_text(std::string& out, const Json& value, int depth);

// Writes JSON text either as it stands or as the inside of a JSON string that carries it (a tool's
// text in the protocol's answer). Escaping while writing spares a text of megabytes being written
// whole and then read again to escape it. The bytes come out as append_any_json_string would escape
// what the bare form writes.
class JsonTextWriter {
 public:
  enum class Form { Bare, InString };

  JsonTextWriter(std::string& out, Form form) : out_(out), form_(form) {}

  // Bytes that a JSON string holds as they are: no quote, backslash or control character.
  void plain(std::string_view bytes) { out_.append(bytes); }
  void plain(char byte) { out_ += byte; }
  // A line break, then `indent` spaces.
  void line(std::size_t indent) {
    // One append for the usual depths: the answers hold a line per value.
    static constexpr std::string_view kBreaks[] = {
        "\n                                                                ",
        "\\n                                                                "};
    const std::string_view breaks = kBreaks[form_ == Form::Bare ? 0 : 1];
    const std::size_t lead = breaks.size() - 64;
    if (indent <= 64) {
      out_.append(breaks.data(), lead + indent);
    } else {
      out_.append(breaks.data(), lead);
      out_.append(indent, ' ');
    }
  }
  // Where the text stands now, and a return to it, dropping what was written since.
  std::size_t mark() const { return out_.size(); }
  void rewind(std::size_t mark) { out_.resize(mark); }
  bool in_string() const { return form_ == Form::InString; }
  // A JSON string whose inside needs no escape, such as a key the caller knows.
  void plain_string(std::string_view inside) {
    quote();
    out_.append(inside);
    quote();
  }
  // Valid UTF-8 text as a JSON string.
  void string(std::string_view text);
  // JSON text written some other way (valid UTF-8).
  void json(std::string_view text);

 private:
  void quote() {
    if (form_ == Form::Bare) {
      out_ += '"';
    } else {
      out_.append("\\\"", 2);
    }
  }

  std::string& out_;
  Form form_;
};

// Writes JSON text in the form the interface stores its columns in (compact: no white space,
// strings without escapes, integers of up to 18 digits, objects of distinct keys in any order)
// straight into result text form, `depth` levels down, keys in ascending byte order, reading the
// text once and building nothing. Anything else, faults and invalid UTF-8 included, is refused
// with nothing written, so that the caller reads it with the readers below.
bool write_stored_json(JsonTextWriter& out, std::string_view text, int depth);

// Writes JSON text of the plain kind that stored columns hold (literals, strings, integers of up
// to 18 digits, arrays, objects with unescaped distinct keys) straight into result text form,
// keys in ascending byte order, without building a value. Anything else, faults included, is
// refused so that the caller reads it fully. One instance serves one thread; it keeps its
// buffers from one text to the next.
class QuickJsonText {
 public:
  // Reads valid UTF-8 `text`; false leaves nothing to write.
  bool read(std::string_view text);
  // Appends what was read, `depth` levels down.
  void write(JsonTextWriter& out, int depth) const;

 private:
  enum class Kind : unsigned char { Null, True, False, Integer, String, Array, Object };
  struct Node {
    Kind kind = Kind::Null;
    bool escaped = false;              // strings: holds a backslash
    std::uint32_t begin = 0, end = 0;  // the raw text; for strings the part inside the quotes
    std::uint32_t next = 0;            // the node after this one's elements or members
    std::uint32_t count = 0;           // elements or members
    std::uint32_t members = 0;         // objects: where their members start in `members_`
  };
  struct Member {
    std::string_view key;
    std::uint32_t value;
  };

  bool value(std::size_t& at, int depth);
  bool string(std::size_t& at, Node& node);
  void write_node(JsonTextWriter& out, std::uint32_t index, int depth) const;

  std::string_view text_;
  std::vector<Node> nodes_;
  std::vector<Member> members_;  // each object's members in key order
  std::vector<Member> pending_;  // members of the objects still open
};

}  // namespace corvane::mcp
