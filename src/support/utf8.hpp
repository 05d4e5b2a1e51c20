// UTF-8 text helpers: validity, lossy decoding, encoding one code point, character-counted cuts
// and Unicode trimming.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

bool is_valid_utf8(std::string_view bytes);

// Every invalid sequence becomes U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 bytes of `code_point` (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// The first `count` characters (code points) of valid UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count);

// Trims Unicode white space (ASCII and the other White_Space code points) at both ends.
std::string trim_unicode(std::string_view text);

}  // namespace corvane
