/*
 * Rewrites analysis patterns so that RE2 reads \w and \s as Unicode classes, then compiles them as
 * UTF-8 and keeps up to 256 programs in a process-wide least-recently-used cache keyed by the
 * translated text. Each Regex holds its RE2 through a shared_ptr, so an evicted entry stays alive
 * while any Regex uses it. find returns byte offsets and views into the searched text, find_all
 * repeats find, and LazyRegex compiles its pattern once under call_once.
 */
#include "support/regex.hpp"
#include "support/standard_error.hpp"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <unordered_map>

namespace corvane {

namespace {

// Unicode word characters: letters, marks, decimal digits and connector punctuation.
constexpr std::string_view kWordItems = R"(\p{L}\p{Nl}\p{M}\p{Nd}\p{Pc})";
// The White_Space code points.
constexpr std::string_view kSpaceItems =
    R"(\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";

// Patterns built around a method or class name recur for every route of a controller, and the
// Unicode classes make each compile cost about a millisecond: the last ones are kept.
class CompiledCache {
 public:
  // A hit moves to the front as the most recent. splice keeps every list iterator valid, so index_
  // stays correct.
  std::shared_ptr<const RE2> find(const std::string& translated) {
    std::lock_guard lock(mutex_);
    const auto found = index_.find(translated);
    if (found == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, found->second);
    return found->second->second;
  }
  // A text already present keeps its entry, so two threads compiling the same pattern at once end
  // with one entry while each returns its own program. The 257th distinct text evicts the back,
  // the least recently found or added.
  void add(const std::string& translated, std::shared_ptr<const RE2> re) {
    std::lock_guard lock(mutex_);
    if (index_.contains(translated)) return;
    order_.emplace_front(translated, std::move(re));
    index_.emplace(translated, order_.begin());
    if (order_.size() > kCapacity) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  }

 private:
  static constexpr std::size_t kCapacity = 256;
  using Entry = std::pair<std::string, std::shared_ptr<const RE2>>;
  std::mutex mutex_;
  std::list<Entry> order_;
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

CompiledCache& compiled_cache() {
  static CompiledCache cache;
  return cache;
}

// Skips the byte at `at` and any UTF-8 continuation bytes of the form 10xxxxxx after it. For "é!"
// (bytes C3 A9 21), an empty match at 0 resumes at 2.
std::size_t next_char_boundary(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

}  // namespace

std::string_view RegexMatch::group(std::size_t index) const {
  if (index >= groups.size() || !groups[index]) return {};
  return *groups[index];
}

// For example "[\w-]+\s" becomes "[" + word items + "-]+[" + space items + "]". Escapes are copied
// as pairs, so "\\w" stays an escaped backslash followed by w, and an escaped bracket never opens
// or closes a class.
std::string translate_pattern(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 32);
  bool in_class = false;
  std::size_t class_start = 0;  // index of the first byte after "[" or "[^"
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // Tested before the escapes, so this becomes any character including newline rather than a
    // class made of two Unicode sets.
    if (!in_class && pattern.substr(i, 6) == R"([\s\S])") {
      out += "(?s:.)";
      i += 5;
      continue;
    }
    if (c == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[i + 1];
      ++i;
      if (next == 'w') {
        if (in_class) {
          out += kWordItems;
        } else {
          out += '[';
          out += kWordItems;
          out += ']';
        }
      } else if (next == 's') {
        if (in_class) {
          out += kSpaceItems;
        } else {
          out += '[';
          out += kSpaceItems;
          out += ']';
        }
      } else if (next == 'S' && !in_class) {
        out += "[^";
        out += kSpaceItems;
        out += ']';
      } else {
        out += '\\';
        out += next;
      }
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      out += c;
      // The caret is copied and class_start moves past it, so in "[^]a]" the first "]" is a
      // member.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      class_start = i + 1;
      continue;
    }
    // A "]" right after the opening bracket is a member, not the end.
    if (in_class && c == ']' && i != class_start) in_class = false;
    out += c;
  }
  return out;
}

// Lookup uses the translated text, so patterns that translate alike share one program. Every
// compile uses the same options, so the text alone is enough as a key, and a failed compile is not
// cached.
Result<Regex> compile_regex(std::string_view pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingUTF8);
  const std::string translated = translate_pattern(pattern);
  Regex regex;
  if (auto cached = compiled_cache().find(translated)) {
    regex.re_ = std::move(cached);
    return regex;
  }
  auto re = std::make_shared<const RE2>(translated, options);
  if (!re->ok()) return make_error(re->error());
  compiled_cache().add(translated, re);
  regex.re_ = std::move(re);
  return regex;
}

bool Regex::is_match(std::string_view text) const {
  return find(text).has_value();
}

std::optional<RegexMatch> Regex::find(std::string_view text, std::size_t from) const {
  // A default view has no data pointer; an empty view gives the offset arithmetic below a base.
  if (text.data() == nullptr) text = std::string_view("");
  if (from > text.size()) return std::nullopt;
  const int count = 1 + re_->NumberOfCapturingGroups();
  std::vector<re2::StringPiece> pieces(static_cast<std::size_t>(count));
  const re2::StringPiece whole(text.data(), text.size());
  if (!re_->Match(whole, from, text.size(), RE2::UNANCHORED, pieces.data(), count)) {
    return std::nullopt;
  }
  RegexMatch match;
  match.start = static_cast<std::size_t>(pieces[0].data() - text.data());
  match.end = match.start + pieces[0].size();
  match.groups.reserve(pieces.size());
  // A group that took no part has a null data pointer and becomes an empty optional.
  for (const auto& piece : pieces) {
    if (piece.data() == nullptr) {
      match.groups.emplace_back(std::nullopt);
    } else {
      match.groups.emplace_back(std::string_view(piece.data(), piece.size()));
    }
  }
  return match;
}

// For "a*" on "ba" the matches are empty at 0, "a" at 1..2, and empty at 2. The next start would
// then be 3, past the end, so the loop stops.
std::vector<RegexMatch> Regex::find_all(std::string_view text) const {
  std::vector<RegexMatch> matches;
  std::size_t from = 0;
  while (from <= text.size()) {
    auto match = find(text, from);
    if (!match) break;
    // An empty match moves on by one character so the search always advances.
    from = match->end > match->start ? match->end : next_char_boundary(text, match->end);
    matches.push_back(std::move(*match));
  }
  return matches;
}

// Concurrent first callers wait until one compile finishes, and later calls read regex_ without a
// lock. A failure aborts inside the call, so regex_ is always set on return.
const Regex& LazyRegex::get() const {
  std::call_once(once_, [this] {
    auto compiled = compile_regex(pattern_);
    if (!compiled) {
      write_error_line(std::string("Invalid ") + name_ + " regex: " + compiled.error());
      std::abort();
    }
    regex_.emplace(std::move(compiled).value());
  });
  return *regex_;
}

// QuoteMeta never puts w, s or S after a backslash it adds, so translate_pattern leaves the quoted
// text unchanged.
std::string quote_regex(std::string_view text) {
  return RE2::QuoteMeta(re2::StringPiece(text.data(), text.size()));
}

}  // namespace corvane
