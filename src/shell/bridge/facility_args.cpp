/*
 * Reads typed values from a facility call's args. Each reader uses lookup, which treats args that
 * are not an object, a missing key and a null value all as absent. Absent is an error only for
 * required_text; the other readers return their fallback. A present value of the wrong type is an
 * error naming the operation and the key.
 */
#include "shell/bridge/facility_args.hpp"

#include <fmt/format.h>

namespace corvane::shell {

namespace {

const Json* lookup(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto found = args.find(std::string(key));
  // Null counts as absent, so {"title": null} reads the same as {}.
  if (found == args.end() || found->is_null()) return nullptr;
  return &*found;
}

Error wrong_type(std::string_view operation, std::string_view key, std::string_view expected) {
  // For example "dialog.ask: `title` must be a string".
  return make_error(fmt::format("{}: `{}` must be {}", operation, key, expected));
}

}  // namespace

Result<std::string> required_text(std::string_view operation, const Json& args,
                                  std::string_view key) {
  const Json* value = lookup(args, key);
  // For example "sql.query: `path` is required".
  if (!value) return make_error(fmt::format("{}: `{}` is required", operation, key));
  if (!value->is_string()) return wrong_type(operation, key, "a string");
  return value->get<std::string>();
}

Result<std::string> optional_text(std::string_view operation, const Json& args,
                                  std::string_view key, std::string fallback) {
  const Json* value = lookup(args, key);
  if (!value) return fallback;
  if (!value->is_string()) return wrong_type(operation, key, "a string");
  return value->get<std::string>();
}

Result<bool> optional_flag(std::string_view operation, const Json& args, std::string_view key,
                           bool fallback) {
  const Json* value = lookup(args, key);
  if (!value) return fallback;
  if (!value->is_boolean()) return wrong_type(operation, key, "true or false");
  return value->get<bool>();
}

Result<long long> optional_integer(std::string_view operation, const Json& args,
                                   std::string_view key, long long fallback) {
  const Json* value = lookup(args, key);
  if (!value) return fallback;
  // Signed and unsigned JSON integers both pass; 2.0 is a float and is refused.
  if (!value->is_number_integer()) return wrong_type(operation, key, "an integer");
  return value->get<long long>();
}

}  // namespace corvane::shell
