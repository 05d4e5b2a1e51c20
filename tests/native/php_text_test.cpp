// Brace, bracket and call-argument scanning over PHP strings and comments.
#include <gtest/gtest.h>

#include <random>

#include "commands/scanner/php_text.hpp"

namespace corvane::scanner {
namespace {

TEST(MatchPhpBrace, SkipsBracesInStringsAndComments) {
  // `start` is the offset just past the opening brace. `body` is the text up to the matching
  // close, without either brace, and nullopt means no match should be found.
  struct Case {
    const char* label;
    std::string text;
    std::size_t start;
    std::optional<std::string> body;
  };
  // The "}" inside the quotes and the one after "//" are not counted, so the body is everything
  // between the outer braces: substr(1, size - 2).
  const std::string nested = "{ if ($a) { echo '}'; } // }\nreturn 1; }";
  const Case cases[] = {
      {"string and line comment", nested, 1, nested.substr(1, nested.size() - 2)},
      {"block comment", "{ /* } */ x }", 1, " /* } */ x "},
      {"escaped quote", R"({ "a\"}" })", 1, R"( "a\"}" )"},
      {"empty body", "{}", 1, ""},
      {"missing close", "{ if (x) { }", 1, std::nullopt},
      {"unterminated block comment", "{ /* }", 1, std::nullopt},
      {"unterminated string", "{ 'abc }", 1, std::nullopt},
      {"line comment to the end", "{ // }", 1, std::nullopt},
      {"start at the end", "{", 1, std::nullopt},
      // A `#` comment is a comment to every reader, as `//` is; `#[` opens an attribute.
      {"hash comment skipped", "{ # {\n }", 1, " # {\n "},
      {"attribute is code", "{ #[A] { } }", 1, " #[A] { } "},
      {"heredoc", "{ $a = <<<EOT\n } {\n  EOT;\n}", 1, " $a = <<<EOT\n } {\n  EOT;\n"},
      {"nowdoc", "{ $a = <<<'X'\n}\nX; }", 1, " $a = <<<'X'\n}\nX; "},
      {"backtick string", "{ `}` }", 1, " `}` "},
      {"multi-byte text passes", "{ 'ä}' ü }", 1, " 'ä}' ü "},
  };
  for (const auto& c : cases) {
    const auto body = match_php_brace(c.text, c.start);
    if (!c.body) {
      EXPECT_FALSE(body.has_value()) << c.label;
    } else {
      // ASSERT because *body is read next.
      ASSERT_TRUE(body.has_value()) << c.label;
      EXPECT_EQ(*body, *c.body) << c.label;
    }
  }
}

// The answer is the offset of the "]" that closes depth one; only square brackets are counted, and
// strings and comments are skipped. Here "['x', ']']" opens and closes inside, and its quoted "]"
// is ignored, so the end is the "]" before " + $more". An unclosed "[[" or a "]" only inside a
// comment gives nullopt.
TEST(FindPhpExpressionEnd, FindsTheClosingBracketAtDepthOne) {
  const std::string text = "'a' => ['x', ']'], 'b' => 'y'] + $more";
  EXPECT_EQ(find_php_expression_end(text), text.find("] + $more"));
  EXPECT_EQ(find_php_expression_end("'a' => 'x' // ]"), std::nullopt);
  EXPECT_EQ(find_php_expression_end("'a' /* ] */ ]"), 12u);
  // "(" is not counted, so the "]" at offset 1 already closes depth one.
  EXPECT_EQ(find_php_expression_end("(]"), 1u);  // parentheses are not counted
  EXPECT_EQ(find_php_expression_end("[["), std::nullopt);
}

// An ArrayEnds built once over a text must give, for each start, what a fresh scan of the text
// from that start gives. Starts run to size + 1, one past the end, where the answer must be
// nullopt. The texts include unclosed strings and comments, stray closing brackets, and an empty
// text.
TEST(ArrayEnds, AnswersAsAScanFromEachPositionWould) {
  const char* texts[] = {
      "'a' => ['x', ']'], 'b' => 'y'] + $more",
      "'a' => [\n  'required',\n  Rule::in(['x', 'y']),\n],\n'b' => ['z'\n]]",
      "'a' => 'x' // ]\n] ]",
      "'a' => 'x' // ]",
      "] ] [ 'unclosed \\' ] \" ] [ /* ] */ ]",
      "'s' => \"it's ] here\", 'n' => [[[]]], ] /* open",
      "",
      "]]]][[[[",
  };
  for (const std::string_view text : texts) {
    const ArrayEnds ends(text);
    for (std::size_t start = 0; start <= text.size() + 1; ++start) {
      const auto expected =
          start <= text.size() ? find_php_expression_end(text.substr(start)) : std::nullopt;
      EXPECT_EQ(ends.find_end(start), expected) << text << " from " << start;
    }
  }
}

TEST(BlankPhpComments, BlanksCommentsAndKeepsPositions) {
  const struct {
    const char* text;
    const char* blanked;
  } cases[] = {
      {"a // b\nc", "a     \nc"},
      {"a # b\nc", "a    \nc"},
      {"#[Attr] x", "#[Attr] x"},
      {"a /* b\n c */ d", "a     \n      d"},
      {"'// no' \"# no\" '/* no */'", "'// no' \"# no\" '/* no */'"},
      {"'it\\'s' // c", "'it\\'s'     "},
      {"x /* open", "x        "},
  };
  for (const auto& c : cases) EXPECT_EQ(blank_php_comments(c.text), c.blanked) << c.text;
}

// Every reader asks `php_token_at` what is code: generated texts of known strings, comments
// and code against the text each blanking must give.
TEST(PhpTokenAt, GeneratedTextsBlankAsTheirPiecesSay) {
  // Code pieces include look-alikes that must stay code: a "/" in "1 / 2", a "<" in " < 3", "#[A]"
  // and "->".
  const char* code_pieces[] = {"a",  " ",  "(", ")",  "[", "]",    "{",     "}",    ",", " => ",
                               "$x", "\n", ";", "::", "?", "#[A]", "1 / 2", " < 3", "->"};
  // Bytes that would open or close a string or comment if they stood outside one.
  const char* inner[] = {"x", " ", "#", "//", "/*", "*/", "{", "}", "]", "\n", "<<<A", "'", "\""};
  // A fixed seed makes each round's text the same on every run.
  std::mt19937 random(20261216);
  const auto pick = [&](const auto& list) { return std::string(list[random() % std::size(list)]); };
  const auto inside = [&](const std::string& without) {
    std::string text;
    for (int n = static_cast<int>(random() % 5); n > 0; --n) {
      std::string piece = pick(inner);
      if (piece.find_first_of(without) == std::string::npos) text += piece;
    }
    return text;
  };
  // The expected blanking: every byte becomes a space except newlines.
  const auto blanked = [](const std::string& text) {
    std::string out = text;
    for (char& c : out) c = c == '\n' ? '\n' : ' ';
    return out;
  };
  for (int round = 0; round < 500; ++round) {
    std::string text, comments_blanked, all_blanked;
    // Builds three texts side by side: the source, the source with comments blanked, and the
    // source with strings and comments blanked.
    const auto add = [&](const std::string& piece, const std::string& without_comments,
                         const std::string& without_strings) {
      text += piece;
      comments_blanked += without_comments;
      all_blanked += without_strings;
    };
    for (int n = static_cast<int>(random() % 12); n > 0; --n) {
      switch (random() % 8) {
        case 0:
        case 1:
        case 2: {
          // The trailing space keeps a code piece apart from whatever piece follows it.
          const std::string piece = pick(code_pieces) + " ";
          add(piece, piece, piece);
          break;
        }
        case 3: {
          // A quoted string; an escaped quote stays inside it.
          const char quote = "'\"`"[random() % 3];
          // The quote and the backslash are kept out of the body, and it may end with an escaped
          // quote, which must not close the string.
          const std::string body = inside(std::string(1, quote) + "\\") +
                                   (random() % 2 ? std::string("\\") + quote : "");
          const std::string piece = quote + body + quote;
          // With strings blanked, the quotes stay and only the body becomes spaces.
          add(piece, piece, quote + blanked(body) + quote);
          break;
        }
        case 4: {
          const std::string body = inside("\n");
          add("//" + body + "\n", blanked("//" + body) + "\n", blanked("//" + body) + "\n");
          break;
        }
        case 5: {
          std::string body = inside("\n");
          // "#" directly followed by "[" would be an attribute, so a space is put in between to
          // keep it a comment.
          if (body.starts_with("[")) body.insert(0, " ");
          add("#" + body + "\n", blanked("#" + body) + "\n", blanked("#" + body) + "\n");
          break;
        }
        case 6: {
          std::string body = inside("*");
          const std::string piece = "/*" + body + "*/";
          add(piece, blanked(piece), blanked(piece));
          break;
        }
        case 7: {
          // A heredoc or a nowdoc: its lines never begin with the label.
          const bool now = random() % 2;
          // A heredoc and a nowdoc have the same expected blanking.
          const std::string head = now ? "<<<'EOT'\n" : "<<<EOT\n";
          // The body starts with "x", so no line of it begins with the label.
          const std::string body = "x" + inside("") + "\n";
          const std::string piece = head + body + "  EOT";
          // With strings blanked, the first "<" and the last "T" of the label stay, along with the
          // ";". For "<<<EOT\nx\n  EOT;", everything from the second "<" to the closing label's
          // "E" becomes spaces, with the newlines kept.
          add(piece + ";", piece + ";", "<" + blanked(piece.substr(1, piece.size() - 2)) + "T;");
          break;
        }
      }
    }
    EXPECT_EQ(blank_php_comments(text), comments_blanked) << text;
    EXPECT_EQ(blank_php_strings_and_comments(text), all_blanked) << text;
  }
}

// From offset 0, the answer is the offset of the first comma, closing bracket or ";" at the top
// level. Commas inside nested calls, arrays and strings are skipped: "f($a, $b), $c" gives 9, and
// "fn () => {return 1;}; next" gives 20, the ";" after the brace. With no end, as in "no end", the
// answer is the text's length, 6.
TEST(FindItemEnd, StopsAtTheTopLevelCommaOrTheClosingBracket) {
  const struct {
    const char* text;
    std::size_t end;
  } cases[] = {
      {"$a, $b)", 2},
      {"f($a, $b), $c", 9},
      {"['x' => [1, 2]], 3", 15},
      {"'a,b', c", 5},
      {"fn () => {return 1;}; next", 20},
      {"$x)", 2},
      {"no end", 6},
  };
  for (const auto& c : cases) EXPECT_EQ(find_item_end(c.text, 0), c.end) << c.text;
  // The ")" at 13 closes depth one; the ones of "f(1)" are nested. In the next case the ")" is
  // inside a string, so nothing closes.
  EXPECT_EQ(find_closing_bracket("$a, f(1), [2]) + 1", 0), 13u);
  EXPECT_EQ(find_closing_bracket("$a, 'x)'", 0), std::nullopt);
}

}  // namespace
}  // namespace corvane::scanner
