// The one application data folder that every part of the program resolves.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.hpp"

namespace corvane {

inline constexpr std::string_view kAppIdentifier = "dev.corvane.desktop";
inline constexpr std::string_view kProductName = "corvane";
inline constexpr std::string_view kAppVersion = CORVANE_VERSION;

// APPDATA where set, else XDG_DATA_HOME, else HOME/.local/share, joined with the identifier.
// Fails with "unknown path" when none of them is usable.
Result<std::filesystem::path> resolve_app_data_dir();

// Creates the folder (and its parents) when missing, and gives it mode 0700 every time.
Status ensure_private_dir(const std::filesystem::path& dir);

}  // namespace corvane
