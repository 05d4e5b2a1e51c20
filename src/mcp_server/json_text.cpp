#include "mcp_server/json_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

#include "support/ascii.hpp"
#include "support/text_position.hpp"
#include "support/utf8.hpp"

namespace corvane::mcp {

namespace {

constexpr std::size_t kMaxNesting = kMaxJsonNesting;

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// 1-based line and the column of the character at `index` (0 before any character).
// The reader's own phrase out of its exception text ("... - invalid literal; last read: ...").
std::string reader_phrase(const std::string& what) {
  std::string phrase = what;
  if (const auto dash = phrase.find(" - "); dash != std::string::npos) phrase.erase(0, dash + 3);
  if (const auto semi = phrase.find(';'); semi != std::string::npos) phrase.erase(semi);
  return phrase;
}

}  // namespace

Result<Json> parse_json_value(std::string_view text) {
  const auto fault = [&](std::string_view phrase, std::size_t at) {
    return make_error(std::string(phrase) + " " + line_column_text(text, at));
  };
  std::size_t first = 0;
  while (first < text.size() && is_json_space(text[first])) ++first;
  if (first == text.size()) return fault("EOF while parsing a value", text.size());
  if (std::string_view("{[\"-0123456789tfn").find(text[first]) == std::string_view::npos) {
    return fault("expected value", first + 1);
  }
  // Deep nesting is refused before parsing: writing or freeing such a value would recurse.
  if (nesting_deeper_than(text, kMaxNesting)) {
    return fault("recursion limit exceeded", text.size());
  }
  auto read = read_json(text, KeyOrder::Sorted);
  if (read) return std::move(read).value();
  const std::string& what = read.error();
  if (read.failure().kind == JsonFault::NumberOutOfRange) {
    // The reader names the number it could not hold ("number overflow parsing '1e400'").
    const auto open = what.find('\'');
    const auto close = what.rfind('\'');
    std::size_t at = text.size();
    if (open != std::string::npos && close > open) {
      const std::string number = what.substr(open + 1, close - open - 1);
      if (const auto found = text.find(number); found != std::string_view::npos) {
        at = found + number.size();
      }
    }
    return fault("number out of range", at);
  }
  const std::size_t at = read.failure().byte;
  if (what.find("expected end of input") != std::string::npos) {
    return fault("trailing characters", at);
  }
  if (at > text.size()) return fault("EOF while parsing a value", text.size());
  return fault(reader_phrase(what), at);
}

std::optional<Json> parse_json_limited(std::string_view text) {
  return parse_json_bounded(text, kMaxNesting, KeyOrder::Sorted);
}

bool nesting_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
  }
  return false;
}

JsonShape measure_json_shape(std::string_view text) {
  JsonShape shape;
  std::size_t first = 0;
  while (first < text.size() && is_json_space(text[first])) ++first;
  const bool array = first < text.size() && text[first] == '[';
  std::size_t depth = 0;
  std::size_t commas = 0;     // between the top array's elements
  bool top_has_item = false;  // the top array holds anything
  bool in_scalar = false;     // inside a number or a literal
  for (std::size_t i = first; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      ++shape.tokens;
      in_scalar = false;
      if (depth == 1) top_has_item = true;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      continue;
    }
    if (c == '[' || c == '{') {
      ++shape.tokens;
      in_scalar = false;
      if (depth == 1) top_has_item = true;
      shape.depth = std::max(shape.depth, ++depth);
    } else if (c == ']' || c == '}') {
      in_scalar = false;
      if (depth > 0) --depth;
    } else if (c == ',' || c == ':' || is_json_space(c)) {
      in_scalar = false;
      if (c == ',' && depth == 1) ++commas;
    } else if (!in_scalar) {
      in_scalar = true;
      ++shape.tokens;
      if (depth == 1) top_has_item = true;
    }
  }
  if (array) shape.array_items = top_has_item ? commas + 1 : 0;
  return shape;
}

namespace {

// The library's value builder in all but one step: a key is appended to its object without
// looking for an earlier one of the same name, and an object whose keys repeat is mended once it
// is complete.
class LinearBuilder final : public nlohmann::json_sax<Json> {
 public:
  using Members = std::vector<std::pair<const std::string, Json>>;

  // Building a value may throw (out of memory), as the library's own builder may; the
  // server answers it as an internal error.
  LinearBuilder() noexcept(false) {}
  LinearBuilder(const LinearBuilder&) = delete;
  LinearBuilder& operator=(const LinearBuilder&) = delete;
  ~LinearBuilder() override = default;

  Json& root() { return root_; }

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return add(value); }
  bool number_unsigned(number_unsigned_t value) override { return add(value); }
  bool number_float(number_float_t value, const string_t&) override { return add(value); }
  bool string(string_t& value) override { return add(std::move(value)); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    Json* object = place(Json::object());
    open_.push_back(object);
    return true;
  }
  bool key(string_t& name) override {
    Members& members = open_.back()->get_ref<Json::object_t&>();
    members.emplace_back(std::move(name), nullptr);
    member_ = &members.back().second;
    return true;
  }
  bool end_object() override {
    keep_last_of_each_key(open_.back()->get_ref<Json::object_t&>());
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    Json* array = place(Json::array());
    open_.push_back(array);
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool add(Json value) {
    place(std::move(value));
    return true;
  }
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      auto& elements = parent.get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  // A repeated key keeps the place of its first occurrence and the value of its last, as the
  // library's own builder leaves it.
  static void keep_last_of_each_key(Members& members) {
    if (members.size() < 2) return;
    if (members.size() <= 8) {
      bool repeated = false;
      for (std::size_t i = 1; i < members.size() && !repeated; ++i) {
        for (std::size_t j = 0; j < i && !repeated; ++j) {
          repeated = members[i].first == members[j].first;
        }
      }
      if (!repeated) return;
    }
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return members[a].first < members[b].first;
    });
    bool repeated = false;
    for (std::size_t i = 1; i < order.size() && !repeated; ++i) {
      repeated = members[order[i]].first == members[order[i - 1]].first;
    }
    if (!repeated) return;
    std::vector<std::pair<std::size_t, std::size_t>> kept;  // first place, last value
    for (std::size_t i = 0; i < order.size();) {
      std::size_t j = i;
      while (j + 1 < order.size() && members[order[j + 1]].first == members[order[i]].first) ++j;
      kept.emplace_back(order[i], order[j]);
      i = j + 1;
    }
    std::sort(kept.begin(), kept.end());
    Members mended;
    mended.reserve(kept.size());
    for (const auto& [place, value] : kept) {
      mended.emplace_back(members[place].first, std::move(members[value].second));
    }
    members.clear();
    for (auto& member : mended) members.emplace_back(member.first, std::move(member.second));
  }

  Json root_;
  std::vector<Json*> open_;
  Json* member_ = nullptr;
};

}  // namespace

std::optional<Json> read_request_json(std::string_view text) {
  LinearBuilder builder;
  if (!read_json_events(text, builder)) return std::nullopt;
  return std::move(builder.root());
}

std::string result_text(const Json& value) {
  return dump_json(value, JsonLayout::Indented);
}

namespace {

// Bytes each byte adds when escaped: one for a two-character escape, five for \u00XX.
constexpr std::array<unsigned char, 256> kEscapeExtra = [] {
  std::array<unsigned char, 256> extra{};
  for (int c = 0; c < 0x20; ++c) extra[c] = 5;
  for (const unsigned char c : {'\b', '\t', '\n', '\f', '\r', '"', '\\'}) extra[c] = 1;
  return extra;
}();

// The same when the escape is escaped again, for a string inside the text of a string: \\u00XX,
// \\n, \\\" and \\\\.
constexpr std::array<unsigned char, 256> kTwiceEscapedExtra = [] {
  std::array<unsigned char, 256> extra{};
  for (int c = 0; c < 0x20; ++c) extra[c] = 6;
  for (const unsigned char c : {'\b', '\t', '\n', '\f', '\r'}) extra[c] = 2;
  for (const unsigned char c : {'"', '\\'}) extra[c] = 3;
  return extra;
}();

char* write_escape(char* at, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  *at++ = '\\';
  switch (c) {
    case '\b':
      *at++ = 'b';
      break;
    case '\t':
      *at++ = 't';
      break;
    case '\n':
      *at++ = 'n';
      break;
    case '\f':
      *at++ = 'f';
      break;
    case '\r':
      *at++ = 'r';
      break;
    case '"':
    case '\\':
      *at++ = static_cast<char>(c);
      break;
    default:
      *at++ = 'u';
      *at++ = '0';
      *at++ = '0';
      *at++ = kHex[c >> 4];
      *at++ = kHex[c & 0x0F];
  }
  return at;
}

char* write_twice_escaped(char* at, unsigned char c) {
  char once[6];
  const char* const end = write_escape(once, c);
  for (const char* from = once; from < end; ++from) {
    if (*from == '\\' || *from == '"') *at++ = '\\';
    *at++ = *from;
  }
  return at;
}

// Appends `text` with every byte that `extra` counts replaced by what `write` writes for it. The
// size is counted first so that the text grows once, and the common text without escapes is
// copied as it stands.
template <const std::array<unsigned char, 256>& extra, char* (*write)(char*, unsigned char)>
void append_escaped(std::string& out, std::string_view text) {
  std::size_t added = 0;
  for (const char c : text) added += extra[static_cast<unsigned char>(c)];
  if (added == 0) {
    out.append(text);
    return;
  }
  const std::size_t start = out.size();
  out.resize(start + text.size() + added);
  char* at = out.data() + start;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (extra[byte] == 0) {
      *at++ = c;
    } else {
      at = write(at, byte);
    }
  }
}

void append_escaped_once(std::string& out, std::string_view text) {
  append_escaped<kEscapeExtra, write_escape>(out, text);
}

void append_escaped_twice(std::string& out, std::string_view text) {
  append_escaped<kTwiceEscapedExtra, write_twice_escaped>(out, text);
}

// Valid UTF-8 text as a JSON string.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  append_escaped_once(out, text);
  out += '"';
}

void append_compact(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      fmt::format_to(std::back_inserter(out), "{}", value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      fmt::format_to(std::back_inserter(out), "{}", value.get<std::uint64_t>());
      return;
    case Json::value_t::string:
      append_any_json_string(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        append_compact(out, element);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto member = value.begin(); member != value.end(); ++member) {
        if (!first) out += ',';
        first = false;
        append_any_json_string(out, member.key());
        out += ':';
        append_compact(out, member.value());
      }
      out += '}';
      return;
    }
    default:  // floating-point numbers keep the reader's shortest form
      out += dump_json(value);
  }
}

}  // namespace

std::string compact_text(const Json& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

// Strings that are not valid UTF-8 take the reader's own road, which replaces what is invalid.
void append_any_json_string(std::string& out, std::string_view text) {
  if (is_valid_utf8(text)) {
    append_json_string(out, text);
  } else {
    out += dump_json(std::string(text));
  }
}

void JsonTextWriter::string(std::string_view text) {
  if (form_ == Form::Bare) {
    append_json_string(out_, text);
  } else {
    quote();
    append_escaped_twice(out_, text);
    quote();
  }
}

void JsonTextWriter::json(std::string_view text) {
  if (form_ == Form::Bare) {
    out_.append(text);
  } else {
    append_escaped_once(out_, text);
  }
}

void append_result_text(std::string& out, const Json& value, int depth) {
  // Line breaks of the written form are all structural: strings hold theirs escaped.
  const std::string text = result_text(value);
  const std::size_t indent = 2 * static_cast<std::size_t>(depth);
  std::size_t from = 0;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    out.append(text, from, at + 1 - from);
    out.append(indent, ' ');
    from = at + 1;
  }
  out.append(text, from, std::string::npos);
}

namespace {

void skip_json_space(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_json_space(text[at])) ++at;
}

// The four hexadecimal digits after "\u" at `at`, or -1.
long hex4(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long value = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_digit_value(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The text that the inside of a string stands for, once the quick reader has checked its escapes.
void append_unescaped(std::string& out, std::string_view raw) {
  std::size_t run = 0;
  for (std::size_t at = 0; at < raw.size();) {
    if (raw[at] != '\\') {
      ++at;
      continue;
    }
    out.append(raw, run, at - run);
    const char kind = raw[at + 1];
    if (kind == 'u') {
      char32_t cp = static_cast<char32_t>(hex4(raw, at));
      at += 6;
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(hex4(raw, at)) - 0xDC00);
        at += 6;
      }
      append_utf8(out, cp);
    } else {
      static constexpr std::string_view kFrom = "\"\\/bfnrt";
      static constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
      out += kTo[kFrom.find(kind)];
      at += 2;
    }
    run = at;
  }
  out.append(raw, run, std::string_view::npos);
}

}  // namespace

namespace {

// One pass over a column in the stored form, writing as it reads. An object's members are
// found first, each value only skipped over, so that they can be written in key order. The
// pieces are small and many: they gather in a buffer of the writer's own, which goes into the
// answer in one piece.
class StoredJsonWriter {
 public:
  StoredJsonWriter(JsonTextWriter& out, std::string_view text)
      : out_(out), text_(text), in_string_(out.in_string()) {}

  bool write(int depth) {
    std::size_t at = 0;
    if (!value(at, depth, 0) || at != text_.size()) return false;
    out_.plain(std::string_view(buffer_.data(), used_));
    return true;
  }

 private:
  [[gnu::always_inline]] void put(const char* bytes, std::size_t size) {
    if (used_ + size > buffer_.size()) [[unlikely]] {
      spill(bytes, size);
      return;
    }
    std::memcpy(buffer_.data() + used_, bytes, size);
    used_ += size;
  }
  [[gnu::always_inline]] void put(std::string_view bytes) { put(bytes.data(), bytes.size()); }
  [[gnu::always_inline]] void put(char byte) {
    if (used_ == buffer_.size()) [[unlikely]] {
      spill(&byte, 1);
      return;
    }
    buffer_[used_++] = byte;
  }
  // Empties the buffer into the answer, then takes the bytes given.
  void spill(const char* bytes, std::size_t size) {
    out_.plain(std::string_view(buffer_.data(), used_));
    used_ = 0;
    if (size == 0) return;
    if (size > buffer_.size()) {
      out_.plain(std::string_view(bytes, size));
    } else {
      std::memcpy(buffer_.data(), bytes, size);
      used_ = size;
    }
  }
  void quote() {
    if (in_string_) {
      put("\\\"", 2);
    } else {
      put('"');
    }
  }
  // A line break and `indent` spaces, then, with `quoted`, the quote that opens a string.
  void line(std::size_t indent, bool quoted = false) {
    constexpr std::size_t kMost = 64;
    // The spaces stand before the escaped quote, so that both go in one copy of a fixed length
    // (the tail past them pads what that copy reads); the length written is the one counted.
    static constexpr char kSpaces[] =
        "                                                                \\\""
        "                                                                ";
    constexpr std::size_t kCopy = kMost + 2;
    if (indent > kMost) {
      put(in_string_ ? std::string_view("\\n") : std::string_view("\n"));
      for (; indent > 0; indent -= std::min(indent, kMost)) put(kSpaces, std::min(indent, kMost));
      if (quoted) quote();
      return;
    }
    if (used_ + kCopy + 2 > buffer_.size()) spill(nullptr, 0);
    if (in_string_) {
      buffer_[used_++] = '\\';
      buffer_[used_++] = 'n';
    } else {
      buffer_[used_++] = '\n';
    }
    std::memcpy(buffer_.data() + used_, kSpaces + kMost - indent, kCopy);
    used_ += indent;
    if (quoted) {
      if (in_string_) {
        used_ += 2;
      } else {
        buffer_[used_++] = '"';
      }
    }
  }

  // Objects with more members, and deeper nesting, are left to the full readers; stored
  // columns hold a handful of members a few levels deep.
  static constexpr std::size_t kMaxMembers = 16;
  static constexpr int kMaxLevels = 16;

  struct Member {
    std::string_view key;
    std::size_t value = 0;  // where its value starts
    std::size_t end = 0;    // and ends
  };

  char at_or_end(std::size_t at) const { return at < text_.size() ? text_[at] : '\0'; }

  // The inside of the string that starts at `at`: no escape, no control character, valid UTF-8.
  bool string(std::size_t& at, std::string_view& inside) const {
    const std::size_t begin = ++at;
    bool wide = false;
    while (at < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at]);
      if (c == '"') {
        inside = std::string_view(text_.data() + begin, at - begin);
        ++at;
        return !wide || is_valid_utf8(inside);
      }
      if (c < 0x20 || c == '\\') return false;
      wide |= c >= 0x80;
      ++at;
    }
    return false;
  }

  // Moves `at` past the value there without checking it: to the comma or bracket that ends it.
  // False only for a string that never ends.
  bool skip(std::size_t& at) const {
    std::size_t open = 0;
    while (at < text_.size()) {
      const char c = text_[at];
      if (open == 0 && (c == ',' || c == ']' || c == '}')) return true;
      if (c == '"') {
        for (++at; at < text_.size() && text_[at] != '"'; ++at) {
          if (text_[at] == '\\') ++at;
        }
        if (at >= text_.size()) return false;
      } else if (c == '[' || c == '{') {
        ++open;
      } else if (c == ']' || c == '}') {
        --open;
      }
      ++at;
    }
    return true;
  }

  bool literal(std::size_t& at, std::string_view word) {
    if (text_.size() - at < word.size() || text_.compare(at, word.size(), word) != 0) return false;
    put(word);
    at += word.size();
    return true;
  }

  bool integer(std::size_t& at) {
    // Integers only, of at most 18 digits, as they stand; "-0" and every other number are left
    // to the reader's own conversions.
    std::size_t end = at;
    if (text_[end] == '-') ++end;
    const std::size_t digits = end;
    const char first = at_or_end(end);
    if (first < '0' || first > '9') return false;
    if (first == '0') {
      ++end;
    } else {
      while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
    }
    if (end - digits > 18 || (first == '0' && digits != at)) return false;
    const char next = at_or_end(end);
    if (next == '.' || next == 'e' || next == 'E' || (next >= '0' && next <= '9')) return false;
    put(text_.data() + at, end - at);
    at = end;
    return true;
  }

  bool array(std::size_t& at, int depth, int level) {
    ++at;
    if (at_or_end(at) == ']') {
      put("[]");
      ++at;
      return true;
    }
    const std::size_t inner = 2 * static_cast<std::size_t>(depth + 1);
    put('[');
    while (true) {
      line(inner);
      if (!value(at, depth + 1, level + 1)) return false;
      const char next = at_or_end(at++);
      if (next == ']') break;
      if (next != ',') return false;
      put(',');
    }
    line(inner - 2);
    put(']');
    return true;
  }

  bool object(std::size_t& at, int depth, int level) {
    ++at;
    if (at_or_end(at) == '}') {
      put("{}");
      ++at;
      return true;
    }
    std::array<Member, kMaxMembers> members;
    std::size_t count = 0;
    while (true) {
      if (count == kMaxMembers || at_or_end(at) != '"') return false;
      Member& member = members[count++];
      if (!string(at, member.key) || at_or_end(at) != ':') return false;
      member.value = ++at;
      if (!skip(at)) return false;
      member.end = at;
      const char next = at_or_end(at++);
      if (next == '}') break;
      if (next != ',') return false;
    }
    const auto first = members.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(count);
    std::sort(first, last, [](const Member& a, const Member& b) { return a.key < b.key; });
    // The reader keeps the last of equal keys: left to it.
    if (std::adjacent_find(
            first, last, [](const Member& a, const Member& b) { return a.key == b.key; }) != last) {
      return false;
    }
    const std::size_t inner = 2 * static_cast<std::size_t>(depth + 1);
    put('{');
    for (auto member = first; member != last; ++member) {
      if (member != first) put(',');
      line(inner, true);
      put(member->key);
      quote();
      put(": ");
      std::size_t from = member->value;
      if (!value(from, depth + 1, level + 1) || from != member->end) return false;
    }
    line(inner - 2);
    put('}');
    return true;
  }

  bool value(std::size_t& at, int depth, int level) {
    switch (at_or_end(at)) {
      case 'n':
        return literal(at, "null");
      case 't':
        return literal(at, "true");
      case 'f':
        return literal(at, "false");
      case '"': {
        std::string_view inside;
        if (!string(at, inside)) return false;
        quote();
        put(inside);
        quote();
        return true;
      }
      case '[':
        return level < kMaxLevels && array(at, depth, level);
      case '{':
        return level < kMaxLevels && object(at, depth, level);
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        return integer(at);
      default:
        return false;
    }
  }

  JsonTextWriter& out_;
  std::string_view text_;
  bool in_string_;
  std::array<char, 4096> buffer_;
  std::size_t used_ = 0;
};

}  // namespace

bool write_stored_json(JsonTextWriter& out, std::string_view text, int depth) {
  const std::size_t mark = out.mark();
  if (StoredJsonWriter(out, text).write(depth)) return true;
  out.rewind(mark);
  return false;
}

bool QuickJsonText::read(std::string_view text) {
  text_ = text;
  nodes_.clear();
  members_.clear();
  pending_.clear();
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
  std::size_t at = 0;
  skip_json_space(text, at);
  if (!value(at, 0)) return false;
  skip_json_space(text, at);
  return at == text.size();
}

bool QuickJsonText::string(std::size_t& at, Node& node) {
  node.kind = Kind::String;
  node.begin = static_cast<std::uint32_t>(++at);
  while (at < text_.size()) {
    const auto c = static_cast<unsigned char>(text_[at]);
    if (c == '"') {
      node.end = static_cast<std::uint32_t>(at++);
      return true;
    }
    if (c < 0x20) return false;
    if (c != '\\') {
      ++at;
      continue;
    }
    node.escaped = true;
    if (at + 1 >= text_.size()) return false;
    if (text_[at + 1] != 'u') {
      if (std::string_view("\"\\/bfnrt").find(text_[at + 1]) == std::string_view::npos) {
        return false;
      }
      at += 2;
      continue;
    }
    const long cp = hex4(text_, at);
    if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
    at += 6;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const long low = hex4(text_, at);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      at += 6;
    }
  }
  return false;
}

bool QuickJsonText::value(std::size_t& at, int depth) {
  if (at >= text_.size()) return false;
  const auto index = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back(Node{});
  Node node;
  node.begin = static_cast<std::uint32_t>(at);
  const auto literal = [&](std::string_view word, Kind kind) {
    if (text_.substr(at, word.size()) != word) return false;
    at += word.size();
    node.kind = kind;
    return true;
  };
  const char c = text_[at];
  switch (c) {
    case 'n':
      if (!literal("null", Kind::Null)) return false;
      break;
    case 't':
      if (!literal("true", Kind::True)) return false;
      break;
    case 'f':
      if (!literal("false", Kind::False)) return false;
      break;
    case '"':
      if (!string(at, node)) return false;
      break;
    case '[': {
      if (depth >= static_cast<int>(kMaxNesting)) return false;
      node.kind = Kind::Array;
      ++at;
      skip_json_space(text_, at);
      if (at < text_.size() && text_[at] == ']') {
        ++at;
        break;
      }
      while (true) {
        if (!value(at, depth + 1)) return false;
        ++node.count;
        skip_json_space(text_, at);
        if (at >= text_.size()) return false;
        if (text_[at] == ']') {
          ++at;
          break;
        }
        if (text_[at] != ',') return false;
        ++at;
        skip_json_space(text_, at);
      }
      break;
    }
    case '{': {
      if (depth >= static_cast<int>(kMaxNesting)) return false;
      node.kind = Kind::Object;
      const std::size_t first = pending_.size();
      ++at;
      skip_json_space(text_, at);
      if (at < text_.size() && text_[at] == '}') {
        ++at;
      } else {
        while (true) {
          if (at >= text_.size() || text_[at] != '"') return false;
          Node key;
          if (!string(at, key) || key.escaped) return false;
          skip_json_space(text_, at);
          if (at >= text_.size() || text_[at] != ':') return false;
          ++at;
          skip_json_space(text_, at);
          const auto member = static_cast<std::uint32_t>(nodes_.size());
          if (!value(at, depth + 1)) return false;
          pending_.push_back({text_.substr(key.begin, key.end - key.begin), member});
          ++node.count;
          skip_json_space(text_, at);
          if (at >= text_.size()) return false;
          if (text_[at] == '}') {
            ++at;
            break;
          }
          if (text_[at] != ',') return false;
          ++at;
          skip_json_space(text_, at);
        }
      }
      const auto begin = pending_.begin() + static_cast<std::ptrdiff_t>(first);
      std::sort(begin, pending_.end(),
                [](const Member& a, const Member& b) { return a.key < b.key; });
      if (std::adjacent_find(begin, pending_.end(), [](const Member& a, const Member& b) {
            return a.key == b.key;
          }) != pending_.end()) {
        return false;  // the reader keeps the last of equal keys: left to it
      }
      node.members = static_cast<std::uint32_t>(members_.size());
      members_.insert(members_.end(), begin, pending_.end());
      pending_.resize(first);
      break;
    }
    default: {
      // Integers only, of at most 18 digits, written as they stand; "-0" and every other
      // number are left to the reader's own conversions.
      std::size_t end = at;
      if (text_[end] == '-') ++end;
      const std::size_t digits = end;
      if (end >= text_.size() || text_[end] < '0' || text_[end] > '9') return false;
      if (text_[end] == '0') {
        ++end;
      } else {
        while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
      }
      if (end - digits > 18 || text_.substr(at, end - at) == "-0") return false;
      if (end < text_.size() && (text_[end] == '.' || text_[end] == 'e' || text_[end] == 'E')) {
        return false;
      }
      at = end;
      node.kind = Kind::Integer;
    }
  }
  if (node.kind != Kind::String) node.end = static_cast<std::uint32_t>(at);
  node.next = static_cast<std::uint32_t>(nodes_.size());
  nodes_[index] = node;
  return true;
}

void QuickJsonText::write(JsonTextWriter& out, int depth) const {
  if (!nodes_.empty()) write_node(out, 0, depth);
}

void QuickJsonText::write_node(JsonTextWriter& out, std::uint32_t index, int depth) const {
  const Node& node = nodes_[index];
  switch (node.kind) {
    case Kind::Null:
      out.plain("null");
      return;
    case Kind::True:
      out.plain("true");
      return;
    case Kind::False:
      out.plain("false");
      return;
    case Kind::Integer:
      out.plain(text_.substr(node.begin, node.end - node.begin));
      return;
    case Kind::String:
      // Without a backslash the inside holds no quote or control character either: the reader
      // refused those.
      if (node.escaped) {
        std::string text;
        append_unescaped(text, text_.substr(node.begin, node.end - node.begin));
        out.string(text);
      } else {
        out.plain_string(text_.substr(node.begin, node.end - node.begin));
      }
      return;
    case Kind::Array:
    case Kind::Object:
      break;
  }
  const bool array = node.kind == Kind::Array;
  if (node.count == 0) {
    out.plain(array ? "[]" : "{}");
    return;
  }
  const std::size_t inner = 2 * static_cast<std::size_t>(depth + 1);
  out.plain(array ? '[' : '{');
  std::uint32_t element = index + 1;
  for (std::uint32_t i = 0; i < node.count; ++i) {
    if (i > 0) out.plain(',');
    out.line(inner);
    if (array) {
      write_node(out, element, depth + 1);
      element = nodes_[element].next;
    } else {
      const Member& member = members_[node.members + i];
      out.plain_string(member.key);  // keys with an escape were left to the full reader
      out.plain(": ");
      write_node(out, member.value, depth + 1);
    }
  }
  out.line(inner - 2);
  out.plain(array ? ']' : '}');
}

}  // namespace corvane::mcp
