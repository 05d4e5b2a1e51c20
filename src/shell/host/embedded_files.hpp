// Files carried inside the executable, Brotli-compressed at build time: the built interface
// (served to the web view by path) and the host configuration with the window icon.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace corvane::shell {

struct EmbeddedFile {
  const char* path;  // "/index.html", "/assets/..."
  const char* mime_type;
  const unsigned char* data;  // Brotli stream
  std::size_t size;
  std::size_t original_size;
};

// Produced by the build from ui/dist and from config/.
std::span<const EmbeddedFile> ui_files();
std::span<const EmbeddedFile> config_files();

const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> files, std::string_view path);
Result<std::string> decompress(const EmbeddedFile& file);

// A configuration file by its name inside config/ ("host.json", "icons/32x32.png").
Result<std::string> read_config_file(std::string_view name);
// A file of the built interface by its name inside ui/dist ("index.html").
Result<std::string> read_ui_file(std::string_view name);

}  // namespace corvane::shell
