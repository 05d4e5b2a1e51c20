// The MCP server's JSON writers against the JSON library's own: stored columns written straight
// into result text, the same written inside a string, tool answers and the compact envelope
// text, must come out byte for byte as the library writes the same values; whatever the quick
// reader refuses goes through the full reader.
#include <gtest/gtest.h>

#include <random>

#include "mcp_server/json_text.hpp"
#include "mcp_server/route_objects.hpp"
#include "mcp_server/tool_answer.hpp"
#include "support/utf8.hpp"

namespace corvane::testing {
namespace {

using mcp::JsonColumn;
using mcp::parse_json_value;
using mcp::QuickJsonText;

// The inside of the JSON string the library writes for `text`.
std::string library_string_inside(const std::string& text) {
  const std::string quoted = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  return quoted.substr(1, quoted.size() - 2);
}

// How the library writes the value of `text` `depth` levels down, or its fault.
std::variant<std::string, std::string> library_form(std::string_view text, int depth) {
  auto parsed = parse_json_value(text);
  if (!parsed)
    return std::variant<std::string, std::string>(std::in_place_index<1>, parsed.error());
  std::string out;
  mcp::append_result_text(out, parsed.value(), depth);
  return std::variant<std::string, std::string>(std::in_place_index<0>, out);
}

// Checks the writer of columns in the stored form: when it takes a text, it writes what the
// library writes, bare and inside a string; when it refuses one, it leaves nothing behind.
// Answers whether it took the text.
bool expect_stored_form(std::string_view text, int depth) {
  const auto expected = library_form(text, depth);
  std::string out = "before";
  mcp::JsonTextWriter bare(out, mcp::JsonTextWriter::Form::Bare);
  if (!mcp::write_stored_json(bare, text, depth)) {
    EXPECT_EQ(out, "before") << text;
    return false;
  }
  EXPECT_EQ(expected.index(), 0u) << "stored writer took a text the library refuses: " << text;
  if (expected.index() != 0) return true;
  EXPECT_EQ(out, "before" + std::get<0>(expected)) << text;
  std::string in_string;
  mcp::JsonTextWriter writer(in_string, mcp::JsonTextWriter::Form::InString);
  EXPECT_TRUE(mcp::write_stored_json(writer, text, depth)) << text;
  EXPECT_EQ(in_string, library_string_inside(std::get<0>(expected))) << text;
  return true;
}

// Checks one text both ways: the quick reader, when it takes the text, writes what the library
// writes; the column, quick or not, always does, and reports the library's fault otherwise.
// Answers whether the quick reader took the text.
bool expect_library_form(std::string_view text, int depth, bool quick_expected) {
  const auto expected = library_form(text, depth);
  expect_stored_form(text, depth);
  QuickJsonText quick;
  const bool quick_read = quick.read(text);
  if (quick_expected) {
    EXPECT_TRUE(quick_read) << text;
  }
  if (quick_read) {
    EXPECT_EQ(expected.index(), 0u) << "quick reader took a text the library refuses: " << text;
    if (expected.index() != 0) return true;
    std::string out;
    mcp::JsonTextWriter bare(out, mcp::JsonTextWriter::Form::Bare);
    quick.write(bare, depth);
    EXPECT_EQ(out, std::get<0>(expected)) << text;
  }
  JsonColumn column;
  const Status read = column.read(text);
  std::string out;
  mcp::JsonTextWriter bare(out, mcp::JsonTextWriter::Form::Bare);
  column.write(bare, depth);
  if (expected.index() == 0) {
    EXPECT_TRUE(read.ok()) << text;
    EXPECT_EQ(out, std::get<0>(expected)) << text;
  } else {
    EXPECT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error(), std::get<1>(expected)) << text;
    EXPECT_EQ(out, "null");
  }
  // Written inside a string, the same text must come out as the library escapes it.
  std::string in_string;
  mcp::JsonTextWriter writer(in_string, mcp::JsonTextWriter::Form::InString);
  column.write(writer, depth);
  EXPECT_EQ(in_string, library_string_inside(out)) << text;
  return quick_read;
}

TEST(McpJsonText, ColumnsAreWrittenAsTheLibraryWritesThem) {
  struct Case {
    std::string text;
    bool quick;  // the plain kind that must not need the full reader
  };
  const Case cases[] = {
      {"[]", true},
      {"{}", true},
      {" \t\r\n[ ]\n", true},
      {R"(["api","auth:sanctum"])", true},
      {R"([{"name":"email","field_type":"string","required":true,"rules_raw":"required","source":"validated"}])",
       true},
      {R"({"z":{"b":[1,{"d":[],"c":{}}],"a":null},"A":false,"\u00e9x":0,"é":-12,"":"e"})", false},
      {R"({"z":{"b":[1,{"d":[],"c":{}}],"a":null},"A":false,"é":-12,"":"e","a0":true})", true},
      {R"(["\u00e9\u00E9","\/","\ud83d\ude00","\u0000\u0001\u001f\u007f","\b\f\n\r\t","\"\\"])",
       true},
      {"[\"\u2028\u2029\ufeff\x7f\"]", true},
      {"\"just a string\"", true},
      {"null", true},
      {"true", true},
      {"0", true},
      {"-7", true},
      {"123456789012345678", true},
      {"-123456789012345678", true},
      {"1234567890123456789", false},
      {"18446744073709551615", false},
      {"18446744073709551616", false},
      {"-9223372036854775809", false},
      {"-0", false},
      {"[1.5,-0.0,1e3,1E-2,0.1,2.50,1.0,100e-2,5e-324,1e21,1e-7,-1E+2]", false},
      {R"({"dup":1,"dup":2})", false},
      {R"({"a":{"k":1,"k":[true]}})", false},
      {R"({"\u0062":1,"a":2})", false},
      {std::string(128, '[') + std::string(128, ']'), true},
      // Faults: each must be refused by both readers, with the library's description.
      {"", false},
      {"   ", false},
      {"[1]x", false},
      {"[1,]", false},
      {"{\"a\":}", false},
      {"tru", false},
      {"nul", false},
      {"[\"\\ud800\"]", false},
      {"[\"\\ud800\\u0041\"]", false},
      {"[\"\\udc00\"]", false},
      {"[\"\\u12\"]", false},
      {"[\"\\x\"]", false},
      {"\"a\x01\"", false},
      {"\"unclosed", false},
      {"\"ends in backslash\\", false},
      {"[", false},
      {"\xef\xbb\xbf[]", false},
      {"[1]\f", false},
      {"01", false},
      {"-", false},
      {"-a", false},
      {"1.", false},
      {".5", false},
      {"+1", false},
      {"[1 2]", false},
      {"{\"a\" 1}", false},
      {"{\"a\":1,}", false},
      {"{1:2}", false},
      {"'a'", false},
      {"NaN", false},
      {"[1e400]", false},
      {std::string(129, '[') + std::string(129, ']'), false},
  };
  for (const auto& c : cases) {
    for (const int depth : {0, 3}) expect_library_form(c.text, depth, c.quick);
  }
}

TEST(McpJsonText, ColumnsInTheStoredFormGoStraightThroughAndNothingElseDoes) {
  const std::string many_members = [] {
    std::string text = "{";
    for (int i = 0; i < 17; ++i) text += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    return text + "}";
  }();
  struct Case {
    std::string text;
    bool straight;
  };
  const Case cases[] = {
      // As the interface stores them: compact, keys in the order the scan wrote them.
      {R"(["api","auth:sanctum"])", true},
      {R"([{"name":"email","field_type":"string","required":true,"rules_raw":"required|max:255","source":"validated"}])",
       true},
      {R"({"z":{"b":[1,{"d":[],"c":{}}],"a":null},"A":false,"é":-12,"":"e","a0":true})", true},
      {"[\"café 😀  \"]", true},
      {"[]", true},
      {"{}", true},
      {"\"\"", true},
      {"-123456789012345678", true},
      {std::string(16, '[') + std::string(16, ']'), true},
      // Anything else takes the readers' road.
      {" []", false},
      {"[ ]", false},
      {"[\"a\",\n\"b\"]", false},
      {"{\"a\": 1}", false},
      {"[\"caf\\u00e9\"]", false},
      {"[\"a\\/b\"]", false},
      {"[\"tab\\there\"]", false},
      {"{\"\\u0061\":1}", false},
      {"[\"\xe2\x82\"]", false},
      {"[\"\xff\"]", false},
      {"{\"\xc3\":1}", false},
      {"[1.5]", false},
      {"[1e3]", false},
      {"-0", false},
      {"1234567890123456789", false},
      {R"({"dup":1,"dup":2})", false},
      {std::string(17, '[') + std::string(17, ']'), false},
      {many_members, false},
      {"[1,]", false},
      {"{\"a\":}", false},
      {"[\"unclosed]", false},
      {"\"a\x01\"", false},
      {"01", false},
      {"[1]x", false},
      {"", false},
  };
  for (const auto& c : cases) {
    for (const int depth : {0, 3, 40}) {
      EXPECT_EQ(expect_stored_form(c.text, depth), c.straight) << c.text;
      // Whichever road a text takes, its column writes the library's bytes. (Columns reach the
      // readers only once the read has found them valid UTF-8.)
      if (is_valid_utf8(c.text)) expect_library_form(c.text, depth, false);
    }
  }
}

// Random values written as the interface stores them (compact, members in any order, strings
// without escapes), then as often altered the ways that stored text is not: white space, an
// escape, a number with a fraction, invalid UTF-8, a repeated key.
class StoredMaker {
 public:
  explicit StoredMaker(unsigned seed) : random_(seed) {}

  // The text, and whether it is still in the stored form.
  std::pair<std::string, bool> column() {
    std::string text = value(0).dump();
    if (pick(2) == 0) return {text, true};
    std::vector<std::size_t> quotes;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '"') quotes.push_back(i);
    }
    switch (pick(5)) {
      case 0: {
        static const char* kSpaces[] = {" ", "\n", "\t", "\r\n"};
        const std::size_t at = text.size() > 1 ? 1 + pick(text.size() - 1) : 0;
        // Inside a string a space is no change at all: only between tokens does it count.
        if (inside_string(text, at)) return {text, true};
        text.insert(at, kSpaces[pick(4)]);
        if (pick(2) == 0) text.insert(0, " ");
        return {text, false};
      }
      case 1:
        if (quotes.empty()) return {"[\"\\u00e9\"]", false};
        text.insert(quotes[pick(quotes.size())] + 1, pick(2) == 0 ? "\\u0041" : "\\n");
        return {text, false};
      case 2:
        return {"[" + text + ",1.25]", false};
      case 3:
        if (quotes.empty()) return {"[\"\xc3\"]", false};
        text.insert(quotes[pick(quotes.size())] + 1, pick(2) == 0 ? "\xff" : "\xe2\x82");
        return {text, false};
      default:
        return {R"({"k":)" + text + R"(,"k":0})", false};
    }
  }

 private:
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

  static bool inside_string(const std::string& text, std::size_t at) {
    bool inside = false;
    for (std::size_t i = 0; i < at; ++i) {
      if (text[i] == '"') inside = !inside;
    }
    return inside;
  }

  std::string text() {
    static const char* kPieces[] = {
        "a", "Z", "é", "\xf0\x9f\x98\x80", " ", "\x7f", " ", "rules|max:255", "/", "{", "}",
        "[", ":", ","};
    std::string out;
    for (std::size_t n = pick(5); n > 0; --n) out += kPieces[pick(std::size(kPieces))];
    return out;
  }

  Json value(int depth) {
    switch (depth > 4 ? pick(4) : pick(7)) {
      case 0: {
        const Json literals[] = {nullptr, true, false};
        return literals[pick(3)];
      }
      case 1: {
        const std::int64_t numbers[] = {0, 7, -42, 123456789012345678, -123456789012345678};
        return numbers[pick(5)];
      }
      case 2:
      case 3:
        return text();
      case 4: {
        Json array = Json::array();
        for (std::size_t n = pick(4); n > 0; --n) array.push_back(value(depth + 1));
        return array;
      }
      default: {
        // Members in the order they come, as the scan writes them and the page keeps them.
        Json object = Json::object();
        for (std::size_t n = pick(6); n > 0; --n) object[text()] = value(depth + 1);
        return object;
      }
    }
  }

  std::mt19937 random_;
};

TEST(McpJsonText, GeneratedStoredColumnsAgreeWithTheLibraryOnEitherRoad) {
  StoredMaker maker(20261216);
  int straight = 0, other = 0;
  for (int i = 0; i < 4000; ++i) {
    const auto [text, stored] = maker.column();
    for (const int depth : {0, 3}) {
      EXPECT_EQ(expect_stored_form(text, depth), stored) << text;
      // The column, whichever road it takes, writes the library's bytes or reports its fault.
      if (is_valid_utf8(text)) expect_library_form(text, depth, false);
    }
    (stored ? straight : other) += 1;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(straight, 1000);
  EXPECT_GT(other, 1000);
}

// Random documents of the awkward pieces above, written with random spacing, key order and
// escapes, and as often again cut or altered by one character.
class DocumentMaker {
 public:
  explicit DocumentMaker(unsigned seed) : random_(seed) {}

  std::string document() {
    std::string text = value(0);
    if (pick(2) == 0 && !text.empty()) {
      const std::size_t at = pick(text.size());
      static const std::string kNoise = "\"\\,:[]{}0-eu \x01";
      switch (pick(3)) {
        case 0:
          text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, kNoise[pick(kNoise.size())]);
          break;
        default:
          text[at] = kNoise[pick(kNoise.size())];
      }
    }
    return text;
  }

 private:
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

  std::string space() {
    static const char* kSpaces[] = {"", "", "", " ", "\n", "\t ", "\r\n"};
    return kSpaces[pick(7)];
  }

  std::string string_text() {
    static const char* kPieces[] = {
        "a",   "Z",   "é",       "\xf0\x9f\x98\x80", "\\u00e9",        "\\\"",    "\\\\", "\\/",
        "\\n", "\\t", "\\u0000", "\\u001F",          "\\uD83D\\uDE00", "\\u2028", "\x7f", "\\b",
        "\\f", "\\r", " ",       "rules|max:255"};
    std::string out = "\"";
    for (std::size_t n = pick(5); n > 0; --n) out += kPieces[pick(20)];
    return out + "\"";
  }

  std::string value(int depth) {
    const std::size_t kind = depth > 4 ? pick(5) : pick(8);
    switch (kind) {
      case 0: {
        static const char* kLiterals[] = {"null", "true", "false"};
        return kLiterals[pick(3)];
      }
      case 1: {
        static const char* kNumbers[] = {
            "0",   "-0",  "7",    "-42", "123456789012345678", "1234567890123456789",
            "1.5", "2e3", "-0.0", "1E-2"};
        return kNumbers[pick(10)];
      }
      case 2:
      case 3:
      case 4:
        return string_text();
      case 5:
      case 6: {
        std::string out = "[" + space();
        for (std::size_t n = pick(4), i = 0; i < n; ++i) {
          if (i > 0) out += "," + space();
          out += value(depth + 1) + space();
        }
        return out + "]";
      }
      default: {
        static const char* kKeys[] = {"\"name\"", "\"field_type\"", "\"a\"",  "\"A\"",
                                      "\"\"",     "\"é\"",          "\"a0\"", "\"\\u0061\"",
                                      "\"b\"",    "\"required\""};
        std::string out = "{" + space();
        for (std::size_t n = pick(5), i = 0; i < n; ++i) {
          if (i > 0) out += "," + space();
          out += kKeys[pick(10)] + space() + ":" + space() + value(depth + 1) + space();
        }
        return out + "}";
      }
    }
  }

  std::mt19937 random_;
};

TEST(McpJsonText, RandomDocumentsAgreeWithTheLibrary) {
  DocumentMaker maker(20241215);
  int quick = 0, full = 0, faults = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string text = maker.document();
    // Columns reach the writers only once the read has found them valid UTF-8.
    if (!is_valid_utf8(text)) continue;
    if (expect_library_form(text, 3, false)) {
      ++quick;
    } else if (parse_json_value(text).ok()) {
      ++full;
    } else {
      ++faults;
    }
    if (::testing::Test::HasFailure()) break;
  }
  // The documents must reach all three roads for the comparison to mean something.
  EXPECT_GT(quick, 400);
  EXPECT_GT(full, 400);
  EXPECT_GT(faults, 400);
}

TEST(McpJsonText, CompactTextIsTheLibrarysCompactForm) {
  const Json values[] = {
      Json::object(),
      Json::array(),
      Json(nullptr),
      Json({{"jsonrpc", "2.0"},
            {"id", 7},
            {"result",
             {{"content", Json::array({{{"type", "text"}, {"text", "{\n  \"a\": \"\\\\\"\n}"}}})},
              {"isError", false}}}}),
      Json({{"z", 1}, {"a", -2}, {"m", std::uint64_t{18446744073709551615u}}}),
      Json({1.5, -0.0, 1e300, 0.1, 100.0, 5e-324}),
      Json("control \x01\x1f\x7f \b\f\n\r\t \" \\ / \u2028 \U0001F600"),
      Json("invalid \xff\xfe UTF-8 \xe2\x82 cut"),
      Json({{"key \xff", "value"}, {"\n", {true, false, nullptr}}}),
  };
  for (const auto& value : values) {
    EXPECT_EQ(mcp::compact_text(value), value.dump(-1, ' ', false, Json::error_handler_t::replace))
        << value.dump(-1, ' ', true, Json::error_handler_t::replace);
  }
}

// Texts with every byte that a string escapes, and the escapes themselves as plain characters.
const std::string kAwkwardTexts[] = {
    "",
    "plain/text@here",
    "quote \" and backslash \\ and \\\" both",
    "App\\Http\\Controllers\\UserController@index",
    "\b\f\n\r\t",
    std::string("nul \0 byte", 10),
    "\x01\x1f\x7f",
    "\\u0041 \\n written out",
    "\u00e9 \u2028\u2029 \ufeff \U0001F600 \u4e2d",
};

TEST(McpJsonText, TextWrittenInsideAStringIsTheBareTextAsTheLibraryEscapesIt) {
  for (const auto& text : kAwkwardTexts) {
    // Every piece the writer offers, in both forms.
    const auto write = [&](mcp::JsonTextWriter::Form form) {
      std::string out;
      mcp::JsonTextWriter writer(out, form);
      writer.plain('{');
      writer.line(2);
      writer.plain_string("key");
      writer.plain(": ");
      writer.string(text);
      writer.plain(',');
      writer.line(2);
      writer.plain_string("json");
      writer.plain(": ");
      writer.json(Json(text).dump());
      writer.line(0);
      writer.plain('}');
      return out;
    };
    const std::string bare = write(mcp::JsonTextWriter::Form::Bare);
    EXPECT_EQ(parse_json(bare).value(), Json({{"key", text}, {"json", text}})) << bare;
    EXPECT_EQ(write(mcp::JsonTextWriter::Form::InString), library_string_inside(bare)) << bare;
  }
}

TEST(McpJsonText, AToolAnswerIsTheLibrarysCompactFormOfItsValue) {
  std::vector<std::string> texts(std::begin(kAwkwardTexts), std::end(kAwkwardTexts));
  texts.push_back("{\n  \"status\": 200,\n  \"body\": \"caf\u00e9\"\n}");
  texts.push_back("invalid \xff\xfe UTF-8 \xe2\x82 cut");
  for (const auto& text : texts) {
    const Json value = {{"content", Json::array({{{"type", "text"}, {"text", text}}})},
                        {"isError", false}};
    EXPECT_EQ(mcp::tool_answer(text).text,
              value.dump(-1, ' ', false, Json::error_handler_t::replace))
        << text;

    if (!is_valid_utf8(text)) continue;
    mcp::ToolAnswerWriter writer;
    writer.text().json(text);
    EXPECT_EQ(std::move(writer).finish().text, mcp::tool_answer(text).text) << text;
  }
}

TEST(McpJsonText, ANumberTooLargeIsAFaultOfTheTextNotOfTheCall) {
  const auto parsed = parse_json_value("[1, 1e400]");
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error(), "number out of range at line 1 column 9");
}

}  // namespace
}  // namespace corvane::testing
