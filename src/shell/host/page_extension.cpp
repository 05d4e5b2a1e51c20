#include "shell/host/page_extension.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <system_error>

#include "support/private_file.hpp"

namespace corvane::shell {

namespace {

namespace fs = std::filesystem;

// Names the folder by the module's bytes, so that a program never loads another build's module.
std::string content_name(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  return fmt::format("{:016x}", hash);
}

bool holds(const fs::path& file, std::string_view bytes) {
  std::error_code error;
  if (fs::file_size(file, error) != bytes.size() || error) return false;
  auto read = read_whole_file(file);
  return read && *read == bytes;
}

}  // namespace

Result<fs::path> install_page_extension(const fs::path& cache_dir) {
  if (page_extension_files().empty()) return make_error("the program carries no page module");
  const EmbeddedFile& module = page_extension_files().front();
  const std::string bytes = TRY(decompress(module));
  const fs::path root = cache_dir / "page-extension";
  const fs::path folder = root / content_name(bytes);
  const fs::path file = folder / fs::path(module.path).filename();
  if (holds(file, bytes)) return folder;

  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    return make_error(fmt::format("Could not create {}: {}", folder.string(), error.message()));
  }
  fs::permissions(root, fs::perms::owner_all, error);
  // Replaced whole, so that a web process never loads half a file.
  if (auto written = replace_file(file, bytes); !written) {
    return make_error(fmt::format("Could not write {}: {}", file.string(), written.error()));
  }
  for (const auto& entry : fs::directory_iterator(root, error)) {
    if (entry.path() != folder) fs::remove_all(entry.path(), error);
  }
  return folder;
}

}  // namespace corvane::shell
