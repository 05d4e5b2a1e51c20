// APP_URL from the text of a project's .env, with references to other variables of the same
// file expanded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::project {

// References can make a value grow exponentially; expansion stops once a value is this long.
inline constexpr std::size_t kEnvValueCap = 64 * 1024;
// All the text that the expansion of one file may build; past it, no APP_URL is answered.
inline constexpr std::size_t kEnvExpansionBudget = 8 * 1024 * 1024;

std::optional<std::string> read_env_app_url(std::string_view text);

}  // namespace corvane::project
