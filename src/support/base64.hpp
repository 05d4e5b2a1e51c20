// Base64 (the standard alphabet, with padding), on libsodium's coder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

std::string base64_encode(std::string_view bytes);

// Nothing when the text is not canonical base64; characters in `ignored` (for example line
// breaks of a file) may stand anywhere between the digits.
std::optional<std::string> base64_decode(std::string_view text, const char* ignored = nullptr);

}  // namespace corvane
