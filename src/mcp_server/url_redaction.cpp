#include "mcp_server/url_redaction.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "support/ascii.hpp"
#include "support/utf8.hpp"

namespace corvane::mcp {

namespace {

// "pass" and "sig" already cover "password" and "signature"; those are listed all the same, so
// that a reader looking for either finds it. "hash" is the signed part of an e-mail verification
// link's path.
constexpr std::string_view kSecretWords[] = {
    "token", "key",       "secret",  "password",   "pass", "pwd",    "auth",
    "sig",   "signature", "session", "credential", "code", "bearer", "hash",
};

// Percent-decoding as the interface's decodeURIComponent does it: every "%" starts an escape
// of two hexadecimal digits and the bytes must be UTF-8; a "+" stays a "+". Nothing otherwise.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      out += text[at];
      continue;
    }
    if (at + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit_value(text[at + 1]);
    const int low = hex_digit_value(text[at + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    at += 2;
  }
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_scheme_char(char c) {
  return is_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
}

bool is_one_of(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}

bool is_blank(char c) {
  return is_one_of(c, " \t\n\v\f\r");
}

// Where the authority of "scheme://authority..." starts, or npos for text without a scheme.
std::size_t authority_start(std::string_view text) {
  if (text.empty() || !is_letter(text[0])) return std::string_view::npos;
  std::size_t at = 1;
  while (at < text.size() && is_scheme_char(text[at])) ++at;
  if (text.substr(at, 3) != "://") return std::string_view::npos;
  return at + 3;
}

// Where the path of a URL starts: after its authority, or at the start of a bare path.
std::size_t path_start(std::string_view text) {
  const std::size_t start = authority_start(text);
  if (start == std::string_view::npos) return 0;
  return std::min(text.find_first_of("/?#", start), text.size());
}

// "scheme://user:pass@host..." keeps the scheme and the host; the "@" that ends the user
// information is the last one before the path, query or fragment begins.
std::string mask_user_info(std::string_view text) {
  const std::size_t start = authority_start(text);
  if (start == std::string_view::npos) return std::string(text);
  const std::size_t end = path_start(text);
  const std::size_t at = text.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, start));
  out += kRedacted;
  out += text.substr(start + at);
  return out;
}

// Whether a query parameter of this name (as decoded) carries a secret: its name holds one of
// the secret-looking words, in any letter case.
bool is_secret_query_name(std::string_view name) {
  const std::string lowered = lower_ascii(name);
  return std::any_of(std::begin(kSecretWords), std::end(kSecretWords), [&](std::string_view word) {
    return lowered.find(word) != std::string::npos;
  });
}

std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  while (true) {
    const std::size_t slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

// Whether a segment of a route's URI holds a parameter of a secret-looking name; nullopt when it
// holds no parameter at all.
std::optional<bool> secret_parameter_in(std::string_view segment) {
  std::optional<bool> secret;
  for (std::size_t open = segment.find('{'); open != std::string_view::npos;
       open = segment.find('{', open + 1)) {
    const std::size_t close = segment.find_first_of("{}", open + 1);
    if (close == std::string_view::npos || segment[close] != '}') continue;
    std::string_view name = segment.substr(open + 1, close - open - 1);
    if (!name.empty() && name.back() == '?') name.remove_suffix(1);
    secret = secret.value_or(false) || is_secret_query_name(name);
  }
  return secret;
}

// The route's URI ends the path the URL was built from, or all but the path's trailing "/"; its
// segments are matched against the path's last ones. A parameter's value may hold "/", so a
// parameter stands for one segment or more, and a plain segment for itself. Where no match
// holds, the URL is not this route's and its path stays; where one does, every segment that a
// secret parameter stands for in some match is masked whole, unless it was left empty or
// unfilled.
std::string mask_route_parameters(std::string_view path, std::string_view route) {
  if (!route.empty() && route.front() == '/') route.remove_prefix(1);
  const std::vector<std::string_view> pattern = split_segments(route);
  std::vector<std::optional<bool>> secrets;
  secrets.reserve(pattern.size());
  for (const auto segment : pattern) secrets.push_back(secret_parameter_in(segment));
  const bool any_secret =
      std::any_of(secrets.begin(), secrets.end(), [](auto secret) { return secret == true; });
  if (!any_secret) return std::string(path);
  const std::vector<std::string_view> segments = split_segments(path);
  const std::size_t m = pattern.size();
  const std::size_t n = segments.size();
  // starts[i][j]: the route's first i segments can end just before path segment j, whatever
  // the path holds before them. ends[i][j]: its segments from i on can start at path segment j
  // and reach the end of the path (or its trailing empty segment).
  using Table = std::vector<std::vector<bool>>;
  Table starts(m + 1, std::vector<bool>(n + 1, false));
  Table ends(m + 1, std::vector<bool>(n + 1, false));
  std::fill(starts[0].begin(), starts[0].end(), true);
  for (std::size_t i = 0; i < m; ++i) {
    const bool parameter = secrets[i].has_value();
    bool any_before = false;
    for (std::size_t j = 1; j <= n; ++j) {
      any_before = any_before || starts[i][j - 1];
      starts[i + 1][j] = parameter ? any_before : starts[i][j - 1] && segments[j - 1] == pattern[i];
    }
  }
  ends[m][n] = true;
  if (n >= 2 && segments[n - 1].empty()) ends[m][n - 1] = true;
  for (std::size_t i = m; i-- > 0;) {
    const bool parameter = secrets[i].has_value();
    bool any_after = false;
    for (std::size_t j = n; j-- > 0;) {
      any_after = any_after || ends[i + 1][j + 1];
      ends[i][j] = parameter ? any_after : ends[i + 1][j + 1] && segments[j] == pattern[i];
    }
  }
  if (std::none_of(ends[0].begin(), ends[0].end(), [](bool can) { return can; })) {
    return std::string(path);
  }
  std::vector<bool> masked(n, false);
  for (std::size_t i = 0; i < m; ++i) {
    if (secrets[i] != true) continue;
    // Segment t is this parameter's in a match that starts it at or before t and goes on after
    // t: any run of one segment or more between the two is a match.
    std::vector<bool> started(n, false);
    bool seen = false;
    for (std::size_t t = 0; t < n; ++t) {
      seen = seen || starts[i][t];
      started[t] = seen;
    }
    bool continued = false;
    for (std::size_t t = n; t-- > 0;) {
      continued = continued || ends[i + 1][t + 1];
      if (started[t] && continued && !segments[t].empty() && segments[t] != pattern[i]) {
        masked[t] = true;
      }
    }
  }
  std::string out;
  for (std::size_t t = 0; t < n; ++t) {
    if (t > 0) out += '/';
    out += masked[t] ? kRedacted : segments[t];
  }
  return out;
}

// A query key as written: decoded where it decodes, matched as written where it does not.
bool is_secret_query_key(std::string_view key) {
  return is_secret_query_name(percent_decoded(key).value_or(std::string(key)));
}

std::string mask_query_piece(std::string_view piece) {
  const std::size_t equals = piece.find('=');
  if (equals == std::string_view::npos) return std::string(piece);
  const std::string_view key = piece.substr(0, equals);
  if (!is_secret_query_key(key)) return std::string(piece);
  return std::string(key) + "=" + std::string(kRedacted);
}

}  // namespace

std::string redact_url(std::string_view text, std::string_view route) {
  const std::string masked = mask_user_info(text);
  std::string_view rest = masked;
  std::string fragment;
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    // A fragment is the page's own: sign-in answers put their tokens there.
    fragment = hash + 1 == rest.size() ? "#" : "#" + std::string(kRedacted);
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  const std::string_view target = rest.substr(0, question);
  const std::size_t path = path_start(target);
  std::string out(target.substr(0, path));
  out += route.empty() ? std::string(target.substr(path))
                       : mask_route_parameters(target.substr(path), route);
  if (question == std::string_view::npos) return out + fragment;
  out += '?';
  std::string_view query = rest.substr(question + 1);
  for (bool first = true;; first = false) {
    if (!first) out += '&';
    const std::size_t amp = query.find('&');
    out += mask_query_piece(query.substr(0, amp));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out + fragment;
}

namespace {

constexpr std::string_view kOpeners = "([{<";
constexpr std::string_view kClosers = ")]}>";
constexpr std::string_view kQuotes = "\"'`";

char closer_of(char opener) {
  return kClosers[kOpeners.find(opener)];
}

// Whether what follows up to white space or the end of the text is only closing brackets,
// quotes and punctuation: the end of a phrase, not more of a value.
bool ends_phrase(std::string_view text, std::size_t at) {
  for (; at < text.size() && !is_blank(text[at]); ++at) {
    if (!is_one_of(text[at], ")]}>\"'`.,;:!?")) return false;
  }
  return true;
}

// Whether a URL's scheme starts at `at`: a letter, then scheme characters, then "://".
bool starts_url(std::string_view text, std::size_t at) {
  if (at >= text.size() || !is_letter(text[at])) return false;
  std::size_t end = at + 1;
  while (end < text.size() && is_scheme_char(text[end])) ++end;
  return text.substr(end, 3) == "://";
}

// Where the URL whose authority starts at `at` ends inside a free text. The host ends at white
// space, a bracket or a quote, except an IPv6 host's brackets and a masked part. From the path
// on, a URL runs to white space or to a closing bracket it did not open that ends the phrase or
// stands right before another URL (messages enclose URLs in brackets; a path or a value may
// hold a ")" of its own, as in "smile:)", with the query after it), and to the quote that
// stands right before it; a bracket or another quote inside a query value is part of the
// value. Within a value that is masked (a secret query value, the fragment) only the end of the
// phrase ends the URL: the closing bracket of the innermost one the text opened before the URL
// (`opened`), or that quote, followed by nothing but the phrase's own end; so every character
// of the value is masked.
std::size_t url_end(std::string_view text, std::size_t start, std::size_t at, char opened) {
  const char enclosing = start > 0 ? text[start - 1] : '\0';
  while (at < text.size() && !is_one_of(text[at], "/?#")) {
    if (text.substr(at, kRedacted.size()) == kRedacted) {
      at += kRedacted.size();
      continue;
    }
    const char c = text[at];
    if (c == '[') {
      std::size_t close = at + 1;
      while (close < text.size() &&
             (hex_digit_value(text[close]) >= 0 || text[close] == ':' || text[close] == '.')) {
        ++close;
      }
      if (close == at + 1 || close >= text.size() || text[close] != ']') return at;
      at = close + 1;
      continue;
    }
    if (is_blank(c) || is_one_of(c, "()<>\"'`[]{}")) return at;
    ++at;
  }
  int depth = 0;
  bool in_query = false;
  bool in_fragment = false;
  bool in_secret_value = false;
  std::size_t piece = 0;  // where the query piece being read starts
  bool piece_has_value = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (is_blank(c)) break;
    if (!in_fragment && c == '#') {
      in_fragment = true;
      continue;
    }
    if (!in_fragment && !in_query && c == '?') {
      in_query = true;
      piece = at + 1;
      piece_has_value = false;
      continue;
    }
    if (in_query && !in_fragment && c == '&') {
      piece = at + 1;
      piece_has_value = false;
      in_secret_value = false;
      continue;
    }
    if (in_query && !in_fragment && c == '=' && !piece_has_value) {
      piece_has_value = true;
      in_secret_value = is_secret_query_key(text.substr(piece, at - piece));
      continue;
    }
    const bool masked = in_fragment || in_secret_value;
    if (is_one_of(c, kOpeners)) {
      ++depth;
    } else if (is_one_of(c, kClosers)) {
      if (depth > 0) {
        --depth;
      } else if (masked) {
        if (opened != '\0' && c == closer_of(opened) && ends_phrase(text, at + 1)) break;
      } else if (ends_phrase(text, at + 1) || starts_url(text, at + 1)) {
        break;
      }
    } else if (is_one_of(c, kQuotes) && c == enclosing) {
      if (!masked || ends_phrase(text, at + 1)) break;
    }
  }
  return at;
}

// The brackets a text opens and has not closed yet, innermost last, fed one character at a time.
class OpenBrackets {
 public:
  void feed(char c) {
    if (is_one_of(c, kOpeners)) {
      open_.push_back(c);
    } else if (is_one_of(c, kClosers) && !open_.empty() && closer_of(open_.back()) == c) {
      open_.pop_back();
    }
  }
  char innermost() const { return open_.empty() ? '\0' : open_.back(); }

 private:
  std::string open_;
};

}  // namespace

std::string redact_text(std::string_view text, std::string_view route) {
  std::string out;
  std::size_t copied = 0;
  OpenBrackets brackets;
  std::size_t fed = 0;
  for (std::size_t mark = text.find("://"); mark != std::string_view::npos;
       mark = text.find("://", mark + 3)) {
    std::size_t start = mark;
    while (start > copied && is_scheme_char(text[start - 1])) --start;
    while (start < mark && !is_letter(text[start])) ++start;
    if (start == mark) continue;
    for (; fed < start; ++fed) brackets.feed(text[fed]);
    const std::size_t end = url_end(text, start, mark + 3, brackets.innermost());
    out.append(text.substr(copied, start - copied));
    out += redact_url(text.substr(start, end - start), route);
    copied = end;
    fed = end;  // the URL's own brackets open nothing of the text
    if (end > mark + 3) mark = end - 3;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace corvane::mcp
