#include "commands/scanner/method_conditions.hpp"

#include <vector>

#include "commands/scanner/php_text.hpp"
#include "support/ascii.hpp"

namespace corvane::scanner {

namespace {

// A condition's tokens, read from the left.
class Condition {
 public:
  Condition(std::string_view code, std::vector<PhpLexeme> tokens, RequestMethod* request)
      : code_(code), tokens_(std::move(tokens)), request_(request) {}

  // The whole condition; nothing when it is not decided, or more follows.
  std::optional<bool> whole() {
    const auto value = disjunction();
    if (!value || at_ != tokens_.size()) return std::nullopt;
    return value->known;
  }

  // The method's value in the whole text, when it is nothing but a read of it.
  std::optional<std::string> subject() {
    auto read = method_read();
    if (!read || at_ != tokens_.size()) return std::nullopt;
    return read;
  }

 private:
  // A part of a condition: `known` when the method decides it; a part that is not about the
  // method is undecided.
  struct Value {
    std::optional<bool> known;
  };

  std::string_view text(std::size_t i) const {
    return i < tokens_.size() ? tokens_[i].in(code_) : std::string_view();
  }
  bool is(std::string_view op) const { return text(at_) == op; }
  bool take(std::string_view op) {
    if (!is(op)) return false;
    ++at_;
    return true;
  }
  std::optional<std::string> string_token() {
    if (at_ >= tokens_.size() || tokens_[at_].kind != PhpLexemeKind::String) return std::nullopt;
    auto value = php_string_value(text(at_));
    if (value) ++at_;
    return value;
  }

  const std::string& method() const { return request_->method; }
  bool decided() const { return !request_->method.empty(); }

  std::optional<Value> disjunction() { return chain("||", "or", true, &Condition::conjunction); }
  std::optional<Value> conjunction() { return chain("&&", "and", false, &Condition::unary); }

  // Operands joined by `op` (or its word form): `absorbing` on either side decides the whole, as
  // true does for `||` and false for `&&`; otherwise an undecided side leaves the whole undecided.
  std::optional<Value> chain(std::string_view op, std::string_view word, bool absorbing,
                             std::optional<Value> (Condition::*operand)()) {
    auto left = (this->*operand)();
    while (left && (is(op) || ascii_iequal(text(at_), word))) {
      ++at_;
      const auto right = (this->*operand)();
      if (!right) return std::nullopt;
      if (left->known == absorbing || right->known == absorbing) {
        left->known = absorbing;
      } else if (!left->known || !right->known) {
        left->known.reset();
      }
    }
    return left;
  }

  std::optional<Value> unary() {
    const Nested level(nesting_);
    if (nesting_ > kMaxNesting) return std::nullopt;
    if (take("!")) {
      auto inner = unary();
      if (inner && inner->known) inner->known = !*inner->known;
      return inner;
    }
    if (is("(")) {
      const std::size_t saved = at_++;
      auto inner = disjunction();
      if (inner && take(")")) return inner;
      at_ = saved;
    }
    return test();
  }

  // One test, or any other operand up to the next `&&`/`||` at its level (undecided).
  std::optional<Value> test() {
    const std::size_t start = at_;
    if (auto known = method_test()) return known;
    at_ = start;
    // Not about the method: skipped to the end of the operand.
    int depth = 0;
    while (at_ < tokens_.size()) {
      const PhpLexeme& token = tokens_[at_];
      if (token.kind == PhpLexemeKind::Open) ++depth;
      if (token.kind == PhpLexemeKind::Close && --depth < 0) break;
      if (depth == 0 && (is("||") || is("&&") || ascii_iequal(text(at_), "or") ||
                         ascii_iequal(text(at_), "and"))) {
        break;
      }
      // A `?:` or an assignment inside the condition: too much to tell apart here.
      if (depth == 0 && (is("?") || is("=") || is("??"))) return std::nullopt;
      ++at_;
    }
    if (at_ == start) return std::nullopt;
    return Value{};
  }

  // `isMethod('x')`, a comparison of the method with a string, or `in_array` of it.
  std::optional<Value> method_test() {
    const std::size_t start = at_;
    if (request_object() && take("->") && ascii_iequal(text(at_), "isMethod")) {
      ++at_;
      if (!take("(")) return std::nullopt;
      const auto asked = string_token();
      if (!asked || !take(")")) return std::nullopt;
      request_->tested = true;
      if (!decided()) return Value{};
      return Value{ascii_iequal(*asked, method())};
    }
    at_ = start;
    if (ascii_iequal(text(at_), "in_array")) {
      ++at_;
      if (!take("(")) return std::nullopt;
      const auto read = method_read();
      if (!read || !take(",") || !take("[")) return std::nullopt;
      bool found = false;
      while (!is("]")) {
        const auto item = string_token();
        if (!item) return std::nullopt;
        found = found || *item == *read;
        if (!take(",")) break;
      }
      if (!take("]")) return std::nullopt;
      if (take(",") && !ascii_iequal(text(at_++), "true")) return std::nullopt;
      if (!take(")")) return std::nullopt;
      if (!decided()) return Value{};
      return Value{found};
    }
    // `read === 'X'` or `'X' === read`.
    std::optional<std::string> left = method_read();
    std::optional<std::string> literal;
    if (!left) {
      at_ = start;
      literal = string_token();
      if (!literal) return std::nullopt;
    }
    const std::string_view op = text(at_);
    if (op != "===" && op != "==" && op != "!==" && op != "!=") return std::nullopt;
    ++at_;
    if (left) {
      literal = string_token();
    } else {
      left = method_read();
    }
    if (!left || !literal) return std::nullopt;
    if (!decided()) return Value{};
    const bool equal = *left == *literal;
    return Value{op.starts_with('!') ? !equal : equal};
  }

  // `$this`, `$request` (any variable), or `request()`.
  bool request_object() {
    if (at_ < tokens_.size() && tokens_[at_].kind == PhpLexemeKind::Variable) {
      ++at_;
      return true;
    }
    if (ascii_iequal(text(at_), "request") && text(at_ + 1) == "(" && text(at_ + 2) == ")") {
      at_ += 3;
      return true;
    }
    return false;
  }

  // `$this->method()`, `->getMethod()`, in `strtoupper(...)` or `strtolower(...)`: the value
  // it reads for the method (empty while undecided). Marks the reading tested.
  std::optional<std::string> method_read() {
    const std::size_t start = at_;
    for (const bool upper : {true, false}) {
      if (ascii_iequal(text(at_), upper ? "strtoupper" : "strtolower") && text(at_ + 1) == "(") {
        at_ += 2;
        const Nested level(nesting_);
        if (nesting_ > kMaxNesting) {
          at_ = start;
          return std::nullopt;
        }
        auto inner = method_read();
        if (!inner || !take(")")) {
          at_ = start;
          return std::nullopt;
        }
        return upper ? upper_ascii(*inner) : lower_ascii(*inner);
      }
    }
    if (request_object() && take("->") &&
        (ascii_iequal(text(at_), "method") || ascii_iequal(text(at_), "getMethod")) &&
        text(at_ + 1) == "(" && text(at_ + 2) == ")") {
      at_ += 3;
      request_->tested = true;
      return method();
    }
    at_ = start;
    return std::nullopt;
  }

  // Each `!`, bracket and case call is a call of the reader: past this depth a condition is left
  // undecided, so that a condition nested without end cannot exhaust the stack.
  static constexpr int kMaxNesting = 64;
  struct Nested {
    explicit Nested(int& depth) : depth(++depth) {}
    ~Nested() { --depth; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
    int& depth;
  };

  std::string_view code_;
  std::vector<PhpLexeme> tokens_;
  RequestMethod* request_;
  std::size_t at_ = 0;
  int nesting_ = 0;
};

}  // namespace

std::optional<bool> method_condition(std::string_view code, std::size_t begin, std::size_t end,
                                     RequestMethod* request) {
  if (!request) return std::nullopt;
  Condition condition(code, php_code_lexemes(code, begin, end), request);
  return condition.whole();
}

std::optional<std::string> method_subject(std::string_view code, std::size_t begin, std::size_t end,
                                          RequestMethod* request) {
  if (!request) return std::nullopt;
  Condition condition(code, php_code_lexemes(code, begin, end), request);
  auto subject = condition.subject();
  if (request->method.empty()) return std::nullopt;
  return subject;
}

}  // namespace corvane::scanner
