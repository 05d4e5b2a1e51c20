// A value or an error: how every fallible function answers. `Error` is a text for the user; an
// error type that callers branch on (a process that was not found or timed out) carries a kind
// beside its text and becomes a plain `Error` where it travels on unchanged.
#pragma once

#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane {

struct Error {
  std::string text;
};

inline Error make_error(std::string text) {
  return Error{std::move(text)};
}

// An error type with a kind to branch on and a text to show.
template <class E>
concept KindedError = requires(const E& error) {
  error.kind;
  { error.text } -> std::convertible_to<std::string>;
};

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}
  // A kinded error passed on where only its text matters.
  template <KindedError Other>
  requires(std::same_as<E, Error> && !std::same_as<Other, E>) Result(Other error)
      : state_(std::in_place_index<1>, Error{std::move(error.text)}) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  // Taken out of a result that is about to end; a copy, so that no reference outlives it.
  T value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error's text, whatever its type.
  const std::string& error() const { return failure().text; }
  // The whole error, for callers that branch on its kind.
  const E& failure() const& { return std::get<1>(state_); }
  E&& failure() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// Success without a value.
struct Unit {};
using Status = Result<Unit>;
inline Status success() {
  return Unit{};
}

}  // namespace corvane

// Evaluates a result; on failure returns its error from the enclosing function, otherwise yields
// its value: `auto text = TRY(read_file(path));` or, for a status, `TRY(write(path));`.
#define TRY(...)                                                                  \
  ({                                                                              \
    auto&& corvane_try_result = (__VA_ARGS__);                                    \
    if (!corvane_try_result.ok()) return std::move(corvane_try_result).failure(); \
    std::move(corvane_try_result).value();                                        \
  })
