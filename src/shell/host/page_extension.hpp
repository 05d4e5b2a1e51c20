// The web process module that hands long text answers to the page (see src/shell/page_extension),
// carried inside the executable and written out for the web view.
#pragma once

#include <filesystem>
#include <span>

#include "shell/host/embedded_files.hpp"
#include "support/result.hpp"

namespace corvane::shell {

// Produced by the build from the module.
std::span<const EmbeddedFile> page_extension_files();

// Writes the module into a folder of its own below `cache_dir`, named by its content, unless
// the same bytes are there already, and answers that folder for the web view to load from; it
// then holds that one regular file and nothing else. The folder of all builds, `page-extension`,
// must be the user's own directory and not a link: otherwise nothing is written or removed.
// Folders of other builds' modules are removed; entries not named like them stay.
Result<std::filesystem::path> install_page_extension(const std::filesystem::path& cache_dir);

}  // namespace corvane::shell
