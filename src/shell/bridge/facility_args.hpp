// Reading the argument object of a facility call; errors name the operation and the key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::shell {

Result<std::string> required_text(std::string_view operation, const Json& args,
                                  std::string_view key);
// Absent or null: the fallback.
Result<std::string> optional_text(std::string_view operation, const Json& args,
                                  std::string_view key, std::string fallback = {});
Result<bool> optional_flag(std::string_view operation, const Json& args, std::string_view key,
                           bool fallback);
Result<long long> optional_integer(std::string_view operation, const Json& args,
                                   std::string_view key, long long fallback);

}  // namespace corvane::shell
