#include "commands/scanner/rules_sources.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "commands/scanner/php_text.hpp"
#include "commands/scanner/rule_items.hpp"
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
  return !entry.optional && rules_require(entry.rule_text);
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
  // Each name's place in `out`, and the number of branches that require it: one pass over
  // every branch, however many there are.
  std::unordered_map<std::string, std::size_t> index;
  std::vector<std::size_t> requiring;
  std::vector<std::size_t> last_branch;
  for (std::size_t b = 0; b < branches.size(); ++b) {
    for (auto& entry : branches[b]) {
      auto found = index.find(entry.name);
      if (found == index.end()) {
        found = index.emplace(entry.name, out.size()).first;
        requiring.push_back(0);
        last_branch.push_back(branches.size());
        out.push_back(entry);
      }
      const std::size_t i = found->second;
      if (last_branch[i] != b && requires_value(entry)) {
        ++requiring[i];
        last_branch[i] = b;
      }
    }
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (requiring[i] < branches.size()) out[i].optional = true;
  }
  return out;
}

// The first token in [from, end) of `text` outside nested brackets for which `at_here`
// answers true, as the lexical step cuts the text; its start, or npos.
template <class Test>
std::size_t top_level(std::string_view text, std::size_t from, std::size_t end, Test at_here) {
  int depth = 0;
  std::size_t i = from;
  while (i < end) {
    const PhpLexeme token = php_lexeme_at(text, i);
    if (token.kind == PhpLexemeKind::Open) {
      ++depth;
    } else if (token.kind == PhpLexemeKind::Close) {
      --depth;
    } else if (depth == 0 && token.kind != PhpLexemeKind::Blank &&
               token.kind != PhpLexemeKind::Comment && at_here(token)) {
      return i;
    }
    i = token.end;
  }
  return std::string_view::npos;
}

// The token at `at` is the operator `op`.
bool operator_at(std::string_view text, std::size_t at, std::string_view op) {
  if (at >= text.size()) return false;
  const PhpLexeme token = php_lexeme_at(text, at);
  return token.kind == PhpLexemeKind::Operator && token.in(text) == op;
}

// The operator token that starts at or after `at` past blanks, when it is `op`: its end.
std::optional<std::size_t> operator_after(std::string_view text, std::size_t at,
                                          std::string_view op) {
  at = skip_php_blanks(text, at);
  if (!operator_at(text, at, op)) return std::nullopt;
  return at + op.size();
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

// A string such as `'create'` at `at`: its value, and where it ends.
std::optional<std::pair<std::string, std::size_t>> quoted_at(std::string_view text,
                                                             std::size_t at) {
  if (at >= text.size()) return std::nullopt;
  const PhpLexeme token = php_lexeme_at(text, at);
  if (token.kind != PhpLexemeKind::String || !token.closed) return std::nullopt;
  auto value = php_string_value(token.in(text));
  if (!value) return std::nullopt;
  return std::pair{std::move(*value), token.end};
}

// What a reference in the code names: a method call, a property, a constant or a variable.
struct Reference {
  enum class Kind { Method, Property, Constant, Variable, Function } kind = Kind::Constant;
  std::string class_name;  // whose member; the variable's name for a variable
  std::string member;
  std::string this_class;         // what `$this` and `static` stand for inside a method called
  std::vector<std::string> keys;  // `['key']` subscripts after it, in order
  bool other_class = false;       // `Other::member`, not `self`, `static` or `parent`
  // A call's arguments, between its parentheses in the code read.
  std::size_t arguments_begin = 0;
  std::size_t arguments_end = 0;
};

// What each parameter of a method called holds: the values of the call's arguments.
using Bindings = std::vector<std::pair<std::string, Entries>>;

// A place where a value is written, and what its names stand for there.
struct Site {
  RulesScope scope;
  PhpCode text;
  std::size_t at;
  Bindings bindings;
};

// What one reading of rules has gone through, shared by the readers of the classes it visits:
// the expressions open inside one another, whatever text holds them.
struct Nesting {
  int open = 0;
};

// Entered once per expression read; past the bound the reading ends.
class NestingStep {
 public:
  explicit NestingStep(Nesting& nesting) : nesting_(nesting) {
    if (++nesting_.open > kMaxRulesNesting) {
      --nesting_.open;
      throw RulesTooDeep();
    }
  }
  ~NestingStep() { --nesting_.open; }
  NestingStep(const NestingStep&) = delete;
  NestingStep& operator=(const NestingStep&) = delete;

 private:
  Nesting& nesting_;
};

// The variables a method body names as its parameters, in order, with where each default
// value is written (npos for none).
std::vector<std::pair<std::string, std::size_t>> parameter_names(std::string_view code,
                                                                 std::size_t begin,
                                                                 std::size_t end) {
  std::vector<std::pair<std::string, std::size_t>> names;
  std::size_t item = begin;
  while (item < end) {
    const std::size_t item_end = std::min(find_item_end(code, item), end);
    std::string name;
    std::size_t default_at = std::string_view::npos;
    for (std::size_t at = item; at < item_end;) {
      const PhpLexeme token = php_lexeme_at(code, at);
      if (name.empty() && token.kind == PhpLexemeKind::Variable) {
        name = std::string(token.in(code));
      } else if (!name.empty() && token.kind == PhpLexemeKind::Operator && token.in(code) == "=") {
        default_at = token.end;
        break;
      }
      at = std::min(token.end, item_end);
    }
    names.emplace_back(std::move(name), default_at);
    if (item_end >= end) break;
    item = item_end + 1;
  }
  return names;
}

class Reader : public ItemNames {
 public:
  Reader(const RulesScope& scope, PhpCode text, int depth, Nesting& nesting)
      : scope_(scope), text_(text), code_(text.code), depth_(depth), nesting_(nesting) {}

  // The variables that hold the values of the arguments of the call being read.
  void bind(Bindings bindings) { bindings_ = std::move(bindings); }

  // The expression in [at, end); variables are read from what is assigned before `limit`.
  Entries value(std::size_t at, std::size_t end, std::size_t limit) {
    if (depth_ > kMaxDepth) throw RulesTooDeep();
    const NestingStep step(nesting_);
    at = skip_php_blanks(code_, at, end);
    if (at >= end) return {};
    // One scan finds the `?` of a ternary and every `+` of a sum before it, at the top level:
    // a long sum is read operand by operand, not one nested in the other.
    std::vector<std::size_t> pluses;
    const std::size_t question = top_level(code_, at, end, [&](const PhpLexeme& token) {
      if (token.kind != PhpLexemeKind::Operator) return false;
      const std::string_view op = token.in(code_);
      if (op == "+") pluses.push_back(token.begin);
      return op == "?";
    });
    if (question != npos) {
      if (const auto branches = ternary(at, question, end, limit)) {
        return alternatives(*branches);
      }
    }
    if (!pluses.empty()) {
      // `+` keeps the first array's value for a key both hold.
      Building out;
      std::size_t from = at;
      pluses.push_back(question != npos ? question : end);
      for (const std::size_t plus : pluses) {
        for (auto& entry : value(from, plus, limit)) out.add(std::move(entry), Keys::FirstWins);
        from = plus + 1;
      }
      return std::move(out.entries);
    }
    return primary(at, end, limit);
  }

  // Every `return` of the body but those of the closures inside it is one alternative: the
  // fields of each, required only where each requires them.
  Entries returns() {
    std::vector<Entries> branches;
    for (const std::size_t value_at : live_returns()) {
      const std::size_t end = find_item_end(code_, value_at);
      branches.push_back(value(value_at, end, value_at));
    }
    return alternatives(std::move(branches));
  }

  // The returns of the body that the request's method may reach: none in a branch its method
  // does not take, and none after one that is sure to run.
  std::vector<std::size_t> live_returns() {
    std::vector<std::size_t> live;
    for (const std::size_t value_at : return_values(text_)) {
      const std::size_t keyword = value_at - 6;
      Reach reach = reach_of(keyword, npos);
      if (reach != Reach::Never) reach = std::max(reach, braceless_reach(keyword));
      if (reach == Reach::Never) continue;
      live.push_back(value_at);
      if (reach == Reach::Runs) break;
    }
    return live;
  }

  // Where the value of each `return` of a body begins, leaving out those of the closures and
  // functions it declares.
  static std::vector<std::size_t> return_values(PhpCode body) {
    const std::string_view bare = body.bare;
    std::vector<std::pair<std::size_t, std::size_t>> inner;  // the inner functions' bodies
    for (std::size_t from = bare.find("function"); from != npos;
         from = bare.find("function", from + 8)) {
      if (!is_php_keyword_at(bare, from, "function")) continue;
      const std::size_t brace = bare.find_first_of("{;", from + 8);
      if (brace == npos || bare[brace] != '{') continue;
      if (const auto close = find_closing_bracket(body.code, brace + 1)) {
        inner.emplace_back(brace, *close);
      }
    }
    std::vector<std::size_t> values;
    for (std::size_t from = bare.find("return"); from != npos;
         from = bare.find("return", from + 6)) {
      if (!is_php_keyword_at(bare, from, "return")) continue;
      const bool in_closure = std::any_of(inner.begin(), inner.end(), [&](const auto& range) {
        return from > range.first && from < range.second;
      });
      if (!in_closure) values.push_back(from + 6);
    }
    return values;
  }

  std::optional<std::string> constant(std::string_view written, std::string_view name) override {
    return constant_string(class_of(written), name, 0);
  }

  // `case NAME = value;` at the top level of the enum's body.
  std::optional<std::string> enum_value(std::string_view written, std::string_view name) override {
    if (!scope_.classes) return std::nullopt;
    const auto found = scope_.classes->find_class(class_of(written));
    if (!found || !found->owner) return std::nullopt;
    const std::string_view code = found->file->source.code;
    int depth = 0;
    std::size_t at = found->owner->body_begin;
    const std::size_t end = std::min(found->owner->body_end, code.size());
    bool after_case = false;
    while (at < end) {
      const PhpLexeme token = php_lexeme_at(code, at);
      at = token.end;
      if (token.kind == PhpLexemeKind::Open) ++depth;
      if (token.kind == PhpLexemeKind::Close) --depth;
      if (depth != 0 || token.kind != PhpLexemeKind::Name) continue;
      if (token.in(code) == "case") {
        after_case = true;
        continue;
      }
      if (after_case && token.in(code) == name) {
        const auto equals = operator_after(code, token.end, "=");
        if (!equals) return std::nullopt;
        const std::size_t value_end = find_item_end(code, *equals);
        return string_value_of(code, *equals, value_end, nullptr);
      }
      after_case = false;
    }
    return std::nullopt;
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

  // `cond ? a : b` and `a ?: b` in [at, end), its `?` at `question`: the branches.
  std::optional<std::vector<Entries>> ternary(std::size_t at, std::size_t question, std::size_t end,
                                              std::size_t limit) {
    const auto is_op = [&](const PhpLexeme& token, std::string_view op) {
      return token.kind == PhpLexemeKind::Operator && token.in(code_) == op;
    };
    if (const auto short_end = operator_after(code_, question + 1, ":")) {
      return std::vector<Entries>{value(at, question, limit), value(*short_end, end, limit)};
    }
    int nested = 0;
    const auto is_colon = [&](const PhpLexeme& token) {
      if (is_op(token, "?") && !operator_after(code_, token.end, ":")) ++nested;
      if (!is_op(token, ":")) return false;
      return nested-- == 0;
    };
    const std::size_t colon = top_level(code_, question + 1, end, is_colon);
    if (colon == std::string_view::npos) return std::nullopt;
    if (const auto holds = method_condition(code_, at, question, scope_.request)) {
      return std::vector<Entries>{*holds ? value(question + 1, colon, limit)
                                         : value(colon + 1, end, limit)};
    }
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
    // With the subject the request's method: the arm it takes, while every condition before
    // it is a string.
    auto subject = method_subject(code_, open + 1, *subject_end, scope_.request);
    std::optional<std::size_t> default_arm;
    bool pending_match = false;
    std::size_t arm = brace + 1;
    while (arm < *close) {
      const std::size_t arm_end = std::min(find_item_end(code_, arm), *close);
      const auto is_arrow = [&](const PhpLexeme& token) {
        return token.kind == PhpLexemeKind::Operator && token.in(code_) == "=>";
      };
      const std::size_t arrow = top_level(code_, arm, arm_end, is_arrow);
      const std::size_t condition = skip_php_blanks(code_, arm, arm_end);
      if (subject && condition < arm_end) {
        const std::size_t condition_end = arrow != npos ? arrow : arm_end;
        if (at_word(condition, "default")) {
          if (arrow != npos) default_arm = arrow + 2;
        } else if (const auto written = quoted_at(code_, condition);
                   written &&
                   skip_php_blanks(code_, written->second, condition_end) == condition_end) {
          pending_match = pending_match || written->first == *subject;
          if (arrow != npos && pending_match) return value(arrow + 2, arm_end, limit);
          if (arrow != npos) pending_match = false;
        } else {
          subject.reset();
        }
      }
      if (arrow != std::string_view::npos) branches.push_back(value(arrow + 2, arm_end, limit));
      if (arm_end >= *close) break;
      arm = arm_end + 1;
    }
    if (subject) {
      if (!default_arm) return {};
      return value(*default_arm, std::min(find_item_end(code_, *default_arm), *close), limit);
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

  // One `key => rules` item, its key and its strings as the evaluator knows them.
  std::optional<RuleEntry> item_entry(std::size_t start, std::size_t end) {
    return read_rule_item(code_, start, end, this);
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
    Reader there(scope_at(found->where, scope_.this_class), whole_file(found->where), depth_ + 1,
                 nesting_);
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
    scope.self_class = where.owner ? where.owner->name : std::string();
    scope.this_class = std::move(this_class);
    scope.request = scope_.request;
    scope.functions = scope_.functions;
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
      if (left_end == at) return std::nullopt;
      if (code_.compare(left_end, 2, "::") != 0) {
        // A function of the application's helper files.
        std::string_view written = code_.substr(at, left_end - at);
        written = written.substr(written.find_last_of('\\') + 1);
        if (written.empty() || !scope_.functions) return std::nullopt;
        reference.kind = Reference::Kind::Function;
        reference.member = std::string(written);
        next = left_end;
      }
    }
    if (reference.kind != Reference::Kind::Function && code_[at] != '$') {
      const std::size_t left_end = name_end(code_, at, end);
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
    // A call: its arguments are read as the values of the method's parameters.
    std::size_t after = skip_php_blanks(code_, next, end);
    if (reference.kind == Reference::Kind::Function && (after >= end || code_[after] != '(')) {
      return std::nullopt;  // a constant's name
    }
    if (after < end && code_[after] == '(' && reference.kind != Reference::Kind::Variable) {
      const auto close = find_closing_bracket(code_, after + 1);
      if (!close) return std::nullopt;
      if (reference.kind != Reference::Kind::Function) reference.kind = Reference::Kind::Method;
      reference.arguments_begin = after + 1;
      reference.arguments_end = *close;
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
        if (operator_at(code_, next, "=")) last = next + 1;
      });
      if (last) sites.push_back(Site{scope_, text_, *last, {}});
      return sites;
    }
    if (reference.kind == Reference::Kind::Method || reference.kind == Reference::Kind::Function) {
      auto method = reference.kind == Reference::Kind::Function
                        ? scope_.functions->helper_function(reference.member)
                        : find_method(reference.class_name, reference.member);
      if (method && method->source.body) {
        const PhpCode body = code_of(method->where.file->source, *method->source.body);
        const RulesScope inner = scope_at(method->where, reference.this_class);
        const Bindings bindings = arguments_of(reference, *method, limit);
        Reader there(inner, body, depth_ + 1, nesting_);
        for (const std::size_t at : there.live_returns()) {
          sites.push_back(Site{inner, body, at, bindings});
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
    sites.push_back(Site{
        scope_at(found->where, reference.this_class), whole_file(found->where), found->at, {}});
    return sites;
  }

  // The values of a call's arguments, by the names of the parameters they are passed to; a
  // parameter without an argument holds its default.
  Bindings arguments_of(const Reference& reference, const FoundMethod& method, std::size_t limit) {
    Bindings bindings;
    const std::string_view parameters_text = method.source.parameters;
    const PhpSource& file = method.where.file->source;
    const std::size_t offset = static_cast<std::size_t>(parameters_text.data() - file.code.data());
    const auto parameters = parameter_names(file.code, offset, offset + parameters_text.size());
    std::size_t argument = reference.arguments_begin;
    for (const auto& [name, default_at] : parameters) {
      if (name.empty()) continue;
      if (argument < reference.arguments_end) {
        const std::size_t argument_end =
            std::min(find_item_end(code_, argument), reference.arguments_end);
        bindings.emplace_back(name, value(argument, argument_end, std::min(argument, limit)));
        argument = argument_end + 1;
      } else if (default_at != npos) {
        Reader there(scope_at(method.where, scope_.this_class), whole_file(method.where),
                     depth_ + 1, nesting_);
        bindings.emplace_back(
            name, there.value(default_at, find_item_end(file.code, default_at), default_at));
      }
    }
    return bindings;
  }

  Entries of_reference(const Reference& reference, std::size_t limit) {
    Entries out;
    for (const auto& site : sites_of(reference, limit)) {
      Reader there(site.scope, site.text, depth_ + 1, nesting_);
      there.bind(site.bindings);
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

  // Whether code runs, seen from a later place: surely, perhaps, or not for the request's
  // method.
  enum class Reach { Runs, MayNotRun, Never };

  // One `{ }` block of the text, and whether the method takes it.
  struct Block {
    std::size_t open = 0;
    std::size_t close = npos;
    std::size_t parent = npos;
    Reach reach = Reach::MayNotRun;
    bool chain_taken = false;    // some branch of its `if` chain up to it surely runs
    bool chain_skipped = false;  // every branch of its chain up to it is surely skipped
  };

  // The word that ends at `end` of the bare text (past blanks), and where it begins.
  std::pair<std::string_view, std::size_t> word_before(std::size_t end) const {
    const std::string_view bare = text_.bare;
    while (end > 0 && std::isspace(static_cast<unsigned char>(bare[end - 1]))) --end;
    std::size_t begin = end;
    while (begin > 0 && is_php_name_byte(bare[begin - 1])) --begin;
    return {bare.substr(begin, end - begin), begin};
  }

  // The `(` that opens the `)` at `close` of the bare text.
  std::optional<std::size_t> opening_parenthesis(std::size_t close) const {
    const std::string_view bare = text_.bare;
    int depth = 0;
    for (std::size_t i = close + 1; i-- > 0;) {
      if (bare[i] == ')') ++depth;
      if (bare[i] == '(' && --depth == 0) return i;
    }
    return std::nullopt;
  }

  // The condition of the `if (...)` or `elseif (...)` whose `)` ends just before `end`: whether
  // the method decides it, and whether it continues a chain (elseif).
  struct Header {
    enum class Kind { If, ElseIf, Else, Other } kind = Kind::Other;
    std::optional<bool> holds;
    std::size_t keyword = 0;
  };
  Header header_before(std::size_t end) const {
    const std::string_view bare = text_.bare;
    Header header;
    std::size_t last = end;
    while (last > 0 && std::isspace(static_cast<unsigned char>(bare[last - 1]))) --last;
    if (last == 0) return header;
    if (bare[last - 1] != ')') {
      const auto [word, begin] = word_before(last);
      if (word == "else") header = Header{Header::Kind::Else, std::nullopt, begin};
      return header;
    }
    const auto open = opening_parenthesis(last - 1);
    if (!open) return header;
    auto [word, begin] = word_before(*open);
    if (word == "if") {
      header.kind = Header::Kind::If;
      if (const auto [before, at] = word_before(begin); before == "else") {
        header.kind = Header::Kind::ElseIf;
        begin = at;
      }
    } else if (word == "elseif") {
      header.kind = Header::Kind::ElseIf;
    } else {
      return header;
    }
    header.keyword = begin;
    header.holds = method_condition(code_, *open + 1, last - 1, scope_.request);
    return header;
  }

  // Every block of the text, in the order they open, read once.
  const std::vector<Block>& blocks() {
    if (blocks_) return *blocks_;
    auto& out = blocks_.emplace();
    const std::string_view bare = text_.bare;
    std::unordered_map<std::size_t, std::size_t> by_close;
    std::size_t innermost = npos;
    for (std::size_t i = 0; i < bare.size(); ++i) {
      if (bare[i] == '{') {
        Block block;
        block.open = i;
        block.parent = innermost;
        decide(block, header_before(i), by_close, out);
        innermost = out.size();
        out.push_back(block);
      } else if (bare[i] == '}' && innermost != npos) {
        out[innermost].close = i;
        by_close.emplace(i, innermost);
        innermost = out[innermost].parent;
      }
    }
    return out;
  }

  // Whether the method takes the block its header opens, following its `if` chain.
  void decide(Block& block, const Header& header,
              const std::unordered_map<std::size_t, std::size_t>& by_close,
              const std::vector<Block>& known) const {
    const auto take = [&](std::optional<bool> holds) {
      block.reach = !holds ? Reach::MayNotRun : *holds ? Reach::Runs : Reach::Never;
    };
    if (header.kind == Header::Kind::Other) return;
    if (header.kind == Header::Kind::If) {
      take(header.holds);
      block.chain_taken = header.holds == true;
      block.chain_skipped = header.holds == false;
      return;
    }
    // The previous branch of the chain ends just before the keyword.
    std::size_t before = header.keyword;
    const std::string_view bare = text_.bare;
    while (before > 0 && std::isspace(static_cast<unsigned char>(bare[before - 1]))) --before;
    const auto previous = before > 0 ? by_close.find(before - 1) : by_close.end();
    if (previous == by_close.end()) return;
    const Block& sibling = known[previous->second];
    if (sibling.chain_taken) {
      block.reach = Reach::Never;
      block.chain_taken = true;
      return;
    }
    const std::optional<bool> holds =
        header.kind == Header::Kind::Else ? std::optional<bool>(true) : header.holds;
    if (holds == false) {
      block.reach = Reach::Never;
      block.chain_skipped = sibling.chain_skipped;
    } else if (holds == true && sibling.chain_skipped) {
      block.reach = Reach::Runs;
      block.chain_taken = true;
    } else {
      block.chain_taken = holds == true;
    }
  }

  // Whether what stands at `at` runs before `limit` is reached: the blocks that hold `at` but
  // not `limit` decide.
  Reach reach_of(std::size_t at, std::size_t limit) {
    const auto& all = blocks();
    auto after = std::upper_bound(all.begin(), all.end(), at,
                                  [](std::size_t p, const Block& b) { return p < b.open; });
    std::size_t i = after == all.begin() ? npos : static_cast<std::size_t>(after - all.begin()) - 1;
    Reach reach = Reach::Runs;
    for (; i != npos; i = all[i].parent) {
      const Block& block = all[i];
      if (block.close != npos && block.close < at) continue;                    // ends before `at`
      if (limit != npos && block.close != npos && block.close >= limit) break;  // holds both
      if (limit != npos && block.close == npos) break;
      reach = std::max(reach, block.reach);
    }
    return reach;
  }

  // A statement written without braces after `if (...)`, `else`, a loop's head, or a `case`.
  Reach braceless_reach(std::size_t at) const {
    const std::string_view bare = text_.bare;
    std::size_t last = at;
    while (last > 0 && std::isspace(static_cast<unsigned char>(bare[last - 1]))) --last;
    if (last == 0) return Reach::Runs;
    if (bare[last - 1] == ':') return Reach::MayNotRun;
    if (bare[last - 1] != ')') {
      return word_before(last).first == "else" ? Reach::MayNotRun : Reach::Runs;
    }
    const Header header = header_before(last);
    if (header.kind == Header::Kind::Other) {
      const auto open = opening_parenthesis(last - 1);
      // `foo();` ends in a ")" too, but a statement before this one ends in ";".
      return open ? Reach::MayNotRun : Reach::Runs;
    }
    if (header.holds == false) return Reach::Never;
    return header.kind == Header::Kind::If && header.holds == true ? Reach::Runs : Reach::MayNotRun;
  }

  // The entries a variable holds while its assignments are read, each name found at once.
  struct Building {
    Entries entries;
    std::unordered_map<std::string, std::size_t> index;

    RuleEntry* find(const std::string& name) {
      const auto found = index.find(name);
      return found == index.end() ? nullptr : &entries[found->second];
    }
    void add(RuleEntry entry, Keys keys) {
      if (RuleEntry* kept = find(entry.name)) {
        if (keys == Keys::FirstWins) return;
        kept->rule_text = std::move(entry.rule_text);
        kept->optional = kept->optional && entry.optional;
        return;
      }
      index.emplace(entry.name, entries.size());
      entries.push_back(std::move(entry));
    }
    void remove(const std::string& name) {
      if (!index.contains(name)) return;
      std::erase_if(entries, [&](const RuleEntry& e) { return e.name == name; });
      index.clear();
      for (std::size_t i = 0; i < entries.size(); ++i) index.emplace(entries[i].name, i);
    }
  };

  // `$name` at `at` is an argument of `unset(...)`.
  bool unset_argument(std::size_t at) const {
    const std::string_view bare = text_.bare;
    std::size_t before = at;
    while (before > 0 && std::isspace(static_cast<unsigned char>(bare[before - 1]))) --before;
    if (before == 0 || (bare[before - 1] != '(' && bare[before - 1] != ',')) return false;
    const std::size_t statement = bare.find_last_of(";{}", at);
    const std::size_t start = skip_php_blanks(bare, statement == npos ? 0 : statement + 1, at);
    return is_php_keyword_at(bare, start, "unset");
  }

  // The `[key]` subscript at `open` and the operator after it: the key's value (nothing when
  // unknown), where the operator starts, and the position past the "]".
  struct Subscript {
    std::optional<std::string> key;
    std::size_t after = 0;
  };
  std::optional<Subscript> subscript_at(std::size_t open) {
    const auto close = find_closing_bracket(code_, open + 1);
    if (!close || code_[*close] != ']') return std::nullopt;
    return Subscript{string_value_of(code_, open + 1, *close, this),
                     skip_php_blanks(code_, *close + 1, code_.size())};
  }

  // Everything the code puts into the variable `name` before `limit`: the value a parameter
  // is given, assignments of a whole value, `+=`, single entries set by their key or appended
  // to with `.=`, and `unset`. What happens inside a block that may not run keeps the rule
  // text of before and requires a field only where both require it.
  Entries variable(const std::string& name, std::size_t limit) {
    // The variable's own earlier value, while an assignment to it is read.
    if (own_ && own_->name == name && own_->limit == limit) return *own_->value;
    const auto key = std::pair{name, limit};
    if (const auto known = read_.find(key); known != read_.end()) return known->second;
    if (variables_ >= kMaxDepth) return {};
    ++variables_;
    Building out;
    for (const auto& [bound, held] : bindings_) {
      if (bound == name) {
        for (const auto& entry : held) out.add(entry, Keys::LaterWins);
      }
    }
    for_each_assignment(name, limit, [&](std::size_t at, std::size_t next) {
      const bool unset = unset_argument(at);
      const bool assigned =
          operator_at(code_, next, "=") || operator_at(code_, next, "+=") || code_[next] == '[';
      if (!unset && !assigned) return;
      const Reach reach = reach_of(at, limit);
      if (reach == Reach::Never) return;
      const bool may_not_run = reach == Reach::MayNotRun;
      if (unset) {
        if (code_[next] != '[') {
          if (!may_not_run) out = Building();
          for (auto& entry : out.entries) entry.optional = true;
          return;
        }
        const auto subscript = subscript_at(next);
        if (!subscript || !subscript->key) return;
        if (!may_not_run) {
          out.remove(*subscript->key);
        } else if (RuleEntry* entry = out.find(*subscript->key)) {
          entry->optional = true;
        }
        return;
      }
      Entries added;
      Keys keys = Keys::LaterWins;
      bool whole = false;
      const Own saved_own{name, at, &out.entries};
      const Own* outer = own_;
      own_ = &saved_own;
      if (operator_at(code_, next, "=")) {
        added = value(next + 1, find_item_end(code_, next + 1), at);
        whole = true;
      } else if (operator_at(code_, next, "+=")) {
        added = value(next + 2, find_item_end(code_, next + 2), at);
        keys = Keys::FirstWins;
      } else if (code_[next] == '[') {
        const auto subscript = subscript_at(next);
        if (subscript && subscript->key && !subscript->key->empty() && *subscript->key != "*") {
          const std::size_t op = subscript->after;
          if (operator_at(code_, op, "=")) {
            const std::size_t end = find_item_end(code_, op + 1);
            added.push_back(RuleEntry{*subscript->key, rule_text_of(code_, op + 1, end, this)});
          } else if (operator_at(code_, op, ".=") && !may_not_run) {
            const std::size_t end = find_item_end(code_, op + 2);
            std::string tail = rule_text_of(code_, op + 2, end, this);
            if (RuleEntry* entry = out.find(*subscript->key)) {
              entry->rule_text += tail;
            } else {
              out.add(RuleEntry{*subscript->key, std::move(tail)}, Keys::LaterWins);
            }
          }
        }
      }
      own_ = outer;
      if (!may_not_run) {
        if (whole) out = Building();
        for (auto& entry : added) out.add(std::move(entry), keys);
        return;
      }
      if (whole) {
        // The names the new value lacks are missing where the block runs.
        std::set<std::string> names;
        for (const auto& entry : added) names.insert(entry.name);
        for (auto& entry : out.entries) {
          if (!names.contains(entry.name)) entry.optional = true;
        }
      }
      for (auto& entry : added) {
        if (RuleEntry* kept = out.find(entry.name)) {
          if (keys == Keys::LaterWins && !(requires_value(*kept) && requires_value(entry))) {
            kept->optional = true;
          }
        } else {
          // What a branch adds may be missing: the names it brings are never required.
          entry.optional = true;
          out.add(std::move(entry), keys);
        }
      }
    });
    --variables_;
    read_.emplace(key, out.entries);
    return std::move(out.entries);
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
  Nesting& nesting_;
  Bindings bindings_;
  const Own* own_ = nullptr;
  int variables_ = 0;  // variables being read inside one another
  std::optional<std::vector<Block>> blocks_;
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
  Nesting nesting;
  Reader reader(scope, text, 0, nesting);
  return reader.value(at, find_item_end(text.code, at), at);
}

std::vector<RuleEntry> returned_rules(const RulesScope& scope, PhpCode body) {
  Nesting nesting;
  return Reader(scope, body, 0, nesting).returns();
}

}  // namespace corvane::scanner
