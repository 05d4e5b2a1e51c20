/*
 * Encodes and decodes base64 by sizing a string buffer and handing it to libsodium's coder.
 */
#include "support/base64.hpp"

#include <sodium.h>

namespace corvane {

std::string base64_encode(std::string_view bytes) {
  // The encoded length libsodium reports includes room for a terminating NUL.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the coder's terminating NUL
  return out;
}

std::optional<std::string> base64_decode(std::string_view text, const char* ignored) {
  // Every four digits decode to at most three bytes, and the extra 3 covers a partial group. For 8
  // digits there are 9 bytes of room for at most 6.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), ignored, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

}  // namespace corvane
