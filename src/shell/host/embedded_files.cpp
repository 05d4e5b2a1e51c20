/*
 * Looks up files compiled into the executable by exact path and inflates their Brotli data into a
 * string of the recorded original size. read_config_file and read_ui_file put a slash before the
 * name, search their own table and then decompress. A missing file and a damaged one each fail
 * with a message naming the path.
 */
#include "shell/host/embedded_files.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>

namespace corvane::shell {

const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> files, std::string_view path) {
  auto found = std::find_if(files.begin(), files.end(),
                            [&](const EmbeddedFile& file) { return path == file.path; });
  return found == files.end() ? nullptr : &*found;
}

Result<std::string> decompress(const EmbeddedFile& file) {
  // The buffer is sized from original_size before decoding. Any status other than success fails,
  // and so does a stream that decodes to fewer bytes than recorded.
  std::string out(file.original_size, '\0');
  std::size_t decoded_size = out.size();
  auto status = BrotliDecoderDecompress(file.size, file.data, &decoded_size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != file.original_size) {
    return make_error(fmt::format("embedded file {} is damaged", file.path));
  }
  return out;
}

namespace {

Result<std::string> read_embedded(std::span<const EmbeddedFile> files, std::string_view name) {
  // Table paths begin with a slash, so "host.json" is looked up as "/host.json".
  const std::string path = fmt::format("/{}", name);
  const EmbeddedFile* file = find_embedded(files, path);
  if (!file) return make_error(fmt::format("embedded file {} is missing", path));
  return decompress(*file);
}

}  // namespace

Result<std::string> read_config_file(std::string_view name) {
  return read_embedded(config_files(), name);
}

Result<std::string> read_ui_file(std::string_view name) {
  return read_embedded(ui_files(), name);
}

}  // namespace corvane::shell
