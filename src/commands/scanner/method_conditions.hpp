// Conditions on the request's method (`$this->isMethod('put')`, `$this->method() === 'PATCH'`,
// `in_array($request->method(), ['PUT', 'PATCH'])`, with `!`, `&&` and `||`): each record of a
// route has one method, so such a condition is decided for it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::scanner {

// The request's method as one reading of rules knows it, and whether that reading met a
// condition on it: a reading that met none holds for every method.
struct RequestMethod {
  std::string method;  // upper case; empty while the reading holds for any method
  bool tested = false;
};

// Whether the condition in [begin, end) of `code` holds: nothing when it is not decided by the
// method alone. Marks `request` tested when the condition tests the method.
std::optional<bool> method_condition(std::string_view code, std::size_t begin, std::size_t end,
                                     RequestMethod* request);

// The subject of a `match` in [begin, end) is the request's method, as `$this->method()` (or
// `getMethod()`) answers it, possibly through `strtoupper`/`strtolower`: the value it has
// for the method. Marks `request` tested.
std::optional<std::string> method_subject(std::string_view code, std::size_t begin, std::size_t end,
                                          RequestMethod* request);

}  // namespace corvane::scanner
