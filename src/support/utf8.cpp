/*
 * decode_at reads one sequence at a time and accepts only well-formed ones; the public helpers are
 * built on it. Validation skips ASCII eight bytes at a time. Lossy decoding copies good sequences
 * and turns each maximal ill-formed prefix into one U+FFFD. The cutting and trimming helpers step
 * over a bad byte one at a time. append_utf8 goes the other way, from a code point to its bytes.
 */
#include "support/utf8.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

namespace corvane {

namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// One well-formed sequence at `at`, or nothing (overlongs, surrogates and truncation refused).
std::optional<Decoded> decode_at(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // C0 and C1 are refused as leads because they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (at + length > bytes.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (next & 0x3F);
  }
  // min catches overlongs: E0 80 80 decodes to 0, which is below 0x800. F4 90 80 80 passes the
  // lead check but decodes to 0x110000, which is past U+10FFFF.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

// Length of the maximal prefix of an ill-formed sequence, so that one U+FFFD replaces it.
std::size_t invalid_prefix_length(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  std::size_t trailing = 0;
  // These are the allowed bounds of the second byte. E0, ED, F0 and F4 narrow them, so that
  // overlongs, surrogates and values past U+10FFFF end at the lead byte.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  std::size_t next = at + 1;
  // When the second byte is out of range, the lead alone is the prefix. For example, ED A0 80
  // yields three replacements.
  if (next >= bytes.size() || byte(next) < low || byte(next) > high) return 1;
  ++next, --trailing;
  while (trailing > 0 && next < bytes.size() && (byte(next) & 0xC0) == 0x80) ++next, --trailing;
  // Otherwise every continuation byte seen counts: E2 82 followed by 'A' gives 2, and the 'A' is
  // read on its own.
  return next - at;
}

bool is_unicode_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  // Most texts are ASCII: eight bytes at a time until the first one with its high bit set.
  std::size_t start = 0;
  // Stops at the first word with a high bit set, or when fewer than eight bytes remain. The
  // decoding loop then starts at that word's first byte.
  while (start + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + start, 8);
    if (word & 0x8080808080808080ULL) break;
    start += 8;
  }
  for (std::size_t at = start; at < bytes.size();) {
    auto decoded = decode_at(bytes, at);
    if (!decoded) return false;
    at += decoded->length;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    if (auto decoded = decode_at(bytes, at)) {
      // Valid sequences are copied unchanged, so valid input comes back byte for byte.
      out.append(bytes.substr(at, decoded->length));
      at += decoded->length;
    } else {
      out.append("\xEF\xBF\xBD");
      at += invalid_prefix_length(bytes, at);
    }
  }
  return out;
}

std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  // An invalid byte counts as one character, so the cut still moves forward, and a valid sequence
  // is never split.
  for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
    auto decoded = decode_at(text, at);
    at += decoded ? decoded->length : 1;
  }
  return std::string(text.substr(0, at));
}

std::string trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto decoded = decode_at(text, begin);
    // An invalid sequence ends the leading trim, like any character that is not a space.
    if (!decoded || !is_unicode_space(decoded->code_point)) break;
    begin += decoded->length;
  }
  std::size_t end = begin;
  // end tracks the byte after the last non-space seen, so trailing spaces fall away. All-space
  // text leaves begin equal to end and returns an empty string.
  for (std::size_t at = begin; at < text.size();) {
    auto decoded = decode_at(text, at);
    const std::size_t length = decoded ? decoded->length : 1;
    if (!decoded || !is_unicode_space(decoded->code_point)) end = at + length;
    at += length;
  }
  return std::string(text.substr(begin, end - begin));
}

// The code point's range picks the length: the lead byte carries the high bits and each
// continuation byte carries six more. For example, U+20AC gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace corvane
