#include "commands/scanner/rules_sources.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <unordered_map>

#include "commands/scanner/php_text.hpp"
#include "support/ascii.hpp"

namespace corvane::scanner {

namespace {

using Entries = std::vector<RuleEntry>;

// Deep enough for a variable merged from variables and a request whose rules come from its
// parent's helper; a method that calls itself stops here.
constexpr int kMaxDepth = 8;

// The model properties that hold the rules of a class whose static rules method the project
// does not declare itself (it comes from a package's trait).
constexpr std::string_view kRulesProperties[] = {"rules", "validationRules"};

bool requires_value(const RuleEntry& entry) {
  return !entry.optional && entry.rule_text.find("required") != std::string::npos;
}

// How the keys of two arrays combine.
enum class Keys {
  LaterWins,  // array_merge, spreads, a key assigned again
  FirstWins,  // `+`, and the returns of one method
};

void combine(Entries& into, Entries from, Keys keys) {
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < into.size(); ++i) index.emplace(into[i].name, i);
  for (auto& entry : from) {
    const auto found = index.find(entry.name);
    if (found == index.end()) {
      index.emplace(entry.name, into.size());
      into.push_back(std::move(entry));
    } else if (keys == Keys::LaterWins) {
      RuleEntry& kept = into[found->second];
      kept.rule_text = std::move(entry.rule_text);
      // Present when either is: the later one only replaces the text.
      kept.optional = kept.optional && entry.optional;
    }
  }
}

// The branches of `?:` or `match`: every branch's keys, the first branch's text for a key in
// several, required only where every branch gives and requires it.
Entries alternatives(std::vector<Entries> branches) {
  if (branches.empty()) return {};
  Entries out;
  for (const auto& branch : branches) combine(out, branch, Keys::FirstWins);
  for (auto& entry : out) {
    bool everywhere = true;
    for (const auto& branch : branches) {
      const auto found = std::find_if(branch.begin(), branch.end(),
                                      [&](const RuleEntry& e) { return e.name == entry.name; });
      if (found == branch.end() || !requires_value(*found)) everywhere = false;
    }
    if (!everywhere) entry.optional = true;
  }
  return out;
}

// The first position in [from, end) of `text` outside strings, comments and nested brackets
// where `at_here` answers true.
template <class Test>
std::size_t top_level(std::string_view text, std::size_t from, std::size_t end, Test at_here) {
  int depth = 0;
  std::size_t i = from;
  while (i < end) {
    const PhpToken token = php_token_at(text, i);
    if (token.kind != PhpSpan::Code) {
      i = token.end;
      continue;
    }
    const char c = text[i];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (depth == 0 && at_here(i)) {
      return i;
    }
    ++i;
  }
  return std::string_view::npos;
}

// A name at `at` (a class with its namespace, `self`, `static`, `parent`), answering its end.
std::size_t name_end(std::string_view text, std::size_t at, std::size_t end) {
  while (at < end && (is_php_name_byte(text[at]) || text[at] == '\\')) ++at;
  return at;
}

std::size_t word_end(std::string_view text, std::size_t at, std::size_t end) {
  while (at < end && is_php_name_byte(text[at])) ++at;
  return at;
}

// A quoted key such as `'create'` at `at`: its text, and where it ends.
std::optional<std::pair<std::string, std::size_t>> quoted_at(std::string_view text,
                                                             std::size_t at) {
  if (at >= text.size() || (text[at] != '\'' && text[at] != '"')) return std::nullopt;
  const PhpToken token = php_token_at(text, at);
  if (!token.closed) return std::nullopt;
  return std::pair{std::string(text.substr(at + 1, token.end - at - 2)), token.end};
}

// What a reference in the code names: a method call, a property, a constant or a variable.
struct Reference {
  enum class Kind { Method, Property, Constant, Variable } kind;
  std::string class_name;  // whose member; the variable's name for a variable
  std::string member;
  std::string this_class;         // what `$this` and `static` stand for inside a method called
  std::vector<std::string> keys;  // `['key']` subscripts after it, in order
  bool other_class = false;       // `Other::member`, not `self`, `static` or `parent`
};

// A place where a value is written, and what its names stand for there.
struct Site {
  RulesScope scope;
  PhpCode text;
  std::size_t at;
};

class Reader {
 public:
  Reader(const RulesScope& scope, PhpCode text, int depth)
      : scope_(scope), text_(text), code_(text.code), depth_(depth) {}

  // The expression in [at, end); variables are read from what is assigned before `limit`.
  Entries value(std::size_t at, std::size_t end, std::size_t limit) {
    if (depth_ > kMaxDepth) return {};
    at = skip_php_blanks(code_, at, end);
    if (at >= end) return {};
    if (const auto branches = ternary(at, end, limit)) return alternatives(*branches);
    // `+` keeps the first array's value for a key both hold.
    const auto is_plus = [&](std::size_t i) {
      return code_[i] == '+' && i > at && code_[i - 1] != '+' &&
             (i + 1 >= end || (code_[i + 1] != '+' && code_[i + 1] != '='));
    };
    if (const std::size_t plus = top_level(code_, at, end, is_plus);
        plus != std::string_view::npos) {
      Entries out = value(at, plus, limit);
      combine(out, value(plus + 1, end, limit), Keys::FirstWins);
      return out;
    }
    return primary(at, end, limit);
  }

  Entries returns() {
    Entries out;
    const std::string_view bare = text_.bare;
    std::size_t from = 0;
    while ((from = bare.find("return", from)) != std::string_view::npos) {
      const std::size_t value_at = from + 6;
      if (is_php_keyword_at(bare, from, "return")) {
        const std::size_t end = find_item_end(code_, value_at);
        combine(out, value(value_at, end, value_at), Keys::FirstWins);
      }
      from = value_at;
    }
    return out;
  }

 private:
  bool at_word(std::size_t at, std::string_view word) const {
    return is_php_keyword_at(code_, at, word);
  }

  // Just past the "(" of `name(` at `at`.
  std::optional<std::size_t> call_opening(std::size_t at, std::size_t end,
                                          std::string_view name) const {
    if (code_.compare(at, name.size(), name) != 0) return std::nullopt;
    if (at + name.size() < code_.size() && is_php_name_byte(code_[at + name.size()])) {
      return std::nullopt;
    }
    const std::size_t open = skip_php_blanks(code_, at + name.size(), end);
    if (open >= end || code_[open] != '(') return std::nullopt;
    return open + 1;
  }

  // `cond ? a : b` and `a ?: b` at the top level of [at, end): the branches.
  std::optional<std::vector<Entries>> ternary(std::size_t at, std::size_t end, std::size_t limit) {
    const auto is_question = [&](std::size_t i) {
      if (code_[i] != '?') return false;
      const char next = i + 1 < end ? code_[i + 1] : '\0';
      const char before = i > 0 ? code_[i - 1] : '\0';
      return next != '?' && next != '-' && before != '?';
    };
    const std::size_t question = top_level(code_, at, end, is_question);
    if (question == std::string_view::npos) return std::nullopt;
    if (question + 1 < end && code_[question + 1] == ':') {
      return std::vector<Entries>{value(at, question, limit), value(question + 2, end, limit)};
    }
    int nested = 0;
    const auto is_colon = [&](std::size_t i) {
      if (code_[i] == '?' && is_question(i)) ++nested;
      if (code_[i] != ':') return false;
      if ((i + 1 < end && code_[i + 1] == ':') || (i > 0 && code_[i - 1] == ':')) return false;
      return nested-- == 0;
    };
    const std::size_t colon = top_level(code_, question + 1, end, is_colon);
    if (colon == std::string_view::npos) return std::nullopt;
    return std::vector<Entries>{value(question + 1, colon, limit), value(colon + 1, end, limit)};
  }

  Entries primary(std::size_t at, std::size_t end, std::size_t limit) {
    const char c = code_[at];
    if (c == '(') {
      if (const auto close = find_closing_bracket(code_, at + 1)) {
        return value(at + 1, *close, limit);
      }
      return {};
    }
    if (c == '[') {
      if (const auto close = find_closing_bracket(code_, at + 1)) return literal(at + 1, *close);
      return {};
    }
    if (const auto open = call_opening(at, end, "array")) {
      if (const auto close = find_closing_bracket(code_, *open)) return literal(*open, *close);
      return {};
    }
    for (const std::string_view merge : {"array_merge_recursive", "array_merge", "array_replace"}) {
      if (const auto open = call_opening(at, end, merge)) return merged(*open, limit);
    }
    if (at_word(at, "match")) return match_arms(at + 5, end, limit);
    const auto reference = read_reference(at, end);
    if (!reference) return {};
    if (reference->kind == Reference::Kind::Variable && reference->keys.empty()) {
      return variable(reference->class_name, std::min(at, limit));
    }
    return of_reference(*reference, std::min(at, limit));
  }

  Entries merged(std::size_t open, std::size_t limit) {
    Entries out;
    std::size_t item = open;
    while (item < code_.size()) {
      const std::size_t end = find_item_end(code_, item);
      combine(out, value(item, end, limit), Keys::LaterWins);
      if (end >= code_.size() || code_[end] != ',') break;
      item = end + 1;
    }
    return out;
  }

  // `match (subject) { a, b => value, default => value }`: every arm is a branch.
  Entries match_arms(std::size_t at, std::size_t end, std::size_t limit) {
    const std::size_t open = skip_php_blanks(code_, at, end);
    if (open >= end || code_[open] != '(') return {};
    const auto subject_end = find_closing_bracket(code_, open + 1);
    if (!subject_end) return {};
    const std::size_t brace = skip_php_blanks(code_, *subject_end + 1, end);
    if (brace >= end || code_[brace] != '{') return {};
    const auto close = find_closing_bracket(code_, brace + 1);
    if (!close) return {};
    std::vector<Entries> branches;
    std::size_t arm = brace + 1;
    while (arm < *close) {
      const std::size_t arm_end = std::min(find_item_end(code_, arm), *close);
      const auto is_arrow = [&](std::size_t i) {
        return code_[i] == '=' && i + 1 < arm_end && code_[i + 1] == '>';
      };
      const std::size_t arrow = top_level(code_, arm, arm_end, is_arrow);
      if (arrow != std::string_view::npos) branches.push_back(value(arrow + 2, arm_end, limit));
      if (arm_end >= *close) break;
      arm = arm_end + 1;
    }
    return alternatives(std::move(branches));
  }

  // The entries of an array literal whose inside is [begin, end).
  Entries literal(std::size_t begin, std::size_t end) {
    Entries out;
    // The entries written since the last spread; a key written twice keeps its later value, at
    // its first place, as PHP keeps it.
    Entries written;
    std::size_t item = begin;
    while (item < end) {
      const std::size_t item_end = std::min(find_item_end(code_, item), end);
      const std::size_t start = skip_php_blanks(code_, item, item_end);
      if (start < item_end) {
        if (code_.compare(start, 3, "...") == 0) {
          combine(out, std::move(written), Keys::LaterWins);
          written.clear();
          combine(out, value(start + 3, item_end, start), Keys::LaterWins);
        } else if (auto entry = item_entry(start, item_end)) {
          written.push_back(std::move(*entry));
        }
      }
      if (item_end >= end || code_[item_end] != ',') break;
      item = item_end + 1;
    }
    combine(out, std::move(written), Keys::LaterWins);
    return out;
  }

  // One `key => rules` item, read as the rules-array patterns read it, with the class
  // constants it names written as their strings.
  std::optional<RuleEntry> item_entry(std::size_t start, std::size_t end) {
    if (!names_constant(start, end)) return parse_rules_item(code_.substr(start, end - start));
    return parse_rules_item(with_constants(start, end));
  }

  // [start, end) may name a class constant.
  bool names_constant(std::size_t start, std::size_t end) const {
    return scope_.classes && text_.bare.substr(start, end - start).find("::") != npos;
  }

  // [start, end) with each `Class::NAME` whose constant is a string replaced by that string,
  // quoted.
  std::string with_constants(std::size_t start, std::size_t end) {
    if (!names_constant(start, end)) return std::string(code_.substr(start, end - start));
    std::string out;
    std::size_t copied = start;
    const std::string_view bare = text_.bare;
    for (std::size_t at = bare.find("::", start); at != npos && at < end;
         at = bare.find("::", at + 2)) {
      std::size_t left = at;
      while (left > start && (is_php_name_byte(code_[left - 1]) || code_[left - 1] == '\\')) {
        --left;
      }
      const std::size_t right_end = word_end(code_, at + 2, end);
      if (left == at || right_end == at + 2 || left < copied) continue;
      const std::string_view member = code_.substr(at + 2, right_end - at - 2);
      const std::size_t after = skip_php_blanks(code_, right_end, end);
      if (member == "class" || (after < end && code_[after] == '(')) continue;
      const auto value = constant_string(class_of(code_.substr(left, at - left)), member, 0);
      if (!value) continue;
      out.append(code_.substr(copied, left - copied));
      const char quote = value->find('\'') == std::string::npos ? '\'' : '"';
      out += quote;
      out += *value;
      out += quote;
      copied = right_end;
    }
    out.append(code_.substr(copied, end - copied));
    return out;
  }

  std::string class_of(std::string_view written) const { return class_named(scope_, written); }

  // The string a constant holds, following a constant that names another.
  std::optional<std::string> constant_string(const std::string& class_name, std::string_view name,
                                             int hops) {
    if (class_name.empty() || hops >= kClassHops) return std::nullopt;
    const auto found = find_member(class_name, name, Reference::Kind::Constant);
    if (!found) return std::nullopt;
    const std::string_view code = found->where.file->source.code;
    const std::size_t at = skip_php_blanks(code, found->at, code.size());
    if (const auto quoted = quoted_at(code, at)) return quoted->first;
    // `const A = self::B;` or `Other::B`.
    const std::size_t left_end = name_end(code, at, code.size());
    if (code.compare(left_end, 2, "::") != 0) return std::nullopt;
    const std::size_t member_end = word_end(code, left_end + 2, code.size());
    Reader there(scope_at(found->where, scope_.this_class), whole_file(found->where), depth_ + 1);
    return there.constant_string(there.class_of(code.substr(at, left_end - at)),
                                 code.substr(left_end + 2, member_end - left_end - 2), hops + 1);
  }

  std::optional<FoundValue> find_member(const std::string& class_name, std::string_view name,
                                        Reference::Kind kind) {
    if (!scope_.classes) return std::nullopt;
    const bool own = scope_.self.owner && ascii_iequal(class_name, scope_.self.owner->name);
    if (kind == Reference::Kind::Constant) {
      return own ? scope_.classes->find_constant(scope_.self, name)
                 : scope_.classes->find_constant(class_name, name);
    }
    return own ? scope_.classes->find_property(scope_.self, name)
               : scope_.classes->find_property(class_name, name);
  }

  std::optional<FoundMethod> find_method(const std::string& class_name, std::string_view name) {
    if (!scope_.classes || class_name.empty()) return std::nullopt;
    if (scope_.self.owner && ascii_iequal(class_name, scope_.self.owner->name)) {
      return scope_.classes->find_method(scope_.self, name);
    }
    return scope_.classes->find_method(class_name, name);
  }

  RulesScope scope_at(const ClassMember& where, std::string this_class) const {
    RulesScope scope;
    scope.classes = scope_.classes;
    scope.self = where;
    scope.imports = &where.file->source.imports;
    scope.self_class = where.owner->name;
    scope.this_class = std::move(this_class);
    return scope;
  }

  static PhpCode whole_file(const ClassMember& where) {
    return PhpCode{where.file->source.code, where.file->source.bare};
  }

  // `$this->name(...)`, `$this->name`, `X::name(...)`, `X::$name`, `X::NAME` or `$name`, with
  // the `['key']` subscripts after it; nothing when more follows before `end`.
  std::optional<Reference> read_reference(std::size_t at, std::size_t end) {
    Reference reference;
    std::size_t next = at;
    if (code_.compare(at, 5, "$this") == 0 && at + 5 < end && !is_php_name_byte(code_[at + 5])) {
      const std::size_t arrow = skip_php_blanks(code_, at + 5, end);
      if (code_.compare(arrow, 2, "->") != 0) return std::nullopt;
      const std::size_t member = skip_php_blanks(code_, arrow + 2, end);
      const std::size_t member_end = word_end(code_, member, end);
      if (member_end == member) return std::nullopt;
      reference.class_name = scope_.this_class;
      reference.this_class = scope_.this_class;
      reference.member = std::string(code_.substr(member, member_end - member));
      reference.kind = Reference::Kind::Property;
      next = member_end;
    } else if (code_[at] == '$') {
      const std::size_t variable_end = word_end(code_, at + 1, end);
      if (variable_end == at + 1) return std::nullopt;
      reference.kind = Reference::Kind::Variable;
      reference.class_name = std::string(code_.substr(at, variable_end - at));
      next = variable_end;
    } else {
      const std::size_t left_end = name_end(code_, at, end);
      if (left_end == at || code_.compare(left_end, 2, "::") != 0) return std::nullopt;
      const std::string_view written = code_.substr(at, left_end - at);
      reference.class_name = class_of(written);
      const bool own = written == "self" || written == "parent" || written == "static";
      reference.this_class = own ? scope_.this_class : reference.class_name;
      reference.other_class = !own;
      std::size_t member = left_end + 2;
      reference.kind = Reference::Kind::Constant;
      if (member < end && code_[member] == '$') {
        reference.kind = Reference::Kind::Property;
        ++member;
      }
      const std::size_t member_end = word_end(code_, member, end);
      if (member_end == member) return std::nullopt;
      reference.member = std::string(code_.substr(member, member_end - member));
      next = member_end;
    }
    // A call: its arguments are not read.
    std::size_t after = skip_php_blanks(code_, next, end);
    if (after < end && code_[after] == '(' && reference.kind != Reference::Kind::Variable) {
      const auto close = find_closing_bracket(code_, after + 1);
      if (!close) return std::nullopt;
      reference.kind = Reference::Kind::Method;
      after = skip_php_blanks(code_, *close + 1, end);
    }
    while (after < end && code_[after] == '[') {
      const std::size_t key_at = skip_php_blanks(code_, after + 1, end);
      const auto key = quoted_at(code_, key_at);
      if (!key) return std::nullopt;
      const std::size_t close = skip_php_blanks(code_, key->second, end);
      if (close >= end || code_[close] != ']') return std::nullopt;
      reference.keys.push_back(key->first);
      after = skip_php_blanks(code_, close + 1, end);
    }
    if (after < end) return std::nullopt;
    return reference;
  }

  // Where the value of a reference is written.
  std::vector<Site> sites_of(const Reference& reference, std::size_t limit) {
    std::vector<Site> sites;
    if (reference.kind == Reference::Kind::Variable) {
      // The last plain assignment before the read.
      std::optional<std::size_t> last;
      for_each_assignment(reference.class_name, limit, [&](std::size_t, std::size_t next) {
        if (code_[next] == '=' && next + 1 < code_.size() && code_[next + 1] != '=' &&
            code_[next + 1] != '>') {
          last = next + 1;
        }
      });
      if (last) sites.push_back(Site{scope_, text_, *last});
      return sites;
    }
    if (reference.kind == Reference::Kind::Method) {
      auto method = find_method(reference.class_name, reference.member);
      if (method && method->source.body) {
        const PhpCode body = code_of(method->where.file->source, *method->source.body);
        const RulesScope inner = scope_at(method->where, reference.this_class);
        const std::string_view bare = body.bare;
        for (std::size_t from = bare.find("return"); from != npos;
             from = bare.find("return", from + 6)) {
          if (is_php_keyword_at(bare, from, "return")) sites.push_back(Site{inner, body, from + 6});
        }
        return sites;
      }
      // A model's static rules method that a package's trait declares reads its rules property.
      if (reference.other_class) {
        for (const auto property : kRulesProperties) {
          Reference held = reference;
          held.kind = Reference::Kind::Property;
          held.member = std::string(property);
          auto found = sites_of(held, limit);
          if (!found.empty()) return found;
        }
      }
      return sites;
    }
    const auto found = find_member(reference.class_name, reference.member, reference.kind);
    if (!found) return sites;
    sites.push_back(
        Site{scope_at(found->where, reference.this_class), whole_file(found->where), found->at});
    return sites;
  }

  Entries of_reference(const Reference& reference, std::size_t limit) {
    Entries out;
    for (const auto& site : sites_of(reference, limit)) {
      Reader there(site.scope, site.text, depth_ + 1);
      std::size_t at = site.at;
      std::size_t end = find_item_end(site.text.code, at);
      for (const auto& key : reference.keys) {
        const auto item = there.item_value(at, end, key);
        if (!item) {
          at = end;
          break;
        }
        std::tie(at, end) = *item;
      }
      if (at < end) combine(out, there.value(at, end, at), Keys::FirstWins);
    }
    return out;
  }

  // In the array literal at [at, end), where the value of `key` is written.
  std::optional<std::pair<std::size_t, std::size_t>> item_value(std::size_t at, std::size_t end,
                                                                const std::string& key) {
    at = skip_php_blanks(code_, at, end);
    std::size_t begin = 0;
    std::size_t close = 0;
    if (at < end && code_[at] == '[') {
      begin = at + 1;
    } else if (const auto open = call_opening(at, end, "array")) {
      begin = *open;
    } else {
      return std::nullopt;
    }
    if (const auto found = find_closing_bracket(code_, begin)) {
      close = *found;
    } else {
      return std::nullopt;
    }
    std::size_t item = begin;
    while (item < close) {
      const std::size_t item_end = std::min(find_item_end(code_, item), close);
      const std::size_t start = skip_php_blanks(code_, item, item_end);
      const auto quoted = quoted_at(code_, start);
      if (quoted && quoted->first == key) {
        const std::size_t arrow = skip_php_blanks(code_, quoted->second, item_end);
        if (code_.compare(arrow, 2, "=>") == 0) return std::pair{arrow + 2, item_end};
      }
      if (item_end >= close) break;
      item = item_end + 1;
    }
    return std::nullopt;
  }

  // Calls `visit(name_at, next)` for each place before `limit` where `name` is written as a
  // whole variable, `next` being the first code after it.
  template <class Visit>
  void for_each_assignment(const std::string& name, std::size_t limit, Visit visit) {
    const std::string_view bare = text_.bare;
    std::size_t from = 0;
    while (true) {
      const std::size_t at = bare.find(name, from);
      if (at == npos || at >= limit) return;
      from = at + name.size();
      if (from < bare.size() && is_php_name_byte(bare[from])) continue;
      const std::size_t next = skip_php_blanks(code_, from, code_.size());
      if (next >= code_.size()) return;
      visit(at, next);
    }
  }

  // A block that holds `at` closes before `limit`: what happens at `at` may not happen.
  bool conditional(std::size_t at, std::size_t limit) const {
    int depth = 0;
    const std::string_view bare = text_.bare;
    for (std::size_t i = at; i < limit && i < bare.size(); ++i) {
      if (bare[i] == '{') ++depth;
      if (bare[i] == '}' && --depth < 0) return true;
    }
    return false;
  }

  // Everything the code puts into the variable `name` before `limit`: assignments of a whole
  // value, `+=`, and single entries set by their key.
  Entries variable(const std::string& name, std::size_t limit) {
    // The variable's own earlier value, while an assignment to it is read.
    if (own_ && own_->name == name && own_->limit == limit) return *own_->value;
    const auto key = std::pair{name, limit};
    if (const auto known = read_.find(key); known != read_.end()) return known->second;
    if (variables_ >= kMaxDepth) return {};
    ++variables_;
    Entries out;
    for_each_assignment(name, limit, [&](std::size_t at, std::size_t next) {
      Entries added;
      Keys keys = Keys::LaterWins;
      const Own saved_own{name, at, &out};
      const Own* outer = own_;
      own_ = &saved_own;
      if (code_[next] == '=' && next + 1 < code_.size() && code_[next + 1] != '=' &&
          code_[next + 1] != '>') {
        added = value(next + 1, find_item_end(code_, next + 1), at);
      } else if (code_.compare(next, 2, "+=") == 0) {
        added = value(next + 2, find_item_end(code_, next + 2), at);
        keys = Keys::FirstWins;
      } else if (code_[next] == '[') {
        if (auto entry = assigned_entry(next)) added.push_back(std::move(*entry));
      }
      own_ = outer;
      if (added.empty()) return;
      if (conditional(at, limit)) {
        // What a branch adds may be missing: the names it brings are never required.
        for (auto& entry : added) {
          const bool known = std::any_of(out.begin(), out.end(),
                                         [&](const RuleEntry& e) { return e.name == entry.name; });
          if (!known) entry.optional = true;
        }
      }
      combine(out, std::move(added), keys);
    });
    --variables_;
    read_.emplace(key, out);
    return out;
  }

  // `[ 'key' ] = value;` at `open`: the entry `'key' => value`.
  std::optional<RuleEntry> assigned_entry(std::size_t open) {
    const std::size_t key = skip_php_blanks(code_, open + 1, code_.size());
    const std::size_t key_end = key < code_.size() ? name_or_key_end(key) : npos;
    if (key_end == npos) return std::nullopt;
    const std::size_t close = skip_php_blanks(code_, key_end, code_.size());
    if (close >= code_.size() || code_[close] != ']') return std::nullopt;
    const std::size_t equals = skip_php_blanks(code_, close + 1, code_.size());
    if (equals >= code_.size() || code_[equals] != '=' || code_.compare(equals, 2, "=>") == 0 ||
        code_.compare(equals, 2, "==") == 0) {
      return std::nullopt;
    }
    const std::size_t value_at = skip_php_blanks(code_, equals + 1, code_.size());
    const std::size_t end = find_item_end(code_, value_at);
    std::string text = with_constants(key, key_end);
    text += " => ";
    text += with_constants(value_at, end);
    return parse_rules_item(text);
  }

  // A quoted key or a `Class::NAME` at `at`, answering its end.
  std::size_t name_or_key_end(std::size_t at) const {
    if (const auto quoted = quoted_at(code_, at)) return quoted->second;
    const std::size_t left_end = name_end(code_, at, code_.size());
    if (left_end == at || code_.compare(left_end, 2, "::") != 0) return npos;
    const std::size_t member_end = word_end(code_, left_end + 2, code_.size());
    return member_end == left_end + 2 ? npos : member_end;
  }

  struct Own {
    std::string name;
    std::size_t limit;
    const Entries* value;
  };

  static constexpr std::size_t npos = std::string_view::npos;
  RulesScope scope_;
  PhpCode text_;
  std::string_view code_;
  int depth_;
  const Own* own_ = nullptr;
  int variables_ = 0;  // variables being read inside one another
  // What each variable holds before a position, once read: variables built from one another
  // are then read once each, not once per path that leads to them.
  std::map<std::pair<std::string, std::size_t>, Entries> read_;
};

}  // namespace

std::string class_named(const RulesScope& scope, std::string_view written) {
  if (written == "self") return scope.self_class;
  if (written == "static") return scope.this_class;
  if (written == "parent") {
    if (scope.self.owner) return scope.self.owner->parent;
    if (!scope.classes || scope.self_class.empty()) return {};
    const auto self = scope.classes->find_class(scope.self_class);
    return self ? self->owner->parent : std::string();
  }
  if (!scope.imports) return std::string(written);
  return resolve_class_name(*scope.imports, written);
}

PhpCode code_of(const PhpSource& source, std::string_view piece) {
  const std::size_t offset = static_cast<std::size_t>(piece.data() - source.code.data());
  return PhpCode{piece, std::string_view(source.bare).substr(offset, piece.size())};
}

std::vector<RuleEntry> rules_at(const RulesScope& scope, PhpCode text, std::size_t at) {
  Reader reader(scope, text, 0);
  return reader.value(at, find_item_end(text.code, at), at);
}

std::vector<RuleEntry> returned_rules(const RulesScope& scope, PhpCode body) {
  return Reader(scope, body, 0).returns();
}

}  // namespace corvane::scanner
